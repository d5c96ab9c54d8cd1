// GameNode's replays: the record of the run being driven, the own-best ghost of a single-player map,
// the ghosts' steps, and the replay viewer (--replay) with its timedemo end.
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/bodynode/RaceCar.h"
#include "game/data/MapInfo.h"
#include "game/levelsvg/GameNode.h"
#include "game/net/SharedLevels.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/PlayUILayer.h"

using namespace kengine;

void GameNode::initReplays() {
    if (m_bReplayViewer) {
        m_pMyRepPlayer = new CRepPlayer(m_viewedRep, m_pGameLayer);
        m_pMyRepPlayer->setColor(Color3B(20, 120, 0));
        m_pMyRepPlayer->setMyRepFlag(true);
        m_pWatchedRepPlayer = m_pMyRepPlayer;
        // Nothing to tap: the run plays as soon as the scene is up.
        m_eGameState = kGameStateRacing;
        if (m_pPlayUILayer) m_pPlayUILayer->HidePauseBtn();
        return;
    }
    if (!m_pvp.isWatchMode() && m_pHero) {
        // A run on a player's own level names no catalogue map, so no viewer puts it on one.
        m_repObj.m_strMapKey =
            isSharedLevel() ? SharedLevels::mapName(m_strSharedLevelId)
            : m_bCustomLevel
                ? "custom:" + m_strCustomLevelPath.substr(m_strCustomLevelPath.find_last_of('/') + 1)
                : m_strGameLevelMapKey;
        m_repObj.m_vecCarComponents.push_back({m_strCarKey, m_pHero->getComponentNames()});
    }
    if (!m_pvp.isPvp() && !m_bCustomLevel) {
        auto* ghost = new CRepPlayer(bestGhostFileName(m_strGameLevelMapKey), m_pGameLayer);
        if (ghost->isLoaded() && ghost->getRepObj().m_strMapKey == m_strGameLevelMapKey) {
            ghost->setColor(Color3B(20, 120, 0));
            m_pMyRepPlayer = ghost;
        } else {
            delete ghost;
        }
    }
    if (isSharedLevel()) initSharedGhosts();
    if (m_pOppRepPlayer) m_pOppRepPlayer->setColor(Color3B(120, 20, 0));
}

void GameNode::takeReplaySample(float stamp) {
    if (!m_pHero || m_pvp.isWatchMode()) return;
    CARGAME::REP_POS_SEQUENCE sample;
    sample.fTime = stamp;
    m_pHero->samplingPosAngleInfo(sample);
    m_repObj.addSample(sample);
}

void GameNode::updateGhosts(float stamp) {
    if (m_pMyRepPlayer) m_pMyRepPlayer->updateRepFrame(stamp);
    if (m_pOppRepPlayer) m_pOppRepPlayer->updateRepFrame(stamp);
}

void GameNode::updateReplayViewer() {
    // The ghost stands on its last sample for a moment, then the clock stops (and a timedemo ends).
    if (m_eGameState == kGameStateRacing && m_fRaceTime > m_pvp.getWatchEndTime() + kReplayEndPause) {
        m_eGameState = kGameStateOver;
        if (m_bTimedemo) Director::getInstance()->end();
    }
}

void GameNode::saveBestGhost(bool beatBest) {
    if (!beatBest || m_pvp.isPvp() || m_bCustomLevel ||
        !UserDefault::getInstance().getBoolForKey(kKeySaveBestGhost, true))
        return;
    if (m_repObj.write(bestGhostFileName(m_strGameLevelMapKey)))
        log("GameNode: the run is the new best on %s; kept as its ghost", m_strGameLevelMapKey.c_str());
}
