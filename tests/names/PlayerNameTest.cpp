#include <gtest/gtest.h>

#include "names/PlayerName.h"

namespace {

using V = PlayerName::Verdict;

// U+FDFA's compatibility expansion: four Arabic words.
const char* const kSallallahou =
    "\xd8\xb5\xd9\x84\xd9\x89\x20\xd8\xa7\xd9\x84\xd9\x84\xd9\x87\x20\xd8\xb9\xd9\x84\xd9\x8a\xd9\x87\x20\xd9"
    "\x88\xd8\xb3\xd9\x84\xd9\x85";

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
        {"\xc3\x84nn", "\xc3\x84nn", 3, V::Ok, "\xc3\xa4nn"},  // every script folds
        {"\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99", "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99", 3, V::Ok,
         "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99"},                                // CJK: one unit each
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2, V::Ok, "\xf0\x9f\x98\x80"},  // one emoji: two units
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         nullptr, 12, V::Ok, nullptr},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80x",
         nullptr, 13, V::TooLong, nullptr},
        {"ab\xc3\x28", "ab\xc3\x28", 4, V::Invalid, "ab\xc3\x28"},  // malformed bytes are kept, refused
        {"ab\x7f", "ab\x7f", 3, V::Invalid, "ab\x7f"},
        // NFKC: compatibility forms become the plain characters before the length rule.
        {"\xef\xbc\xa2\xef\xbd\x8f\xef\xbd\x82", "Bob", 3, V::Ok, "bob"},  // full-width
        {"\xef\xac\x81x", "fix", 3, V::Ok, "fix"},                         // the fi ligature
        {"A\xcc\x88nn", "\xc3\x84nn", 3, V::Ok, "\xc3\xa4nn"},             // A + combining diaeresis
        {"\xe2\x85\xab", "XII", 3, V::Ok, "xii"},                          // Roman numeral twelve
        {"\xef\xb7\xba", kSallallahou, 18, V::TooLong, kSallallahou},      // one character, 18 once expanded
        {"Stra\xc3\x9f"
         "e",
         "Stra\xc3\x9f"
         "e",
         6, V::Ok, "strasse"},
        {"\xce\xa3\xce\x91\xce\xa3", "\xce\xa3\xce\x91\xce\xa3", 3, V::Ok,
         "\xcf\x83\xce\xb1\xcf\x83"},  // Greek
        {"\xd0\x90\xd0\x9d\xd0\x9d", "\xd0\x90\xd0\x9d\xd0\x9d", 3, V::Ok,
         "\xd0\xb0\xd0\xbd\xd0\xbd"},  // Cyrillic
        {"\xe2\x9d\xa4\xef\xb8\x8f", "\xe2\x9d\xa4\xef\xb8\x8f", 2, V::Ok,
         "\xe2\x9d\xa4"},  // a variation selector stays
        // Blanks of any kind only: nothing is left.
        {"\xc2\xa0\xc2\xa0", "", 0, V::TooShort, ""},
        {"\xe2\x80\x83\xe3\x80\x80\xe2\x80\xaf", "", 0, V::TooShort, ""},  // em, ideographic, narrow no-break
        // Characters that are not shown as themselves.
        {"\xe2\x80\x8b\xe2\x80\x8b", nullptr, 2, V::Invalid, ""},  // zero-width spaces
        {"\xe2\x80\xae"
         "ecilA",
         nullptr, 6, V::Invalid, "ecila"},  // right-to-left override
        {"\xe2\x81\xa7"
         "Ann\xe2\x81\xa9",
         nullptr, 5, V::Invalid, "ann"},  // right-to-left isolate
        {"\xe2\x80\xab"
         "Ann\xe2\x80\xac",
         nullptr, 5, V::Invalid, "ann"},  // embedding, pop
        {"\xd8\x9c"
         "Ann",
         nullptr, 4, V::Invalid, "ann"},                     // Arabic letter mark
        {"An\xe2\x80\x8dn", nullptr, 4, V::Invalid, "ann"},  // zero-width joiner
        {"An\xe2\x81\xa0n", nullptr, 4, V::Invalid, "ann"},  // word joiner
        {"\xef\xbb\xbf"
         "Ann",
         nullptr, 4, V::Invalid, "ann"},                                              // byte-order mark
        {"An\xc2\xadn", nullptr, 4, V::Invalid, "ann"},                               // soft hyphen
        {"\xe3\x85\xa4\xe3\x85\xa4", "\xe1\x85\xa0\xe1\x85\xa0", 2, V::Invalid, ""},  // Hangul fillers
        {"Ann\xe2\x80\xa8Li", nullptr, 6, V::Invalid, "ann\xe2\x80\xa8li"},           // line separator
        {"Ann\xc2\x85", nullptr, 4, V::Invalid, "ann\xc2\x85"},                       // next line (C1)
        {"\xc0\x80"
         "Ann",
         nullptr, 5, V::Invalid,
         "\xc0\x80"
         "ann"},  // overlong zero
        {"\xed\xa0\x80"
         "Ann",
         nullptr, 6, V::Invalid,
         "\xed\xa0\x80"
         "ann"},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string n = PlayerName::normalize(c.typed);
        EXPECT_EQ(n, c.normalized ? c.normalized : c.typed);
        EXPECT_EQ(PlayerName::utf16Length(n), c.units);
        EXPECT_EQ(PlayerName::check(n), c.verdict);
        EXPECT_EQ(PlayerName::key(n), c.key ? c.key : c.typed);
        EXPECT_EQ(PlayerName::normalize(n), n) << "normalising twice changes nothing";
        EXPECT_EQ(PlayerName::key(PlayerName::key(n)), PlayerName::key(n));
        EXPECT_EQ(PlayerName::normalizedLength(c.typed), c.units);
    }
    // A zero byte inside the text is a control.
    EXPECT_EQ(PlayerName::check(std::string("An\0n", 4)), V::Invalid);
}

// Names one player or two: the key folds case and compatibility forms in every script, but letters of
// different scripts that look alike stay different names.
TEST(PlayerNameTest, KeysMakeOneNameOfWhatReadsTheSame) {
    struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"\xc3\x84nn", "\xc3\xa4NN", true},  // Änn, äNN
        {"Stra\xc3\x9f"
         "e",
         "STRASSE", true},
        {"\xef\xbc\xa2\xef\xbd\x8f\xef\xbd\x82", "bOB", true},           // full-width
        {"A\xcc\x88nn", "\xc3\xa4nn", true},                             // decomposed, composed
        {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82", true},  // ΣΑΣ, σας (final sigma)
        {"\xe2\x9d\xa4\xef\xb8\x8f\xe2\x9d\xa4", "\xe2\x9d\xa4\xe2\x9d\xa4",
         true},  // with and without a variation selector
        {"  Bob   Lee ", "bob lee", true},
        {"Ann", "\xc3\x84nn", false},
        {"Ann", "\xd0\x90nn", false},  // Cyrillic A
        {"Bob Lee", "BobLee", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(PlayerName::key(PlayerName::normalize(c.a)) == PlayerName::key(PlayerName::normalize(c.b)),
                  c.same);
    }
}

}  // namespace
