/*
 * Checks that a request body becomes RC4 ciphertext in lowercase hex and comes back unchanged, and
 * that malformed input is refused with a stated reason. Expected digits come from pinned strings
 * and from the separate path Rc4::apply then toHex, so a mistake that encode and decode share
 * still shows up. Refusals are checked through decode's return value, its two output strings and
 * the empty result of decoded. The hex layer gets its own strict-reading cases, and replay file
 * names are pinned at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/BodyCodec.h"
#include "protocol/Hex.h"
#include "protocol/Rc4.h"
#include "protocol/RequestBodies.h"

namespace {

using kprotocol::BodyCodec;

const char* const kShippedKey = "lamp907312";

// Ciphertext is as long as the text and each byte takes two digits, so the nine characters of
// {"id":42} give 18 digits. With an empty key the result must be empty, not the readable text.
TEST(BodyCodecTest, EncodesAsRc4ThenLowercaseHex) {
    const struct {
        const char* key;
        std::string plain;
        const char* hex;
    } cases[] = {
        {kShippedKey, "{\"id\":42}", "486af367895cc9af6f"},  // the query of user 42
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Key", "", ""},
        {"", "text", ""},  // no key, nothing enciphered
    };
    for (const auto& c : cases) EXPECT_EQ(BodyCodec(c.key).encode(c.plain), c.hex) << c.key << " " << c.plain;
}

TEST(BodyCodecTest, DecodesWellFormedBodiesInEitherCase) {
    const struct {
        const char* key;
        const char* hex;
        std::string plain;
    } cases[] = {
        {kShippedKey, "486af367895cc9af6f", "{\"id\":42}"},
        {kShippedKey, "486AF367895CC9AF6F", "{\"id\":42}"},
        {"Key", "BBF316E8D940AF0AD3", "Plaintext"},
        {"Key", "bBf316E8d940aF0Ad3", "Plaintext"},
    };
    for (const auto& c : cases) {
        std::string plain, why;
        EXPECT_TRUE(BodyCodec(c.key).decode(c.hex, &plain, &why)) << c.hex << ": " << why;
        EXPECT_EQ(plain, c.plain) << c.hex;
        EXPECT_EQ(BodyCodec(c.key).decoded(c.hex), c.plain) << c.hex;
    }
}

TEST(BodyCodecTest, EveryRequestBodyAndEveryNonZeroByteRoundTripsUnderTheShippedKey) {
    const BodyCodec codec(kShippedKey);
    std::string allBytes;
    // Zero is left out because decode refuses a text that holds a zero byte. The other 255 values
    // give 510 digits.
    for (int b = 1; b < 256; ++b) allBytes += static_cast<char>(b);
    const std::string bodies[] = {
        kprotocol::queryJson(42),
        kprotocol::matchJson(7, "Ann \"the\" \\ driver\n"),
        kprotocol::nameJson("\xe5\xbc\xa0\xe4\xb8\x89"),
        kprotocol::uploadJson(57, 2, 1003, 41.2f),
        kprotocol::downloadJson(57, 2, 1003),
        allBytes,
    };
    for (const std::string& plain : bodies) {
        std::string hex = codec.encode(plain), back, why;
        EXPECT_EQ(hex.size(), 2 * plain.size());
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
        ASSERT_TRUE(codec.decode(hex, &back, &why)) << plain << ": " << why;
        EXPECT_EQ(back, plain);
    }
    // Another key reads other bytes, never the same text.
    EXPECT_NE(BodyCodec("lamp907313").decoded(codec.encode(bodies[0])), bodies[0]);
}

// One codec serves every body: each starts the keystream afresh, as the one-shot cipher does.
TEST(BodyCodecTest, EveryBodyStartsTheKeystreamAfresh) {
    const BodyCodec codec(kShippedKey);
    std::string longBody;
    // 3000 bytes take the cipher well past its 256-byte state, so the keystream is deep into its
    // run before the next body starts.
    for (int i = 0; i < 3000; ++i) longBody += static_cast<char>('a' + i % 26);
    const std::string bodies[] = {"{\"id\":42}", "x", longBody, "{\"id\":42}", longBody.substr(7)};
    // The second pass reuses the same codec. If a body left any cipher state behind, the short
    // query that follows longBody, or the whole second pass, would give different digits.
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string& plain : bodies) {
            std::string hex = kprotocol::toHex(Rc4::apply(kShippedKey, plain));
            EXPECT_EQ(codec.encode(plain), hex) << plain.size();
            EXPECT_EQ(codec.decoded(hex), plain) << plain.size();
        }
}

TEST(BodyCodecTest, MalformedBodiesAreRefusedWithTheReason) {
    const BodyCodec codec(kShippedKey);
    // Offsets in the hex reasons count digits, while the zero-byte reason counts characters of the
    // deciphered text: seven characters precede the zero in {"id":4\0}, hence 7. That text is
    // built with an explicit length of 9, because a plain literal would end at the zero.
    const struct {
        const char* what;
        std::string hex;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty body"},
        {"cut by one digit", "486af367895cc9af6", "odd number of hex digits (17)"},
        {"one digit too many", "486af367895cc9af6f0", "odd number of hex digits (19)"},
        {"a letter past f", "486af367895cc9af6g", "not a hex digit at offset 17"},
        {"a blank", "48 6af", "not a hex digit at offset 2"},
        {"no digits at all", "zz", "not a hex digit at offset 0"},
        {"a sign", "-1", "not a hex digit at offset 0"},
        {"a zero byte in the text", codec.encode(std::string("{\"id\":4\0}", 9)),
         "zero byte at 7 of the text"},
    };
    for (const auto& c : cases) {
        // The marker text shows that a refused decode leaves the caller's string alone.
        std::string plain = "untouched", why;
        EXPECT_FALSE(codec.decode(c.hex, &plain, &why)) << c.what;
        EXPECT_EQ(why, c.reason) << c.what;
        EXPECT_EQ(plain, "untouched") << c.what;
        EXPECT_EQ(codec.decoded(c.hex), "") << c.what;
        EXPECT_FALSE(codec.decode(c.hex, &plain)) << c.what << ": the reason is optional";
    }
    std::string plain, why;
    // These digits decode under the shipped key, so only the missing key can cause this refusal.
    EXPECT_FALSE(BodyCodec("").decode("486af367895cc9af6f", &plain, &why));
    EXPECT_EQ(why, "no body key");
}

TEST(HexTest, EveryByteRoundTripsAndReadingIsStrict) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string hex = kprotocol::toHex(all), back;
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
    ASSERT_TRUE(kprotocol::fromHex(hex, &back));
    EXPECT_EQ(back, all);
    std::string upper;
    // toupper needs a value in the unsigned char range, hence the inner cast.
    for (char c : hex) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(kprotocol::fromHex(upper, &back));
    EXPECT_EQ(back, all);

    ASSERT_TRUE(kprotocol::fromHex("", &back));
    EXPECT_EQ(back, "");
    // Both failing reads below must leave this value in place.
    back = "kept";
    std::string why;
    EXPECT_FALSE(kprotocol::fromHex("abc", &back, &why));
    EXPECT_EQ(why, "odd number of hex digits (3)");
    EXPECT_FALSE(kprotocol::fromHex("0g", &back, &why));
    EXPECT_EQ(why, "not a hex digit at offset 1");
    EXPECT_EQ(back, "kept");
    // A count, not a terminator: digits past n are not read.
    ASSERT_TRUE(kprotocol::fromHex("41zz", 2, &back));
    EXPECT_EQ(back, "A");
}

TEST(ReplayFileNamesTest, PvpRoundsAndMapsHaveTheirOwnNames) {
    EXPECT_EQ(kprotocol::replayFileName(57, 2, 1003), "57_2_1003.rep");
    EXPECT_EQ(kprotocol::replayFileName(1, 0, 9), "1_0_9.rep");
    EXPECT_EQ(kprotocol::mapReplayFileName("countryside"), "countryside.rep");
}

}  // namespace
