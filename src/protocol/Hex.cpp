/*
 * Converts bytes to hex text and back; fromHex decodes into a local string and hands it over only
 * once every pair has passed digitValue.
 */
#include "protocol/Hex.h"

namespace kprotocol {

std::string toHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Reading each byte as unsigned keeps b >> 4 within 0 to 15; a negative char would index
    // before kDigits.
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

static int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool fromHex(const char* text, size_t n, std::string* bytes, std::string* why) {
    if (n % 2 != 0) {
        if (why) *why = "odd number of hex digits (" + std::to_string(n) + ")";
        return false;
    }
    std::string out(n / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = digitValue(text[2 * i]), lo = digitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            if (why) *why = "not a hex digit at offset " + std::to_string(2 * i + (hi < 0 ? 0 : 1));
            return false;
        }
        // "a7" gives hi 10 and lo 7, so 167.
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    *bytes = std::move(out);
    return true;
}

}  // namespace kprotocol
