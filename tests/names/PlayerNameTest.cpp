#include <gtest/gtest.h>

#include "names/PlayerName.h"

namespace {

using V = PlayerName::Verdict;

// What the name pop-up and the server both do with a typed name: normalise, then check the length in
// UTF-16 units; the key is what makes two names one player.
TEST(PlayerNameTest, NormalisesThenCountsUtf16Units) {
    struct {
        const char* typed;
        const char* normalized;
        int units;
        V verdict;
        const char* key;
    } cases[] = {
        {"  Bob  ", "Bob", 3, V::Ok, "bob"},
        {"BOB", "BOB", 3, V::Ok, "bob"},
        {"Bob \t Lee", "Bob \t Lee", 9, V::Invalid, "bob \t lee"},  // a tab is a control, not a blank
        {"Bob    Lee", "Bob Lee", 7, V::Ok, "bob lee"},
        {"\xc2\xa0"
         "Ann\xe3\x80\x80\xe3\x80\x80Li ",
         "Ann Li", 6, V::Ok, "ann li"},  // NBSP, ideographic
        {"   ", "", 0, V::TooShort, ""},
        {"A", "A", 1, V::TooShort, "a"},
        {"  A  ", "A", 1, V::TooShort, "a"},
        {"Al", "Al", 2, V::Ok, "al"},
        {"abcdefghijkl", "abcdefghijkl", 12, V::Ok, "abcdefghijkl"},
        {"abcdefghijklm", "abcdefghijklm", 13, V::TooLong, "abcdefghijklm"},
        {"\xc3\x84nn", "\xc3\x84nn", 3, V::Ok, "\xc3\x84nn"},  // only ASCII folds
        {"\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99", "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99", 3, V::Ok,
         "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99"},                                // CJK: one unit each
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2, V::Ok, "\xf0\x9f\x98\x80"},  // one emoji: two units
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         nullptr, 12, V::Ok, nullptr},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80x",
         nullptr, 13, V::TooLong, nullptr},
        {"ab\xc3\x28", "ab\xc3\x28", 4, V::Invalid, "ab\xc3\x28"},  // malformed bytes are kept, refused
        {"ab\x7f", "ab\x7f", 3, V::Invalid, "ab\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string n = PlayerName::normalize(c.typed);
        EXPECT_EQ(n, c.normalized ? c.normalized : c.typed);
        EXPECT_EQ(PlayerName::utf16Length(n), c.units);
        EXPECT_EQ(PlayerName::check(n), c.verdict);
        EXPECT_EQ(PlayerName::key(n), c.key ? c.key : c.typed);
    }
}

}  // namespace
