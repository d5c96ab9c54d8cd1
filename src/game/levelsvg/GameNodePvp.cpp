// GameNode's head-to-head side: the ghosts of a watch and of a race against the opponent, and how each
// PvP run ends (its replay written, queued and sent; the result pop-up that leads to the next step).
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "engine/ui/LabelTTF.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/net/PvpBodies.h"
#include "game/net/UploadReplay.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/PvpResultPopWindow.h"
#include "game/util/GameUtil.h"

using namespace kengine;

CRepPlayer* GameNode::loadPvpGhost(const std::string& fileName) {
    if (fileName.empty()) return nullptr;
    auto* ghost = new CRepPlayer(fileName, m_pGameLayer);
    if (!ghost->isLoaded()) {
        delete ghost;
        return nullptr;
    }
    // A replay names the level to load: only a PvP map this version has may be raced.
    const std::string& key = ghost->getRepObj().m_strMapKey;
    if (!MapInfoLoader::m_instance.isMapExist(key) ||
        MapInfoLoader::m_instance.getMapType(key) != MAPTYPE_PVP) {
        log("GameNode: the replay %s names the map '%s', which is not a PvP map of this version",
            fileName.c_str(), key.c_str());
        delete ghost;
        return nullptr;
    }
    return ghost;
}

bool GameNode::loadWatchGhosts() {
    CRepPlayer* mine = loadPvpGhost(m_strMyRepFile);
    CRepPlayer* theirs = loadPvpGhost(m_strOppRepFile);
    if (!mine && !theirs) {
        leaveRace("neither replay of the watched round can be loaded");
        return false;
    }
    // Without the player's own run (a new install, another device) the opponent's names the map and is
    // the only ghost.
    m_pMyRepPlayer = mine;
    m_pOppRepPlayer = theirs;
    if (mine) {
        mine->setColor(Color3B(20, 120, 0));
        mine->setMyRepFlag(true);
    }
    m_strGameLevelMapKey = (mine ? mine : theirs)->getRepObj().m_strMapKey;
    m_fMyRepTime = mine ? mine->getRepObj().m_fFinishTime : -1.0f;
    m_fOppRepTime = theirs ? theirs->getRepObj().m_fFinishTime : -1.0f;
    float myDuration = mine ? mine->getRepObj().m_fDuration : 0.0f;
    float oppDuration = theirs ? theirs->getRepObj().m_fDuration : 0.0f;

    if (m_fMyRepTime > 0 && m_fMyRepTime < m_fOppRepTime)
        m_fWatchEndTime = m_fMyRepTime;
    else
        m_fWatchEndTime = m_fOppRepTime;
    if (m_fMyRepTime < 0 && m_fOppRepTime < 0) m_fWatchEndTime = std::max(myDuration, oppDuration);
    if (m_fMyRepTime > 0 && m_fOppRepTime < 0) m_fWatchEndTime = m_fMyRepTime;

    // The camera follows the run that ends the watch: the player's when it finished first (or alone), or
    // when neither finished and it lasted longer; otherwise the opponent's.
    bool mineEnds = mine && ((m_fMyRepTime > 0 && (m_fOppRepTime < 0 || m_fMyRepTime < m_fOppRepTime)) ||
                             (m_fMyRepTime < 0 && m_fOppRepTime < 0 && myDuration > oppDuration));
    m_pWatchedRepPlayer = (mineEnds || !theirs) ? mine : theirs;
    return true;
}

bool GameNode::loadOpponentGhost() {
    CRepPlayer* theirs = loadPvpGhost(m_strOppRepFile);
    if (!theirs) {
        leaveRace("the opponent's replay of this round cannot be loaded");
        return false;
    }
    // In this mode the opponent's run is held as m_pMyRepPlayer: the one ghost of the race.
    m_pMyRepPlayer = theirs;
    theirs->setColor(Color3B(120, 20, 0));
    m_strGameLevelMapKey = theirs->getRepObj().m_strMapKey;
    m_fOppRepTime = theirs->getRepObj().m_fFinishTime;
    const std::string& strCurMap = m_pvpInfo.strMap;
    KASSERT(m_strGameLevelMapKey == strCurMap, "error~~~~ m_strGameLevelMapKey!=strCurMap - Json");
    return true;
}

float GameNode::sendPvpRun(bool finished) {
    int pvpId = m_pvpInfo.nPvpId, round = m_pvpInfo.nRound;
    int self = DBHandler::m_instance.getUserInfo()->nUserId;
    m_strMyRepFile = m_pvpInfo.replayFileName(round, self);
    float t = finished ? m_fRaceTime : -1.0f;
    bool written = m_repObj.write(m_strMyRepFile);
    m_repObj.m_vecRepPosSequence.clear();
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
    DBHandler::m_instance.saveUnsentPVPRep(row);
    // Rounds go up in order: while the previous round waits in the queue, the lobby sends both later.
    if (round < 1 || !DBHandler::m_instance.isRepUnsent(GameUtil::getUnsentPVPRepKey(pvpId, round - 1)))
        UploadReplay::m_instance.uploadReplayRequest(pvpId, round, t, m_strMyRepFile.c_str());
    return t;
}

PvpResult GameNode::pvpResultBase() const {
    PvpResult r;
    r.strMapKey = m_strGameLevelMapKey;
    r.strCarKey = m_strCarKey;
    r.strSelfName = DBHandler::m_instance.getUserInfo()->strName;
    r.strOtherName = m_pvpInfo.strOpponentName;
    r.nSelfWins = m_pvpInfo.nWin;
    r.nOtherWins = m_pvpInfo.nLoss;
    return r;
}

void GameNode::showPvpResult(const PvpResult& result, enumPvpState mode, const PvpEntry& entry) {
    // A watch shows the round before the entry's.
    int round = m_pvpInfo.nRound - (mode == kPvpModeWatch ? 1 : 0);
    log("PvP result of match %d round %d: %s; %s %s, %s %s; wins %d:%d", m_pvpInfo.nPvpId, round,
        result.strTitle.c_str(), result.strSelfName.c_str(),
        PvpResultPopWindow::timeText(result.fSelfTime).c_str(), result.strOtherName.c_str(),
        PvpResultPopWindow::timeText(result.fOtherTime).c_str(), result.nSelfWins, result.nOtherWins);
    PvpResultPopWindow* window = PvpResultPopWindow::node(result, mode, entry);
    // The title stays; a run that waits in the queue adds its line.
    if (mode != kPvpModeWatch &&
        DBHandler::m_instance.isRepUnsent(GameUtil::getUnsentPVPRepKey(m_pvpInfo.nPvpId, m_pvpInfo.nRound)))
        window->setQueuedRun(m_pvpInfo.nPvpId, m_pvpInfo.nRound);
    addChild(window, 10);
}

std::string GameNode::againstTitle(bool finished, float t, float o, int* winDelta, int* lossDelta) {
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

std::string GameNode::watchTitle(float e, float f) {
    if (e < 0 && f < 0) return "IT IS A TIE!";
    // The watcher recorded the watched round and the opponent raced it, so equal times are the watcher's
    // win, as the round was counted.
    if ((e > 0 && e <= f) || f < 0) return "You Win!";
    return "You Lose!";
}

void GameNode::pvpAgainstRepOver(bool finished) {
    float t = sendPvpRun(finished);
    int win = 0, loss = 0;
    PvpResult r = pvpResultBase();
    r.strTitle = againstTitle(finished, t, m_fOppRepTime, &win, &loss);
    // The entry the next step gets: the round counted, and the next round to record.
    PvpEntry next = m_pvpInfo.nextRound(win, loss);
    r.nSelfWins = next.nWin;
    r.nOtherWins = next.nLoss;
    r.fSelfTime = t;
    r.fOtherTime = m_fOppRepTime;
    showPvpResult(r, kPvpModeAgainst, next);
}

void GameNode::pvpRecordRepOver(bool finished) {
    float t = sendPvpRun(finished);
    PvpResult r = pvpResultBase();
    r.strTitle = "RACE SENT!";
    r.fSelfTime = t;
    r.fOtherTime = -1;
    showPvpResult(r, kPvpModeRecord, m_pvpInfo);
}

void GameNode::watchRepOver() {
    if (m_pHintLabel) m_pHintLabel->setVisible(false);
    PvpResult r = pvpResultBase();
    r.fSelfTime = m_fMyRepTime;
    r.fOtherTime = m_fOppRepTime;
    r.strTitle = watchTitle(m_fMyRepTime, m_fOppRepTime);
    showPvpResult(r, kPvpModeWatch, m_pvpInfo);
}
