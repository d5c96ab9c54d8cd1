// Event-driven XML reading over expat. The delegator gets every element start (with its attributes as
// written, namespace prefixes included: "inkscape:label"), every element end and the character data in
// the pieces expat hands out. Namespace processing is off, so prefixed names arrive unchanged.
//
//   SAXParser parser;
//   parser.init("UTF-8");
//   parser.setDelegator(&myReader);
//   bool ok = parser.parse(bytes.data(), bytes.size());
#pragma once

#include <cstddef>
#include <string>

namespace kengine {

class SAXDelegator {
public:
    virtual ~SAXDelegator() = default;
    // atts: name, value, name, value, ..., null.
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    virtual void endElement(void* ctx, const char* name) = 0;
    // Not zero-terminated; one run of text may arrive in several calls.
    virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

class SAXParser {
public:
    SAXParser() = default;
    SAXParser(const SAXParser&) = delete;
    SAXParser& operator=(const SAXParser&) = delete;

    // The document encoding to assume when the document does not declare one ("UTF-8").
    bool init(const char* encoding);
    void setDelegator(SAXDelegator* delegator) { m_delegator = delegator; }

    // Parses the whole buffer. The events seen before an error have been delivered; returns false on
    // malformed XML, with the reason in getError() ("line 3: mismatched tag").
    bool parse(const char* data, size_t length);
    bool parse(const std::string& text) { return parse(text.data(), text.size()); }
    const std::string& getError() const { return m_error; }
    // The line (from 1) of the event being delivered; 0 outside parse().
    int getCurrentLineNumber() const;

private:
    void* m_parser = nullptr;             // the expat parser while parse() runs
    SAXDelegator* m_delegator = nullptr;  // not owned
    std::string m_encoding = "UTF-8";
    std::string m_error;
};

}  // namespace kengine
