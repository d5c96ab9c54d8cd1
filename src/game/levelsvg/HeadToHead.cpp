/*
 * Decides whether a PvP turn is recorded, raced or watched, and turns its outcome into a queued
 * upload and a result to show. begin comes first, because the later steps read the entry it copies
 * and GameNode loads ghosts from the file names it sets. The replay times are then stored, by
 * planWatch for a watch, and the results compare them. After a driven run, sendRun yields the time
 * that the result is built from. A negative time means the run did not finish.
 */
#include "game/levelsvg/HeadToHead.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "game/database/DBHandler.h"
#include "game/net/UploadReplay.h"
#include "game/util/GameUtil.h"
#include "protocol/CarGameRepObj.h"

using namespace kengine;

void HeadToHead::begin(const PvpEntry* entry, int retryCount, int selfId) {
    m_pvpInfo = entry ? *entry : PvpEntry();
    m_nRetryCount = retryCount;
    m_strMyRepFile.clear();
    m_strOppRepFile.clear();
    if (!entry) {
        m_bPvp = false;
        m_bWatchMode = false;
        m_ePvpMode = kPvpModeNone;
        return;
    }
    m_bPvp = true;
    int round = entry->nRound;
    KASSERT(entry->bTurn, "GameNode::initPvpInfo -- error");
    // A round to record wins over the other cases and names no replay files, as there is nothing
    // to race or watch.
    if (entry->bRs) {
        m_ePvpMode = kPvpModeRecord;
    } else if (round > 0 && !m_bRaceThisRound) {
        // A watch shows the round before: an entry at round 3 names both replays of round 2.
        m_ePvpMode = kPvpModeWatch;
        m_bWatchMode = true;
        m_strMyRepFile = entry->replayFileName(round - 1, selfId);
        m_strOppRepFile = entry->opponentReplayFile(round - 1);
    } else if (round > 0) {
        m_ePvpMode = kPvpModeAgainst;
        m_strMyRepFile = entry->replayFileName(round, selfId);
        m_strOppRepFile = entry->opponentReplayFile(round);
    } else {
        // Round 0 has no earlier round to watch, so it is raced at once; the own file name stays
        // empty until sendRun sets it.
        m_ePvpMode = kPvpModeAgainst;
        m_strOppRepFile = entry->opponentReplayFile(0);
    }
}

// Sets up a watch of a single recording without touching the PvP mode. The end is the duration,
// which also works for a run that never finished.
void HeadToHead::watchRecording(float finishTime, float duration) {
    m_bWatchMode = true;
    m_fMyRepTime = finishTime;
    m_fWatchEndTime = duration;
}

// Returns true when the camera should follow mine; a null replay counts as unfinished with no
// duration. Times of 31 and 33 end the watch at 31 on mine, -1 and 33 at 33 on theirs. If neither
// finished, durations of 12 and 18 end it at 18 on theirs.
bool HeadToHead::planWatch(const CARGAME::CCarGameRepObj* mine, const CARGAME::CCarGameRepObj* theirs) {
    m_fMyRepTime = mine ? mine->m_fFinishTime : -1.0f;
    m_fOppRepTime = theirs ? theirs->m_fFinishTime : -1.0f;
    float myDuration = mine ? mine->m_fDuration : 0.0f;
    float oppDuration = theirs ? theirs->m_fDuration : 0.0f;

    if (m_fMyRepTime > 0 && m_fMyRepTime < m_fOppRepTime)
        m_fWatchEndTime = m_fMyRepTime;
    else
        m_fWatchEndTime = m_fOppRepTime;
    if (m_fMyRepTime < 0 && m_fOppRepTime < 0) m_fWatchEndTime = std::max(myDuration, oppDuration);
    // With 31 against -1 the first comparison picks -1, since 31 is not below it; this line puts
    // the end back to 31.
    if (m_fMyRepTime > 0 && m_fOppRepTime < 0) m_fWatchEndTime = m_fMyRepTime;

    bool mineEnds = mine && ((m_fMyRepTime > 0 && (m_fOppRepTime < 0 || m_fMyRepTime < m_fOppRepTime)) ||
                             (m_fMyRepTime < 0 && m_fOppRepTime < 0 && myDuration > oppDuration));
    return mine && (mineEnds || !theirs);
}

float HeadToHead::sendRun(CARGAME::CCarGameRepObj& run, bool finished, float raceTime) {
    int pvpId = m_pvpInfo.nPvpId, round = m_pvpInfo.nRound;
    int self = DBHandler::m_instance.getUserInfo()->nUserId;
    m_strMyRepFile = m_pvpInfo.replayFileName(round, self);
    float t = finished ? raceTime : -1.0f;
    bool written = run.write(m_strMyRepFile);
    // The samples are cleared from the caller's own object, so this must stay after the write,
    // which needs them.
    run.m_vecRepPosSequence.clear();
    if (!written) {
        // Nothing to send: a queue row without its file would be dropped by the upload anyway.
        log("GameNode: the run of match %d round %d could not be written; it is not sent", pvpId, round);
        return t;
    }
    UnsentPVPRep row;
    row.strKey = GameUtil::getUnsentPVPRepKey(pvpId, round);
    row.nPvpId = pvpId;
    row.nRound = round;
    row.fRepTime = t;
    // The row is saved before the upload is requested, and runQueued looks it up by the same key.
    // If round 2 still waits, round 3 is only queued here.
    DBHandler::m_instance.saveUnsentPVPRep(row);
    // Rounds go up in order: while the previous round waits in the queue, the lobby sends both later.
    if (round < 1 || !DBHandler::m_instance.isRepUnsent(GameUtil::getUnsentPVPRepKey(pvpId, round - 1)))
        UploadReplay::m_instance.uploadReplayRequest(pvpId, round, t, m_strMyRepFile.c_str());
    return t;
}

PvpResult HeadToHead::resultBase(const std::string& mapKey, const std::string& carKey) const {
    PvpResult r;
    r.strMapKey = mapKey;
    r.strCarKey = carKey;
    r.strSelfName = DBHandler::m_instance.getUserInfo()->strName;
    r.strOtherName = m_pvpInfo.strOpponentName;
    r.nSelfWins = m_pvpInfo.nWin;
    r.nOtherWins = m_pvpInfo.nLoss;
    return r;
}

// m_pvpInfo stays unchanged; the new score goes into *next, which must not be null, and the result
// shows that score. againstTitle has to run first because it fills win and loss.
PvpResult HeadToHead::againstResult(const PvpResult& base, bool finished, float t, PvpEntry* next) const {
    int win = 0, loss = 0;
    PvpResult r = base;
    r.strTitle = againstTitle(finished, t, m_fOppRepTime, &win, &loss);
    // The entry the next step gets: the round counted, and the next round to record.
    *next = m_pvpInfo.nextRound(win, loss);
    r.nSelfWins = next->nWin;
    r.nOtherWins = next->nLoss;
    r.fSelfTime = t;
    r.fOtherTime = m_fOppRepTime;
    return r;
}

PvpResult HeadToHead::recordResult(const PvpResult& base, float t) const {
    PvpResult r = base;
    r.strTitle = "RACE SENT!";
    r.fSelfTime = t;
    r.fOtherTime = -1;
    return r;
}

PvpResult HeadToHead::watchResult(const PvpResult& base) const {
    PvpResult r = base;
    r.fSelfTime = m_fMyRepTime;
    r.fOtherTime = m_fOppRepTime;
    r.strTitle = watchTitle(m_fMyRepTime, m_fOppRepTime);
    return r;
}

bool HeadToHead::runQueued() const {
    return DBHandler::m_instance.isRepUnsent(
        GameUtil::getUnsentPVPRepKey(m_pvpInfo.nPvpId, m_pvpInfo.nRound));
}

// An opponent time of 0 or less counts as unfinished. A finish in 30 against 32 or -1 wins, 30
// against 30 loses, and not finishing loses to 32 but ties with -1, which leaves both deltas at 0.
std::string HeadToHead::againstTitle(bool finished, float t, float o, int* winDelta, int* lossDelta) {
    *winDelta = *lossDelta = 0;
    if (finished && (o <= 0 || t < o)) {
        *winDelta = 1;
        return "YOU WIN!";
    }
    if (finished || o > 0) {  // equal times lose
        *lossDelta = 1;
        return "YOU LOSE!";
    }
    return "IT IS A TIE!";
}

std::string HeadToHead::watchTitle(float e, float f) {
    // The tie has to be tested first, or the f < 0 test below would call two unfinished runs a
    // win.
    if (e < 0 && f < 0) return "IT IS A TIE!";
    // The watcher recorded the watched round and the opponent raced it, so equal times are the watcher's
    // win, as the round was counted.
    if ((e > 0 && e <= f) || f < 0) return "You Win!";
    return "You Lose!";
}
