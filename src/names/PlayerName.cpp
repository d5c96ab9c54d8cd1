#include "names/PlayerName.h"

#include <utf8proc.h>

#include <cstdlib>

namespace {

const utf8proc_uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const utf8proc_uint8_t*>(s.data());
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0 when the bytes are not one
// (overlong forms, surrogates and values beyond U+10FFFF included).
size_t decodeAt(const std::string& s, size_t i, int32_t* cp) {
    utf8proc_int32_t c = -1;
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes(s) + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (n <= 0) return 0;
    *cp = c;
    return static_cast<size_t>(n);
}

bool isWellFormed(const std::string& s) {
    int32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t n = decodeAt(s, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The text mapped by utf8proc with the given options; false when the library refuses it.
bool mapped(const std::string& s, utf8proc_option_t options, std::string* out) {
    utf8proc_uint8_t* dst = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(bytes(s), static_cast<utf8proc_ssize_t>(s.size()), &dst,
                                            utf8proc_option_t(options | UTF8PROC_STABLE));
    if (n < 0) return false;
    out->assign(reinterpret_cast<const char*>(dst), static_cast<size_t>(n));
    std::free(dst);
    return true;
}

// Whether the character may be part of a name. Refused: controls, format characters (the zero-width
// space and joiners, the byte-order mark, soft hyphens, every bidirectional embedding, override and
// isolate), line and paragraph separators, and the other default-ignorable characters that draw
// nothing on their own (the Hangul fillers, reserved ones). Default-ignorable marks (variation
// selectors and the like) stay: they only choose the look of the character before them, and the key
// drops them, so they cannot make a second player of one name.
bool isAllowed(int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return false;
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            break;
        default:
            if (utf8proc_get_property(cp)->ignorable) return false;
    }
    switch (utf8proc_get_property(cp)->bidi_class) {
        case UTF8PROC_BIDI_CLASS_LRE:
        case UTF8PROC_BIDI_CLASS_LRO:
        case UTF8PROC_BIDI_CLASS_RLE:
        case UTF8PROC_BIDI_CLASS_RLO:
        case UTF8PROC_BIDI_CLASS_PDF:
        case UTF8PROC_BIDI_CLASS_LRI:
        case UTF8PROC_BIDI_CLASS_RLI:
        case UTF8PROC_BIDI_CLASS_FSI:
        case UTF8PROC_BIDI_CLASS_PDI:
            return false;
        default:
            return true;
    }
}

// Leading and trailing blanks cut, inner runs made one ASCII space; malformed bytes kept.
std::string collapseBlanks(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    bool pendingBlank = false;
    for (size_t i = 0; i < s.size();) {
        int32_t cp = 0;
        size_t n = decodeAt(s, i, &cp);
        if (n > 0 && PlayerName::isBlank(cp)) {
            pendingBlank = !out.empty();
            i += n;
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        if (n == 0) n = 1;
        out.append(s, i, n);
        i += n;
    }
    return out;
}

}  // namespace

bool PlayerName::isBlank(unsigned cp) {
    // Tabs and line breaks are controls, not blanks: a name never holds them.
    return cp <= 0x10FFFF && utf8proc_category(static_cast<int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

std::string PlayerName::normalize(const std::string& s) {
    // Compatibility forms first (full-width letters, ligatures, the no-break space), so they are the
    // letters and blanks people read. Malformed text is left as it is for check() to refuse.
    std::string nfkc;
    if (!isWellFormed(s) || !mapped(s, utf8proc_option_t(UTF8PROC_COMPOSE | UTF8PROC_COMPAT), &nfkc))
        nfkc = s;
    return collapseBlanks(nfkc);
}

int PlayerName::utf16Length(const std::string& s) {
    int units = 0;
    for (size_t i = 0; i < s.size();) {
        int32_t cp = 0;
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

int PlayerName::normalizedLength(const std::string& s) { return utf16Length(normalize(s)); }

PlayerName::Verdict PlayerName::check(const std::string& s) {
    bool onlyBlanks = true;
    for (size_t i = 0; i < s.size();) {
        int32_t cp = 0;
        size_t n = decodeAt(s, i, &cp);
        if (n == 0 || !isAllowed(cp)) return Verdict::Invalid;
        onlyBlanks = onlyBlanks && isBlank(static_cast<unsigned>(cp));
        i += n;
    }
    if (onlyBlanks) return Verdict::TooShort;
    const int units = utf16Length(s);
    if (units < kMinUnits) return Verdict::TooShort;
    if (units > kMaxUnits) return Verdict::TooLong;
    return Verdict::Ok;
}

std::string PlayerName::key(const std::string& s) {
    std::string k;
    if (isWellFormed(s) &&
        mapped(s, utf8proc_option_t(UTF8PROC_COMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD | UTF8PROC_IGNORE),
               &k))
        return k;
    // Only a name stored before names were checked can be malformed: its ASCII letters still fold.
    k = s;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}
