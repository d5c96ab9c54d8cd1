// Player names as people see them. The game (name pop-up, name request) and the game server both
// normalise and check a name here, so a name the game accepts is one the server accepts and the
// length rule is counted in one unit (UTF-16 code units, as the phone platform counts) at both ends.
//
//   std::string name = PlayerName::normalize("  Bob   Lee ");   // "Bob Lee"
//   if (PlayerName::check(name) == PlayerName::Verdict::Ok) send(name);
#pragma once

#include <cstddef>
#include <string>

class PlayerName {
public:
    static constexpr int kMinUnits = 2;
    static constexpr int kMaxUnits = 12;

    enum class Verdict {
        Ok,
        TooShort,  // fewer than kMinUnits after normalising (an all-blank name included)
        TooLong,   // more than kMaxUnits
        Invalid,   // malformed UTF-8 or a control character
    };

    // Leading and trailing blanks cut, every inner run of blanks (the ASCII space and Unicode's space
    // separators: no-break, ideographic, ...) made one ASCII space. Everything else, malformed bytes
    // included, is kept as it is.
    static std::string normalize(const std::string& utf8);
    // UTF-16 code units of the text: 2 for a code point above U+FFFF, 1 otherwise; a malformed byte
    // counts as one (it would show as one replacement character).
    static int utf16Length(const std::string& utf8);
    // The verdict on a name as it is (normalise first: blanks at the ends count).
    static Verdict check(const std::string& utf8);
    // What makes two normalised names the same player: ASCII letters in lower case. (It does not
    // normalise: stored keys were made from the names as stored, and keys must stay comparable.)
    static std::string key(const std::string& utf8);
    // Whether the code point is a blank that normalize() trims and collapses.
    static bool isBlank(unsigned codePoint);
};
