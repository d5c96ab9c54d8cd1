// RC4 stream cipher: key scheduling and output stream as published, no bytes dropped.
// The game uses it for the enciphered data files ("decode/*.ab") and the PvP server bodies; both formats
// are fixed, so this is about compatibility, not secrecy. One object is one keystream position; a copy
// of a fresh object starts the same keystream without scheduling the key again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Rc4 {
public:
    // An empty key has no key schedule; such an object is !valid() and process() refuses to run.
    Rc4(const void* key, size_t keyLength);
    explicit Rc4(const std::string& key) : Rc4(key.data(), key.size()) {}

    bool valid() const { return m_valid; }

    // XORs the next n keystream bytes into out (in may equal out). False, out untouched, when !valid().
    bool process(const void* in, void* out, size_t n);

    // One-shot helpers; an empty key gives an empty result.
    static std::vector<unsigned char> apply(const std::string& key, const void* data, size_t n);
    static std::string apply(const std::string& key, const std::string& data);

private:
    uint8_t m_s[256] = {};
    uint8_t m_i = 0, m_j = 0;
    bool m_valid = false;
};
