#include "engine/base/SAXParser.h"

#include <expat.h>

#include <climits>

namespace kengine {

namespace {

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* d = static_cast<SAXDelegator*>(user);
    d->startElement(d, name, atts);
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* d = static_cast<SAXDelegator*>(user);
    d->endElement(d, name);
}

void XMLCALL onText(void* user, const XML_Char* s, int len) {
    auto* d = static_cast<SAXDelegator*>(user);
    d->textHandler(d, s, len);
}

}  // namespace

bool SAXParser::init(const char* encoding) {
    m_encoding = encoding && *encoding ? encoding : "UTF-8";
    return true;
}

bool SAXParser::parse(const char* data, size_t length) {
    m_error.clear();
    if (!m_delegator) {
        m_error = "no delegator";
        return false;
    }
    XML_Parser p = XML_ParserCreate(m_encoding.c_str());
    if (!p) {
        m_error = "cannot create the XML parser";
        return false;
    }
    m_parser = p;
    XML_SetUserData(p, m_delegator);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);

    // expat takes an int length; large buffers go in pieces.
    bool ok = true;
    size_t done = 0;
    do {
        size_t n = length - done;
        if (n > size_t(INT_MAX / 2)) n = size_t(INT_MAX / 2);
        bool last = done + n == length;
        if (XML_Parse(p, data ? data + done : "", int(n), last) == XML_STATUS_ERROR) {
            m_error = "line " + std::to_string(XML_GetCurrentLineNumber(p)) + ": " +
                      XML_ErrorString(XML_GetErrorCode(p));
            ok = false;
            break;
        }
        done += n;
    } while (done < length);
    m_parser = nullptr;
    XML_ParserFree(p);
    return ok;
}

int SAXParser::getCurrentLineNumber() const {
    return m_parser ? int(XML_GetCurrentLineNumber(static_cast<XML_Parser>(m_parser))) : 0;
}

}  // namespace kengine
