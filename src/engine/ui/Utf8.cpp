#include "engine/ui/Utf8.h"

namespace kengine {
namespace utf8 {

namespace {

// Length of the well-formed sequence at s[i], or 0.
size_t sequenceAt(const std::string& s, size_t i, unsigned* cpOut) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned cp, min;
    if (b0 < 0x80) {
        if (cpOut) *cpOut = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cpOut) *cpOut = cp;
    return n;
}

}  // namespace

std::vector<std::string> splitCodePoints(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequenceAt(text, i, nullptr);
        if (n == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

unsigned decodeOne(const std::string& bytes) {
    unsigned cp = 0;
    if (bytes.empty() || sequenceAt(bytes, 0, &cp) != bytes.size()) return 0xFFFFFFFFu;
    return cp;
}

size_t length(const std::string& text) { return splitCodePoints(text).size(); }

}  // namespace utf8
}  // namespace kengine
