// PvpEntry: one running match as the lobby, its row, the race scene and the result pop-up see it, typed
// once from the server's checked JSON (PvpAnswer::parseEntry) instead of being read field by field.
// It names the replay files of its rounds and gives the entry of the turn's next step.
#pragma once

#include <string>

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

    bool operator==(const PvpEntry& o) const;
    bool operator!=(const PvpEntry& o) const { return !(*this == o); }
};
