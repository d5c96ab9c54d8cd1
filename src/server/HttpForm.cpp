#include "server/HttpForm.h"

#include <cctype>

namespace kserver {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string decodeComponent(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 &&
                   hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) << 4 | hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The value of attribute `key` in a header value like `form-data; name="file"; filename="a.rep"`.
bool attribute(const std::string& value, const std::string& key, std::string* out) {
    size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string::npos) {
        ++pos;
        size_t eq = value.find('=', pos);
        if (eq == std::string::npos) return false;
        if (lower(trim(value.substr(pos, eq - pos))) != key) continue;
        std::string v = trim(value.substr(eq + 1));
        if (!v.empty() && v[0] == '"') {
            size_t close = v.find('"', 1);
            if (close == std::string::npos) return false;
            *out = v.substr(1, close - 1);
        } else {
            *out = trim(v.substr(0, v.find(';')));
        }
        return true;
    }
    return false;
}

}  // namespace

void parseUrlEncoded(const std::string& text, std::map<std::string, std::string>* out) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string name = decodeComponent(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
            out->emplace(std::move(name), std::move(value));
        }
        start = end + 1;
    }
}

bool parseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts) {
    if (lower(trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") return false;
    std::string boundary;
    if (!attribute(contentType, "boundary", &boundary) || boundary.empty() || boundary.size() > 200)
        return false;
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    if (pos == std::string::npos) return false;
    for (;;) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) return true;  // the closing delimiter
        if (body.compare(pos, 2, "\r\n") != 0) return false;
        pos += 2;
        size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return false;
        FormPart part;
        bool named = false;
        size_t line = pos;
        while (line < headersEnd) {
            size_t eol = body.find("\r\n", line);
            if (eol == std::string::npos || eol > headersEnd) eol = headersEnd;
            std::string h = body.substr(line, eol - line);
            size_t colon = h.find(':');
            if (colon != std::string::npos) {
                std::string name = lower(trim(h.substr(0, colon))), value = trim(h.substr(colon + 1));
                if (name == "content-disposition") {
                    named = attribute(value, "name", &part.name);
                    attribute(value, "filename", &part.fileName);
                } else if (name == "content-type") {
                    part.contentType = value;
                }
            }
            line = eol + 2;
        }
        size_t contentStart = headersEnd + 4;
        size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos || !named) return false;
        part.content = body.substr(contentStart, next - contentStart);
        parts->push_back(std::move(part));
        pos = next + 2;
    }
}

}  // namespace kserver
