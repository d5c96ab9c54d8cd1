#include "protocol/BodyCodec.h"

#include "protocol/Hex.h"
#include "protocol/Rc4.h"

namespace kprotocol {

std::string BodyCodec::encode(const std::string& plain) const { return toHex(Rc4::apply(m_key, plain)); }

bool BodyCodec::decode(const std::string& hex, std::string* plain, std::string* why) const {
    std::string local;
    if (!why) why = &local;
    if (m_key.empty()) return *why = "no body key", false;
    if (hex.empty()) return *why = "empty body", false;
    std::string bytes;
    if (!fromHex(hex, &bytes, why)) return false;
    std::string text = Rc4::apply(m_key, bytes);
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
