// Form decoding for the transport: the query string and url-encoded bodies (name → value) and
// multipart/form-data bodies (named parts, optionally files). A reader: bytes in, plain records out,
// testable from strings; it never allocates more than the body it is given.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kserver {

struct FormPart {
    std::string name;
    std::string fileName;  // empty: not a file part
    std::string contentType;
    std::string content;
};

// "a=1&b=x%20y+z": '+' is a space, %XX a byte; the first of a repeated name wins. Malformed escapes stay
// as they are (the checks on the values refuse them).
void parseUrlEncoded(const std::string& text, std::map<std::string, std::string>* out);

// A multipart/form-data body under contentType's boundary; false when it is not one (no boundary, no
// closing delimiter, a part without a name).
bool parseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts);

// A part as views into the body it was read from, valid while that body is: the same reading without a
// copy of anything, for the upload routes.
struct FormPartView {
    std::string_view name;
    std::string_view fileName;
    std::string_view contentType;
    std::string_view content;
};
bool parseMultipart(std::string_view contentType, std::string_view body, std::vector<FormPartView>* parts);

}  // namespace kserver
