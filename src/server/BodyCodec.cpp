#include "server/BodyCodec.h"

#include <vector>

#include "game/util/Rc4.h"

namespace kserver {

std::string BodyCodec::encode(const std::string& plain) const {
    std::string bytes = Rc4::apply(m_key, plain);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool BodyCodec::decode(const std::string& hex, std::string* plain) const {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    *plain = Rc4::apply(m_key, bytes);
    return plain->find('\0') == std::string::npos;
}

}  // namespace kserver
