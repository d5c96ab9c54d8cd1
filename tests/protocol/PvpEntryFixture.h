// A match entry from its fields in one call, for the tables of the lobby answer's tests.
#pragma once

#include <string>
#include <utility>

#include "protocol/PvpEntry.h"

namespace testsupport {

inline PvpEntry pvpEntry(int id, int round, bool turn, bool rs, int other, std::string name, int win,
                         int loss, std::string map, std::string next) {
    PvpEntry e;
    e.nPvpId = id;
    e.nRound = round;
    e.bTurn = turn;
    e.bRs = rs;
    e.nOpponentId = other;
    e.strOpponentName = std::move(name);
    e.nWin = win;
    e.nLoss = loss;
    e.strMap = std::move(map);
    e.strNextMap = std::move(next);
    return e;
}

}  // namespace testsupport
