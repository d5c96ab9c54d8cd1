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

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string_view() : s.substr(b, e - b + 1);
}

// a equals the lower-case word, ignoring a's case.
bool equalsLower(std::string_view a, std::string_view word) {
    if (a.size() != word.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != word[i]) return false;
    return true;
}

// The value of attribute `key` in a header value like `form-data; name="file"; filename="a.rep"`.
bool attribute(std::string_view value, std::string_view key, std::string_view* out) {
    size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string_view::npos) {
        ++pos;
        size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos) return false;
        if (!equalsLower(trim(value.substr(pos, eq - pos)), key)) continue;
        std::string_view v = trim(value.substr(eq + 1));
        if (!v.empty() && v[0] == '"') {
            size_t close = v.find('"', 1);
            if (close == std::string_view::npos) return false;
            *out = v.substr(1, close - 1);
        } else {
            *out = trim(v.substr(0, v.find(';')));
        }
        return true;
    }
    return false;
}

bool startsWith(std::string_view s, size_t pos, std::string_view what) {
    return pos <= s.size() && s.substr(pos, what.size()) == what;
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

bool parseMultipart(std::string_view contentType, std::string_view body, std::vector<FormPartView>* parts) {
    if (!equalsLower(trim(contentType.substr(0, contentType.find(';'))), "multipart/form-data")) return false;
    std::string_view boundary;
    if (!attribute(contentType, "boundary", &boundary) || boundary.empty() || boundary.size() > 200)
        return false;
    // "\r\n--" and the boundary: a part's content ends before it; the first delimiter has no line break.
    std::string ending = "\r\n--";
    ending.append(boundary);
    const std::string_view delimiter = std::string_view(ending).substr(2);
    size_t pos = body.find(delimiter);
    if (pos == std::string_view::npos) return false;
    for (;;) {
        pos += delimiter.size();
        if (startsWith(body, pos, "--")) return true;  // the closing delimiter
        if (!startsWith(body, pos, "\r\n")) return false;
        pos += 2;
        size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) return false;
        FormPartView part;
        bool named = false;
        size_t line = pos;
        while (line < headersEnd) {
            size_t eol = body.find("\r\n", line);
            if (eol == std::string_view::npos || eol > headersEnd) eol = headersEnd;
            std::string_view h = body.substr(line, eol - line);
            size_t colon = h.find(':');
            if (colon != std::string_view::npos) {
                std::string_view name = trim(h.substr(0, colon)), value = trim(h.substr(colon + 1));
                if (equalsLower(name, "content-disposition")) {
                    named = attribute(value, "name", &part.name);
                    attribute(value, "filename", &part.fileName);
                } else if (equalsLower(name, "content-type")) {
                    part.contentType = value;
                }
            }
            line = eol + 2;
        }
        size_t contentStart = headersEnd + 4;
        size_t next = body.find(ending, contentStart);
        if (next == std::string_view::npos || !named) return false;
        part.content = body.substr(contentStart, next - contentStart);
        parts->push_back(part);
        pos = next + 2;
    }
}

bool parseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts) {
    std::vector<FormPartView> views;
    if (!parseMultipart(std::string_view(contentType), std::string_view(body), &views)) return false;
    for (const FormPartView& v : views)
        parts->push_back(FormPart{std::string(v.name), std::string(v.fileName), std::string(v.contentType),
                                  std::string(v.content)});
    return true;
}

}  // namespace kserver
