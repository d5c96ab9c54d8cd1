#include "game/database/Xxtea.h"

#include <vector>

namespace {

const uint32_t kDelta = 0x9E3779B9u;

inline uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const uint32_t key[4]) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

inline uint32_t loadLe(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void storeLe(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void withWords(unsigned char* data, size_t size, int sign, const uint32_t key[4]) {
    size_t n = size / 4;
    if (n < 2 || n > 0x7FFFFFFF) return;
    std::vector<uint32_t> words(n);
    for (size_t i = 0; i < n; ++i) words[i] = loadLe(data + 4 * i);
    Xxtea::btea(words.data(), sign * static_cast<int>(n), key);
    for (size_t i = 0; i < n; ++i) storeLe(data + 4 * i, words[i]);
}

}  // namespace

void Xxtea::btea(uint32_t* v, int n, const uint32_t key[4]) {
    if (n > 1) {
        uint32_t count = static_cast<uint32_t>(n);
        uint32_t rounds = 6 + 52 / count;
        uint32_t sum = 0, z = v[count - 1], y;
        while (rounds-- > 0) {
            sum += kDelta;
            uint32_t e = (sum >> 2) & 3;
            uint32_t p;
            for (p = 0; p < count - 1; ++p) {
                y = v[p + 1];
                z = v[p] += mix(y, z, sum, p, e, key);
            }
            y = v[0];
            z = v[count - 1] += mix(y, z, sum, p, e, key);
        }
    } else if (n < -1) {
        uint32_t count = static_cast<uint32_t>(-n);
        uint32_t rounds = 6 + 52 / count;
        uint32_t sum = rounds * kDelta, y = v[0], z;
        while (rounds-- > 0) {
            uint32_t e = (sum >> 2) & 3;
            uint32_t p;
            for (p = count - 1; p > 0; --p) {
                z = v[p - 1];
                y = v[p] -= mix(y, z, sum, p, e, key);
            }
            z = v[count - 1];
            y = v[0] -= mix(y, z, sum, p, e, key);
            sum -= kDelta;
        }
    }
}

void Xxtea::encipherBytes(unsigned char* data, size_t size, const uint32_t key[4]) {
    withWords(data, size, 1, key);
}

void Xxtea::decipherBytes(unsigned char* data, size_t size, const uint32_t key[4]) {
    withWords(data, size, -1, key);
}
