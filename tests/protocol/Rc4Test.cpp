/*
 * Checks the RC4 cipher against published keystreams and known ciphertexts, then its behaviour as
 * a running stream. keystreamAt recovers the raw keystream for comparison with the RFC vectors,
 * and hex turns their spaced digits into bytes. The remaining tests cover a text split over
 * several calls, deciphering and the empty key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Rc4.h"

namespace {

// Blanks are dropped before pairing, so spaced and unspaced digits read alike. A lone last digit
// would be ignored.
std::vector<unsigned char> hex(const std::string& text) {
    std::vector<unsigned char> out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Keystream bytes [offset, offset + 16) for the key.
std::vector<unsigned char> keystreamAt(const std::vector<unsigned char>& key, size_t offset) {
    // RC4 XORs its keystream with the input, so enciphering zeros yields the keystream itself. The
    // stream can't be entered midway: for offset 4096 all 4112 bytes are produced and the first
    // 4096 dropped.
    Rc4 rc4(key.data(), key.size());
    std::vector<unsigned char> zeros(offset + 16, 0), out(offset + 16);
    rc4.process(zeros.data(), out.data(), zeros.size());
    return std::vector<unsigned char>(out.begin() + static_cast<long>(offset), out.end());
}

struct Rfc6229Case {
    const char* key;
    size_t offset;
    const char* stream;
};

// RFC 6229, section 2.
const Rfc6229Case kRfc6229[] = {
    {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "52 48 c4 95 90 14 12 6a 6e 8a 84 f1 1d 1a 9e 1c"},
};

TEST(Rc4Test, MatchesRfc6229Keystreams) {
    for (const auto& c : kRfc6229) {
        SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.offset));
        EXPECT_EQ(keystreamAt(hex(c.key), c.offset), hex(c.stream));
    }
}

TEST(Rc4Test, EnciphersTextAndContinuesTheStreamAcrossCalls) {
    EXPECT_EQ(Rc4::apply("Key", "Plaintext"), std::string("\xbb\xf3\x16\xe8\xd9\x40\xaf\x0a\xd3", 9));
    EXPECT_EQ(Rc4::apply("Secret", "Attack at dawn"),
              std::string("\x45\xa0\x1f\x64\x5f\xc3\x5b\x38\x35\x52\x54\x4b\x9b\xf5", 14));
    // One object is one stream: two calls give what one call over both pieces gives.
    Rc4 split("Key");
    std::string out(9, '\0');
    split.process("Plain", &out[0], 5);
    // "text" must meet keystream bytes 5 to 8. If the second call started afresh, it would meet
    // bytes 0 to 3 and the result would differ.
    split.process("text", &out[5], 4);
    EXPECT_EQ(out, Rc4::apply("Key", "Plaintext"));
    // Deciphering is the same operation.
    EXPECT_EQ(Rc4::apply("Key", Rc4::apply("Key", "Plaintext")), "Plaintext");
}

TEST(Rc4Test, EmptyKeyRefusesToRun) {
    Rc4 rc4("");
    EXPECT_FALSE(rc4.valid());
    // The preset characters show that a refused call writes nothing to the output.
    char out[3] = {'x', 'y', 'z'};
    EXPECT_FALSE(rc4.process("abc", out, 3));
    EXPECT_EQ(std::string(out, 3), "xyz");
    EXPECT_EQ(Rc4::apply("", "abc"), "");
}

}  // namespace
