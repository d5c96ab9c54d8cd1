// Player names as people see them. The game (name pop-up, name request) and the game server both
// normalise and check a name here, so a name the game accepts is one the server accepts and the
// length rule is counted in one unit (UTF-16 code units, as the phone platform counts) at both ends.
// The Unicode work (NFKC, case folding, character properties) is utf8proc's.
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
        Invalid,   // malformed UTF-8, or a character that is not shown as itself (below)
    };

    // NFKC (full-width and other compatibility forms become the plain characters), then leading and
    // trailing blanks cut and every inner run of blanks (Unicode's space separators) made one ASCII
    // space. Malformed text is only trimmed, never repaired.
    static std::string normalize(const std::string& utf8);
    // UTF-16 code units of the text: 2 for a code point above U+FFFF, 1 otherwise; a malformed byte
    // counts as one (it would show as one replacement character).
    static int utf16Length(const std::string& utf8);
    // utf16Length(normalize(text)): what the length rule counts of a text as typed.
    static int normalizedLength(const std::string& utf8);
    // The verdict on a name as it is (normalise first: blanks at the ends count). Invalid: malformed
    // UTF-8, controls, format characters (zero-width space and joiners, byte-order mark, soft hyphen,
    // bidirectional embeddings, overrides and isolates), line and paragraph separators, and the other
    // default-ignorable characters that are not marks (Hangul fillers). A name of blanks only is TooShort.
    static Verdict check(const std::string& utf8);
    // What makes two names the same player: the NFKC case fold (every script: "Änn" and "äNN" are one
    // name, so are "Straße" and "STRASSE"), default-ignorable characters dropped. Give it a normalised
    // name; malformed text only has its ASCII letters folded.
    static std::string key(const std::string& utf8);
    // Whether the code point is a blank that normalize() trims and collapses.
    static bool isBlank(unsigned codePoint);
};
