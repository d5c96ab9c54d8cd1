#include "protocol/BodyCodec.h"

#include "protocol/Hex.h"
#include "protocol/Rc4.h"

namespace kprotocol {

std::string BodyCodec::encode(const std::string& plain) const {
    if (!m_schedule.valid() || plain.empty()) return std::string();
    // Enciphered into the back half of the answer, then spread to two digits a byte from the front:
    // byte i is read at n + i before digit 2i + 1 is written over it.
    static const char kDigits[] = "0123456789abcdef";
    size_t n = plain.size();
    std::string out(2 * n, '\0');
    Rc4 rc4 = m_schedule;
    rc4.process(plain.data(), &out[n], n);
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(out[n + i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 15];
    }
    return out;
}

bool BodyCodec::decode(const std::string& hex, std::string* plain, std::string* why) const {
    std::string local;
    if (!why) why = &local;
    if (!m_schedule.valid()) return *why = "no body key", false;
    if (hex.empty()) return *why = "empty body", false;
    std::string bytes;
    if (!fromHex(hex, &bytes, why)) return false;
    std::string text(bytes.size(), '\0');
    Rc4 rc4 = m_schedule;
    rc4.process(bytes.data(), &text[0], bytes.size());
    size_t zero = text.find('\0');
    if (zero != std::string::npos)
        return *why = "zero byte at " + std::to_string(zero) + " of the text", false;
    *plain = std::move(text);
    return true;
}

std::string BodyCodec::decoded(const std::string& hex) const {
    std::string plain;
    return decode(hex, &plain) ? plain : std::string();
}

}  // namespace kprotocol
