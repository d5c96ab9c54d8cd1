#include "engine/base/PlistReader.h"

#include <expat.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/FileUtils.h"

namespace kengine {
namespace {

const PlistValue& nullValue() {
    static const PlistValue v;
    return v;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Parses the whole text as a number; false when nothing numeric is there.
bool parseNumber(const std::string& text, double* out) {
    std::string t = trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = strtod(t.c_str(), &end);
    if (end == t.c_str()) return false;
    *out = v;
    return true;
}

}  // namespace

const PlistValue& PlistValue::operator[](const std::string& key) const {
    if (m_type != Type::Dict) return nullValue();
    for (const auto& e : m_entries)
        if (e.first == key) return e.second;
    return nullValue();
}

bool PlistValue::hasKey(const std::string& key) const {
    if (m_type != Type::Dict) return false;
    for (const auto& e : m_entries)
        if (e.first == key) return true;
    return false;
}

const PlistValue& PlistValue::at(size_t index) const {
    if (m_type != Type::Array || index >= m_items.size()) return nullValue();
    return m_items[index];
}

PlistValue& PlistValue::append(PlistValue value) {
    m_items.push_back(std::move(value));
    return m_items.back();
}

PlistValue& PlistValue::insert(const std::string& key, PlistValue value) {
    m_entries.emplace_back(key, std::move(value));
    return m_entries.back().second;
}

size_t PlistValue::size() const {
    if (m_type == Type::Dict) return m_entries.size();
    if (m_type == Type::Array) return m_items.size();
    return 0;
}

std::string PlistValue::asString(const std::string& fallback) const {
    switch (m_type) {
        case Type::String:
        case Type::Data:
        case Type::Date:
            return m_text;
        case Type::Integer:
        case Type::Real:
            return trimmed(m_text);
        case Type::Bool:
            return m_text == "true" ? "true" : "false";
        default:
            return fallback;
    }
}

double PlistValue::asDouble(double fallback) const {
    if (m_type == Type::Bool) return m_text == "true" ? 1.0 : 0.0;
    if (m_type != Type::Integer && m_type != Type::Real && m_type != Type::String) return fallback;
    double v;
    return parseNumber(m_text, &v) ? v : fallback;
}

long long PlistValue::asInt(long long fallback) const {
    if (m_type == Type::Bool) return m_text == "true" ? 1 : 0;
    if (m_type == Type::Integer) {
        std::string t = trimmed(m_text);
        char* end = nullptr;
        long long v = strtoll(t.c_str(), &end, 10);
        if (end != t.c_str() && *end == '\0') return v;
    }
    double d = asDouble(NAN);
    if (std::isnan(d)) return fallback;
    if (d >= 9.2e18 || d <= -9.2e18) return fallback;
    return static_cast<long long>(d);
}

bool PlistValue::asBool(bool fallback) const {
    if (m_type == Type::Bool) return m_text == "true";
    if (m_type == Type::String) {
        std::string t = trimmed(m_text);
        if (t == "true" || t == "YES" || t == "yes") return true;
        if (t == "false" || t == "NO" || t == "no") return false;
    }
    double d = asDouble(NAN);
    if (std::isnan(d)) return fallback;
    return d != 0.0;
}

namespace {

struct Frame {
    PlistValue* value;    // the container or scalar being built
    std::string element;  // its element name
    std::string key;      // dictionary: the key waiting for its value
    bool haveKey = false;
};

struct ParseState {
    PlistValue* root = nullptr;
    bool rootSet = false;
    std::vector<Frame> stack;
    std::string text;  // character data of the open scalar or key
    bool inKey = false;
    int plistDepth = 0;  // nesting of <plist> wrappers
    std::string error;
    XML_Parser parser = nullptr;

    void fail(const std::string& msg) {
        if (error.empty()) {
            error = msg + " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

PlistValue::Type typeForElement(const char* name, bool* known) {
    *known = true;
    if (!strcmp(name, "dict")) return PlistValue::Type::Dict;
    if (!strcmp(name, "array")) return PlistValue::Type::Array;
    if (!strcmp(name, "string")) return PlistValue::Type::String;
    if (!strcmp(name, "integer")) return PlistValue::Type::Integer;
    if (!strcmp(name, "real")) return PlistValue::Type::Real;
    if (!strcmp(name, "true") || !strcmp(name, "false")) return PlistValue::Type::Bool;
    if (!strcmp(name, "data")) return PlistValue::Type::Data;
    if (!strcmp(name, "date")) return PlistValue::Type::Date;
    *known = false;
    return PlistValue::Type::Null;
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) {
    auto* st = static_cast<ParseState*>(userData);
    if (!st->error.empty()) return;
    if (!strcmp(name, "plist")) {
        if (!st->stack.empty()) return st->fail("<plist> inside a value");
        ++st->plistDepth;
        return;
    }
    if (!strcmp(name, "key")) {
        if (st->stack.empty() || st->stack.back().value->type() != PlistValue::Type::Dict)
            return st->fail("<key> outside a dictionary");
        if (st->stack.back().haveKey) return st->fail("two keys in a row");
        st->inKey = true;
        st->text.clear();
        return;
    }
    bool known;
    PlistValue::Type type = typeForElement(name, &known);
    if (!known) return st->fail(std::string("unknown element <") + name + ">");

    PlistValue* slot = nullptr;
    if (st->stack.empty()) {
        if (st->rootSet) return st->fail("more than one top-level value");
        *st->root = PlistValue(type);
        st->rootSet = true;
        slot = st->root;
    } else {
        Frame& top = st->stack.back();
        if (top.value->type() == PlistValue::Type::Dict) {
            if (!top.haveKey) return st->fail("dictionary value without a key");
            slot = &top.value->insert(top.key, PlistValue(type));
            top.haveKey = false;
        } else if (top.value->type() == PlistValue::Type::Array) {
            slot = &top.value->append(PlistValue(type));
        } else {
            return st->fail("value inside a scalar");
        }
    }
    if (type == PlistValue::Type::Bool) slot->setText(name);  // "true" or "false"
    st->stack.push_back(Frame{slot, name, "", false});
    st->text.clear();
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
    auto* st = static_cast<ParseState*>(userData);
    // Expat still ends an empty element whose start failed (and so stopped the parser).
    if (!st->error.empty()) return;
    if (!strcmp(name, "plist")) {
        --st->plistDepth;
        return;
    }
    if (!strcmp(name, "key")) {
        st->inKey = false;
        if (st->stack.empty()) return st->fail("<key> outside a dictionary");
        Frame& top = st->stack.back();
        top.key = st->text;
        top.haveKey = true;
        st->text.clear();
        return;
    }
    if (st->stack.empty()) return st->fail("unbalanced element");
    Frame& top = st->stack.back();
    PlistValue* v = top.value;
    if (v->type() == PlistValue::Type::Dict && top.haveKey) return st->fail("key without a value");
    if (v->type() != PlistValue::Type::Dict && v->type() != PlistValue::Type::Array &&
        v->type() != PlistValue::Type::Bool) {
        v->setText(st->text);
        if (v->type() == PlistValue::Type::Integer || v->type() == PlistValue::Type::Real) {
            double d;
            if (!parseNumber(v->text(), &d)) return st->fail("number element without a number");
        }
    }
    st->text.clear();
    st->stack.pop_back();
}

void XMLCALL onText(void* userData, const XML_Char* s, int len) {
    auto* st = static_cast<ParseState*>(userData);
    if (!st->error.empty()) return;
    // Character data comes in pieces; only keys and scalars keep it.
    if (st->inKey) {
        st->text.append(s, static_cast<size_t>(len));
        return;
    }
    if (st->stack.empty()) return;
    PlistValue::Type t = st->stack.back().value->type();
    if (t != PlistValue::Type::Dict && t != PlistValue::Type::Array)
        st->text.append(s, static_cast<size_t>(len));
}

}  // namespace

bool PlistReader::parse(const void* data, size_t size, PlistValue* root, std::string* error) {
    PlistValue result;
    ParseState st;
    st.root = &result;
    st.parser = XML_ParserCreate(nullptr);
    if (!st.parser) {
        if (error) *error = "out of memory";
        return false;
    }
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(st.parser, onText);
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    // expat takes an int length; feed large buffers in pieces.
    size_t done = 0;
    do {
        size_t chunk = size - done > (1u << 30) ? (1u << 30) : size - done;
        bool last = done + chunk == size;
        if (XML_Parse(st.parser, p + done, static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_ERROR) {
            if (st.error.empty())
                st.error = std::string(XML_ErrorString(XML_GetErrorCode(st.parser))) + " (line " +
                           std::to_string(XML_GetCurrentLineNumber(st.parser)) + ")";
            ok = false;
            break;
        }
        done += chunk;
    } while (done < size);
    XML_ParserFree(st.parser);
    if (ok && !st.error.empty()) ok = false;
    if (ok && !st.rootSet) {
        st.error = "no value in the document";
        ok = false;
    }
    if (!ok) {
        if (error) *error = st.error;
        return false;
    }
    *root = std::move(result);
    return true;
}

bool PlistReader::readFile(const std::string& filename, PlistValue* root, std::string* error) {
    bool ok = false;
    std::vector<unsigned char> data = FileUtils::getInstance().getFileData(filename, &ok);
    if (!ok) {
        if (error) *error = "cannot read " + filename;
        return false;
    }
    return parse(data.data(), data.size(), root, error);
}

bool PlistReader::pointFromString(const std::string& text, Vec2* out) {
    std::string t = trimmed(text);
    if (t.size() < 2 || t.front() != '{' || t.back() != '}') return false;
    std::string inner = t.substr(1, t.size() - 2);
    size_t comma = inner.find(',');
    if (comma == std::string::npos || inner.find(',', comma + 1) != std::string::npos) return false;
    double x, y;
    std::string xs = trimmed(inner.substr(0, comma)), ys = trimmed(inner.substr(comma + 1));
    char* end = nullptr;
    x = strtod(xs.c_str(), &end);
    if (xs.empty() || *end != '\0') return false;
    y = strtod(ys.c_str(), &end);
    if (ys.empty() || *end != '\0') return false;
    // A point is two floats: NaN, infinities and doubles beyond float range are not points.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > FLT_MAX || std::fabs(y) > FLT_MAX)
        return false;
    out->x = static_cast<float>(x);
    out->y = static_cast<float>(y);
    return true;
}

}  // namespace kengine
