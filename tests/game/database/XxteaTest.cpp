#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/database/PageCodec.h"
#include "game/database/Xxtea.h"

namespace {

std::vector<unsigned char> hex(const std::string& digits) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

void keyWords(const std::string& digits, uint32_t key[4]) {
    std::vector<unsigned char> b = hex(digits);
    for (int i = 0; i < 4; ++i)
        key[i] =
            b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
}

// The published XXTEA vectors (key, plain text, cipher text as little-endian bytes).
TEST(XxteaTest, MatchesPublishedVectors) {
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "0000000000000000", "ab043705808c5d57"},
        {"0102040810204080fffefcf8f0e0c080", "0000000000000000", "d1e78be2c746728a"},
        {"9e3779b99b9773e9b979379e6b695156", "ffffffffffffffff", "67ed0ea8e8973fc5"},
        {"0102040810204080fffefcf8f0e0c080", "fffefcf8f0e0c080", "8c3707c01c7fccc4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        uint32_t key[4];
        keyWords(c.key, key);
        std::vector<unsigned char> data = hex(c.plain);
        Xxtea::encipherBytes(data.data(), data.size(), key);
        EXPECT_EQ(data, hex(c.cipher));
        Xxtea::decipherBytes(data.data(), data.size(), key);
        EXPECT_EQ(data, hex(c.plain));
    }
    uint32_t zeroKey[4] = {0, 0, 0, 0};
    uint32_t words[2] = {0, 0};
    Xxtea::btea(words, 2, zeroKey);
    EXPECT_EQ(words[0], 0x053704abu);
    EXPECT_EQ(words[1], 0x575d8c80u);
}

TEST(XxteaTest, WholePagesRoundTripAndTinyBlocksAreLeftAlone) {
    uint32_t key[4] = {1, 2, 3, 4};
    for (size_t words : {2u, 3u, 5u, 256u, 1024u}) {
        std::vector<uint32_t> v(words), original;
        for (size_t i = 0; i < words; ++i) v[i] = static_cast<uint32_t>(i * 2654435761u);
        original = v;
        Xxtea::btea(v.data(), static_cast<int>(words), key);
        EXPECT_NE(v, original) << words;
        Xxtea::btea(v.data(), -static_cast<int>(words), key);
        EXPECT_EQ(v, original) << words;
    }
    uint32_t one = 42;
    Xxtea::btea(&one, 1, key);
    Xxtea::btea(&one, -1, key);
    Xxtea::btea(&one, 0, key);
    EXPECT_EQ(one, 42u);
}

TEST(XxteaTest, PageKeyIsTheMd5OfThePassphraseAsLittleEndianWords) {
    // MD5("4b4eab41b3e0a76c301f58d1497ead7e") = 38d252df 8c7c1b44 00bf0164 004c5e29.
    uint32_t key[4];
    const std::string pass = "4b4eab41b3e0a76c301f58d1497ead7e";
    PageCodec::deriveKey(pass.data(), static_cast<int>(pass.size()), key);
    EXPECT_EQ(key[0], 0xdf52d238u);
    EXPECT_EQ(key[1], 0x441b7c8cu);
    EXPECT_EQ(key[2], 0x6401bf00u);
    EXPECT_EQ(key[3], 0x295e4c00u);
}

}  // namespace
