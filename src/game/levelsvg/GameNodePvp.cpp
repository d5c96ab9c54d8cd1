// GameNode's head-to-head side: the ghosts of a watch and of a race against the opponent, and the result
// pop-up each PvP run ends with (what the run is, its replay's sending and the results: HeadToHead).
#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "engine/ui/LabelTTF.h"
#include "game/data/MapInfoLoader.h"
#include "game/levelsvg/GameNode.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/PvpResultPopWindow.h"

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
    CRepPlayer* mine = loadPvpGhost(m_pvp.getMyRepFile());
    CRepPlayer* theirs = loadPvpGhost(m_pvp.getOppRepFile());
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
    // The camera follows the run that ends the watch.
    bool followMine =
        m_pvp.planWatch(mine ? &mine->getRepObj() : nullptr, theirs ? &theirs->getRepObj() : nullptr);
    m_pWatchedRepPlayer = followMine ? mine : theirs;
    return true;
}

bool GameNode::loadOpponentGhost() {
    CRepPlayer* theirs = loadPvpGhost(m_pvp.getOppRepFile());
    if (!theirs) {
        leaveRace("the opponent's replay of this round cannot be loaded");
        return false;
    }
    // In this mode the opponent's run is held as m_pMyRepPlayer: the one ghost of the race.
    m_pMyRepPlayer = theirs;
    theirs->setColor(Color3B(120, 20, 0));
    m_strGameLevelMapKey = theirs->getRepObj().m_strMapKey;
    m_pvp.setOpponentTime(theirs->getRepObj().m_fFinishTime);
    const std::string& strCurMap = m_pvp.getPvpInfo().strMap;
    KASSERT(m_strGameLevelMapKey == strCurMap, "error~~~~ m_strGameLevelMapKey!=strCurMap - Json");
    return true;
}

void GameNode::showPvpResult(const PvpResult& result, enumPvpState mode, const PvpEntry& entry) {
    const PvpEntry& info = m_pvp.getPvpInfo();
    log("PvP result of match %d round %d: %s; %s %s, %s %s; wins %d:%d", info.nPvpId, m_pvp.resultRound(mode),
        result.strTitle.c_str(), result.strSelfName.c_str(),
        PvpResultPopWindow::timeText(result.fSelfTime).c_str(), result.strOtherName.c_str(),
        PvpResultPopWindow::timeText(result.fOtherTime).c_str(), result.nSelfWins, result.nOtherWins);
    PvpResultPopWindow* window = PvpResultPopWindow::node(result, mode, entry);
    // The title stays; a run that waits in the queue adds its line.
    if (mode != kPvpModeWatch && m_pvp.runQueued()) window->setQueuedRun(info.nPvpId, info.nRound);
    addChild(window, 10);
}

void GameNode::pvpAgainstRepOver(bool finished) {
    float t = m_pvp.sendRun(m_repObj, finished, m_fRaceTime);
    PvpEntry next;
    PvpResult r =
        m_pvp.againstResult(m_pvp.resultBase(m_strGameLevelMapKey, m_strCarKey), finished, t, &next);
    showPvpResult(r, kPvpModeAgainst, next);
}

void GameNode::pvpRecordRepOver(bool finished) {
    float t = m_pvp.sendRun(m_repObj, finished, m_fRaceTime);
    showPvpResult(m_pvp.recordResult(m_pvp.resultBase(m_strGameLevelMapKey, m_strCarKey), t), kPvpModeRecord,
                  m_pvp.getPvpInfo());
}

void GameNode::watchRepOver() {
    if (m_pHintLabel) m_pHintLabel->setVisible(false);
    showPvpResult(m_pvp.watchResult(m_pvp.resultBase(m_strGameLevelMapKey, m_strCarKey)), kPvpModeWatch,
                  m_pvp.getPvpInfo());
}
