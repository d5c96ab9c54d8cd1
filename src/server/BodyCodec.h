// The protocol's body encoding, strictly: RC4 under the body key, then two lowercase hex digits per byte.
// Decoding refuses what the lenient client-side decoder would let through (odd length, non-hex digits,
// zero bytes), so a request is either exactly well-formed or refused.
#pragma once

#include <string>

namespace kserver {

class BodyCodec {
public:
    explicit BodyCodec(std::string key) : m_key(std::move(key)) {}

    std::string encode(const std::string& plain) const;
    // False for an empty or odd-length text, a non-hex digit, or a deciphered zero byte.
    bool decode(const std::string& hex, std::string* plain) const;

private:
    std::string m_key;
};

}  // namespace kserver
