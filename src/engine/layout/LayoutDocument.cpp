#include "engine/layout/LayoutDocument.h"

#include <cstdio>
#include <memory>

namespace kengine {

bool LayoutDocument::parse(const std::string& text) {
    m_text = text;
    m_root = Json::Value();
    m_error.clear();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = true;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    builder["allowTrailingCommas"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &m_root, &errs);
    } catch (const Json::Exception& e) {
        // jsoncpp throws past its nesting limit instead of reporting.
        m_root = Json::Value();
        m_error = "1:1: " + std::string(e.what());
        return false;
    }
    if (!parsed) {
        // jsoncpp writes "* Line 3, Column 14\n  <message>"; keep the first error, as "3:14: <message>".
        int line = 0, column = 0;
        const size_t at = errs.find("* Line ");
        if (at != std::string::npos &&
            std::sscanf(errs.c_str() + at, "* Line %d, Column %d", &line, &column) == 2) {
            const size_t nl = errs.find('\n', at);
            size_t msg = nl == std::string::npos ? errs.size() : errs.find_first_not_of(" \t", nl + 1);
            if (msg == std::string::npos) msg = errs.size();
            const size_t end = errs.find('\n', msg);
            m_error =
                std::to_string(line) + ":" + std::to_string(column) + ": " + errs.substr(msg, end - msg);
        } else {
            m_error = "?: " + errs;
        }
        while (!m_error.empty() && (m_error.back() == '\n' || m_error.back() == ' ')) m_error.pop_back();
        return false;
    }
    if (!m_root.isObject()) {
        m_error = "1:1: the document is not a JSON object";
        return false;
    }
    return true;
}

void LayoutDocument::lineColumn(ptrdiff_t offset, int* line, int* column) const {
    int l = 1, c = 1;
    for (ptrdiff_t i = 0; i < offset && size_t(i) < m_text.size(); ++i) {
        if (m_text[size_t(i)] == '\n') {
            ++l;
            c = 1;
        } else {
            ++c;
        }
    }
    *line = l;
    *column = c;
}

std::string LayoutDocument::where(const Json::Value& v) const {
    const ptrdiff_t start = v.getOffsetStart();
    if (start <= 0 && v.getOffsetLimit() <= 0) return "?";
    int l = 0, c = 0;
    lineColumn(start, &l, &c);
    return std::to_string(l) + ":" + std::to_string(c);
}

}  // namespace kengine
