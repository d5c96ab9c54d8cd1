// MD5 digest (RFC 1321) of a buffer, through OpenSSL's EVP interface (no legacy provider needed).
// Used where a stored format fixes MD5 (the save-file key, the device identifier); not for security.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kengine {

using Md5Digest = std::array<unsigned char, 16>;

// Digest of size bytes at data; a null data pointer with size 0 is the empty message.
Md5Digest md5(const void* data, size_t size);
inline Md5Digest md5(const std::string& text) { return md5(text.data(), text.size()); }

// The digest as 32 lowercase hexadecimal digits ("%02x" per byte).
std::string md5Hex(const void* data, size_t size);
inline std::string md5Hex(const std::string& text) { return md5Hex(text.data(), text.size()); }

}  // namespace kengine
