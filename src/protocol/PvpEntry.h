// PvpEntry: one running match as the lobby, its row, the race scene and the result pop-up see it, typed
// once from the server's checked JSON (PvpAnswer::parseEntry) instead of being read field by field.
// It names the replay files of its rounds and gives the entry of the turn's next step.
#pragma once

#include <string>
#include <vector>

struct PvpEntry {
    int nPvpId = 0;               // "pvpId"
    int nRound = 0;               // "round", from 0
    bool bTurn = false;           // "turn": the player drives now
    bool bRs = false;             // "rs": the player records the round's first run
    int nOpponentId = 0;          // "c_id"
    std::string strOpponentName;  // "c_name"
    int nWin = 0;                 // "win": the player's rounds won in this match
    int nLoss = 0;                // "loss"
    std::string strMap;           // "map_<round>"; empty when the server named none
    std::string strNextMap;       // "map_<round + 1>"; empty when the server named none

    // "<pvpId>_<round>_<userId>.rep"
    std::string replayFileName(int round, int userId) const;
    std::string opponentReplayFile(int round) const { return replayFileName(round, nOpponentId); }
    // After racing round R: round R + 1 to record (rs), on R + 1's map, with the round counted.
    PvpEntry nextRound(int winDelta, int lossDelta) const;

    // The entry as the server's lobby answer carries it, appended to out: one JSON object, no spaces,
    // keys in byte order, each map left out when empty.
    void appendJson(std::string* out) const;

    bool operator==(const PvpEntry& o) const;
    bool operator!=(const PvpEntry& o) const { return !(*this == o); }
};

namespace kprotocol {

// The lobby's answer: {"pvpArray":[<entries>],"winCount":<n>}, written straight into one string.
std::string matchListJson(int winCount, const std::vector<PvpEntry>& entries);
// text as a quoted JSON string, ASCII only: quotation mark, backslash and control characters escaped,
// every other character as \u escapes of its UTF-8 code point (a malformed sequence as U+FFFD).
void appendQuotedAscii(std::string* out, const std::string& text);

}  // namespace kprotocol
