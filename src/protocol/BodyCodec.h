// The request and answer bodies of the PvP protocol: RC4 under the body key, then two lowercase hex
// digits a byte. Both ends use this one codec. Decoding takes exactly well-formed bodies: an empty or
// odd-length text, a non-hex digit or a zero byte in the deciphered text (never part of a JSON text) is
// refused with the reason, so the two ends never read one body two ways.
#pragma once

#include <string>

#include "protocol/Rc4.h"

namespace kprotocol {

class BodyCodec {
public:
    explicit BodyCodec(const std::string& key) : m_schedule(key) {}

    // An empty key enciphers nothing: the result is "".
    std::string encode(const std::string& plain) const;
    // False with the reason in why (when given), plain untouched, for a body that is not well-formed
    // or an empty key.
    bool decode(const std::string& hex, std::string* plain, std::string* why = nullptr) const;
    // decode's text, or "" for a refused body (where an empty text fails the reader after it anyway).
    std::string decoded(const std::string& hex) const;

private:
    // The key scheduled once; every body starts from a copy of it.
    Rc4 m_schedule;
};

}  // namespace kprotocol
