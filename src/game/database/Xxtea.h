// XXTEA, the corrected Block TEA of Wheeler and Needham, over a whole block of 32-bit words:
// delta 0x9E3779B9, 6 + 52/n cycles, key word (p & 3) ^ ((sum >> 2) & 3). The save file's pages are one
// block each (see PageCodec).
#pragma once

#include <cstddef>
#include <cstdint>

class Xxtea {
public:
    // n > 1 enciphers v[0..n-1] in place, n < -1 deciphers v[0..-n-1]; |n| < 2 leaves v alone.
    static void btea(uint32_t* v, int n, const uint32_t key[4]);

    // Whole byte blocks, read as little-endian words (size a multiple of 4, at least 8).
    static void encipherBytes(unsigned char* data, size_t size, const uint32_t key[4]);
    static void decipherBytes(unsigned char* data, size_t size, const uint32_t key[4]);
};
