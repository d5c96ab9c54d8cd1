// Reader of XML property lists (Apple plist 1.0): dictionaries, arrays, strings, numbers, booleans,
// data and dates, parsed with expat into a PlistValue tree. Dictionaries keep their keys in file order.
// Also reads the engine's point strings "{x,y}". Malformed input is a false result with a message.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Types.h"

namespace kengine {

class PlistValue {
public:
    enum class Type { Null, Dict, Array, String, Integer, Real, Bool, Data, Date };
    using Entry = std::pair<std::string, PlistValue>;

    PlistValue() = default;
    explicit PlistValue(Type type) : m_type(type) {}

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isDict() const { return m_type == Type::Dict; }
    bool isArray() const { return m_type == Type::Array; }
    bool isString() const { return m_type == Type::String; }
    bool isNumber() const { return m_type == Type::Integer || m_type == Type::Real; }

    // Dictionary member by key (the first entry of a repeated key); a Null value when missing.
    const PlistValue& operator[](const std::string& key) const;
    const PlistValue& operator[](const char* key) const { return (*this)[std::string(key)]; }
    bool hasKey(const std::string& key) const;
    // Array element by index; a Null value when out of range.
    const PlistValue& at(size_t index) const;
    // Number of dictionary entries or array elements.
    size_t size() const;
    const std::vector<Entry>& entries() const { return m_entries; }      // dictionary, in file order
    const std::vector<PlistValue>& elements() const { return m_items; }  // array

    // Scalars convert the way property-list loaders customarily do: through their text. A string
    // holding a number reads as that number; <true/> reads as 1; containers read as the fallback.
    std::string asString(const std::string& fallback = "") const;
    double asDouble(double fallback = 0.0) const;
    long long asInt(long long fallback = 0) const;
    bool asBool(bool fallback = false) const;

    // Building (the reader, and tests that make values by hand).
    PlistValue& append(PlistValue value);
    PlistValue& insert(const std::string& key, PlistValue value);
    void setText(const std::string& text) { m_text = text; }
    const std::string& text() const { return m_text; }

private:
    Type m_type = Type::Null;
    std::string m_text;
    std::vector<Entry> m_entries;
    std::vector<PlistValue> m_items;
};

class PlistReader {
public:
    // Parses a whole document; the root is the value inside <plist> (or the single top-level value).
    static bool parse(const void* data, size_t size, PlistValue* root, std::string* error = nullptr);
    static bool parse(const std::string& text, PlistValue* root, std::string* error = nullptr) {
        return parse(text.data(), text.size(), root, error);
    }
    // Reads a file found through FileUtils (full path of a resource name). A missing file is false.
    static bool readFile(const std::string& filename, PlistValue* root, std::string* error = nullptr);

    // "{x,y}" with optional spaces anywhere; false (out untouched) unless both numbers are present and
    // finite floats.
    static bool pointFromString(const std::string& text, Vec2* out);
};

}  // namespace kengine
