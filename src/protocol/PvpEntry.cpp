#include "protocol/PvpEntry.h"

#include "protocol/RequestBodies.h"

std::string PvpEntry::replayFileName(int round, int userId) const {
    return kprotocol::replayFileName(nPvpId, round, userId);
}

PvpEntry PvpEntry::nextRound(int winDelta, int lossDelta) const {
    PvpEntry next = *this;
    next.nRound = nRound + 1;
    next.bRs = true;
    next.nWin = nWin + winDelta;
    next.nLoss = nLoss + lossDelta;
    // The round after the next one has no map yet: a recording does not need it.
    next.strMap = strNextMap;
    next.strNextMap.clear();
    return next;
}

bool PvpEntry::operator==(const PvpEntry& o) const {
    return nPvpId == o.nPvpId && nRound == o.nRound && bTurn == o.bTurn && bRs == o.bRs &&
           nOpponentId == o.nOpponentId && strOpponentName == o.strOpponentName && nWin == o.nWin &&
           nLoss == o.nLoss && strMap == o.strMap && strNextMap == o.strNextMap;
}
