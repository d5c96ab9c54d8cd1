#include "names/PlayerName.h"

namespace {

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0 when the bytes are not one.
size_t decodeAt(const std::string& s, size_t i, unsigned* cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned v, min;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, v = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, v = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, v = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

bool isControl(unsigned cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

}  // namespace

bool PlayerName::isBlank(unsigned cp) {
    // Unicode's space separators. Tabs and line breaks are control characters: a name never holds them.
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string PlayerName::normalize(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    bool pendingBlank = false;
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t n = decodeAt(s, i, &cp);
        if (n > 0 && isBlank(cp)) {
            pendingBlank = !out.empty();
            i += n;
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        if (n == 0) n = 1;  // a malformed byte stays; check() refuses it
        out.append(s, i, n);
        i += n;
    }
    return out;
}

int PlayerName::utf16Length(const std::string& s) {
    int units = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t n = decodeAt(s, i, &cp);
        if (n == 0) {
            ++units;
            ++i;
            continue;
        }
        units += cp > 0xFFFF ? 2 : 1;
        i += n;
    }
    return units;
}

PlayerName::Verdict PlayerName::check(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t n = decodeAt(s, i, &cp);
        if (n == 0 || isControl(cp)) return Verdict::Invalid;
        i += n;
    }
    const int units = utf16Length(s);
    if (units < kMinUnits) return Verdict::TooShort;
    if (units > kMaxUnits) return Verdict::TooLong;
    return Verdict::Ok;
}

std::string PlayerName::key(const std::string& s) {
    std::string k = s;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}
