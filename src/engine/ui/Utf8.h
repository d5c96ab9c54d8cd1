// UTF-8 helpers for text entry: splitting into code points (malformed bytes dropped) and counting them.
#pragma once

#include <string>
#include <vector>

namespace kengine {
namespace utf8 {

// Each element holds the bytes of one well-formed code point; overlong forms, surrogates and stray
// continuation bytes are dropped.
std::vector<std::string> splitCodePoints(const std::string& text);
// The first code point of a well-formed sequence, or 0xFFFFFFFF when the bytes are not one.
unsigned decodeOne(const std::string& codePointBytes);
size_t length(const std::string& text);

}  // namespace utf8
}  // namespace kengine
