// Bytes as text, two hex digits a byte: the form of the enciphered request bodies and of PostgreSQL's
// bytea. Reading is strict: every pair must be two hex digits, so a cut or altered text is refused
// instead of read as other bytes.
#pragma once

#include <cstddef>
#include <string>

namespace kprotocol {

// Lowercase digits.
std::string toHex(const std::string& bytes);
// The bytes of n hex digits at text (either case). False, with the reason in why (when given) and
// bytes untouched, for an odd count or a character that is not a hex digit.
bool fromHex(const char* text, size_t n, std::string* bytes, std::string* why = nullptr);
inline bool fromHex(const std::string& hex, std::string* bytes, std::string* why = nullptr) {
    return fromHex(hex.data(), hex.size(), bytes, why);
}

}  // namespace kprotocol
