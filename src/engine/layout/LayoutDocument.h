// The text side of a layout file: parses the JSON and maps byte offsets back to line and column, so
// every message about the file can say where. Building nodes from the document is LayoutReader's job.
#pragma once

#include <json/json.h>

#include <string>

namespace kengine {

class LayoutDocument {
public:
    // False when the text is not a JSON object; error() then reads "<line>:<column>: <what>".
    bool parse(const std::string& text);
    const Json::Value& root() const { return m_root; }
    const std::string& error() const { return m_error; }

    // "line:column" (1-based) of a value of this document; "?" when jsoncpp kept no offset.
    std::string where(const Json::Value& v) const;
    void lineColumn(ptrdiff_t offset, int* line, int* column) const;

private:
    std::string m_text;
    Json::Value m_root;
    std::string m_error;
};

}  // namespace kengine
