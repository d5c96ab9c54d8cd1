#include "game/levelsvg/RaceRules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/base/Log.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/RaceCar.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/GameOverPopWindow.h"
#include "game/scene/PlayUILayer.h"
#include "game/util/WorldScale.h"

using kengine::Vec2;

namespace {

int32_t clampToInt(int64_t v) {
    if (v < 0) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

const MapInfo_DB* savedMap(const std::string& key) {
    const auto& maps = DBHandler::m_instance.getMapsDB();
    auto it = maps.find(key);
    return it == maps.end() ? nullptr : &it->second;
}

}  // namespace

// --- arithmetic

int RaceRules::roundedDistance(float metres) {
    // Saturates: an int conversion of NaN or of a float beyond int range is undefined.
    if (std::isnan(metres)) return 0;
    return static_cast<int>(std::clamp(metres + 0.5f, -2e9f, 2e9f));
}

int RaceRules::checkPointIndex(float carX) {
    float metres = carX / PTM_RATIO;
    // NaN reaches no checkpoint (it once paid the top bonus); behind the start there is none either.
    if (!(metres > 0)) return 0;
    if (!(metres < float(INT_MAX))) return INT_MAX / kCheckPointMeters;
    return static_cast<int>(metres) / kCheckPointMeters;
}

int RaceRules::checkPointBonus(int n) {
    if (n < 1) return 0;
    // Single precision on purpose: 1.3f lies just below 1.3, which is where 3379 and 4393 come from.
    float bonus = 2000.0f * std::pow(1.3f, static_cast<float>(n - 1));
    if (!(double(bonus) < double(INT32_MAX))) return INT32_MAX;
    return static_cast<int>(bonus);
}

int RaceRules::nextCheckPointMeter(float carX, int distance, int best) {
    double reach = std::max(double(carX) / double(PTM_RATIO), double(std::max(distance, best)));
    double next = (std::floor(reach / kCheckPointMeters) + 1) * kCheckPointMeters;
    return next > INT32_MAX ? INT32_MAX : static_cast<int>(next);
}

int RaceRules::trickCoins(int airBonuses, int flips) {
    return clampToInt(int64_t(airBonuses) * kCoinsPerAirBonus + int64_t(flips) * kCoinsPerFlip);
}

int RaceRules::runCoins(int airBonuses, int flips, int coinsCollected, int checkPointCoins) {
    return clampToInt(int64_t(trickCoins(airBonuses, flips)) + coinsCollected + checkPointCoins);
}

float RaceRules::progressPercent(float x, float levelLength) {
    if (!(levelLength > 0)) return 0;
    return x / levelLength * 100.0f;
}

// --- on a race scene

void RaceRules::initBestDistance(GameNode& game, const std::string& mapKey) {
    game.m_nBestDistance = 0;
    game.m_nCheckPointCount = 0;
    // A player's own level starts from nothing: the catalogue map it borrows its rules from keeps its row.
    if (game.isCustomLevel()) return;
    if (MapInfoLoader::m_instance.getMapType(mapKey) != MAPTYPE_NORMAL) return;
    const MapInfo_DB* row = savedMap(mapKey);
    if (!row) {
        // Nothing to start from: the run counts from 0 and gameOver will not make a row for it.
        KASSERT(false, "GameNode::gameOver -- curMapInfoIt == pMapsDB->end()");
        return;
    }
    game.m_nBestDistance = std::max(row->nBestDistance, 0);
    game.m_nCheckPointCount = game.m_nBestDistance / kCheckPointMeters;
}

void RaceRules::updateCheckPointBonus(GameNode& game, const Vec2& carPosition) {
    int n = checkPointIndex(carPosition.x);
    if (n <= game.m_nCheckPointCount) return;
    // Several checkpoints in one frame pay only the highest.
    int bonus = checkPointBonus(n);
    game.m_nCheckPointCoins = DBHandler::addClamped(game.m_nCheckPointCoins, bonus);
    game.m_nCheckPointCount = n;
    if (!game.isCustomLevel()) {
        UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
        user->nCoin = DBHandler::addClamped(user->nCoin, bonus);
        DBHandler::m_instance.updateUser(user);
    }
    if (game.m_pPlayUILayer) {
        game.m_pPlayUILayer->showCheckPointBonusInfo(bonus);
        game.m_pPlayUILayer->setCoinCount(shownCoinTotal(game));
    }
}

int RaceRules::getNextCheckPointMeter(GameNode& game, const Vec2& carPosition) {
    int d = game.m_pHero ? roundedDistance(game.m_pHero->getRacingDistance()) : 0;
    return nextCheckPointMeter(carPosition.x, d, game.m_nBestDistance);
}

int RaceRules::getGameOverCoins(const GameNode& game) {
    int air = game.m_pHero ? game.m_pHero->getTotalAirBonuses() : 0;
    int flips = game.m_pHero ? game.m_pHero->getTotalFlips() : 0;
    return runCoins(air, flips, game.m_nCoinsCollected, game.m_nCheckPointCoins);
}

void RaceRules::addGas(GameNode& game, int n) {
    game.m_bGasPicked = true;
    auto* car = dynamic_cast<HeroCar*>(game.m_pHero);
    if (!car) return;
    car->addGas(static_cast<float>(n));
    if (game.m_eGameState == kGameStateEnding && !game.m_bReachEnd &&
        game.m_strGameOverReason == kOutOfFuel && car->getGas() > 0) {
        game.m_eGameState = kGameStateRacing;
        game.m_strGameOverReason.clear();
        game.m_fGameOverDelay = 0;
    }
}

void RaceRules::updateGameData(GameNode& game, float dt) {
    PlayUILayer* hud = game.m_pPlayUILayer;
    if (hud) hud->updateBonusInfoLabel(dt);
    RaceCar* car = game.m_pHero;
    // A car that has left the numbers earns nothing; the scene ends such a run unpaid.
    if (car && !car->hasFinitePose()) return;
    if (game.isReplayViewer()) {
        showViewedGhost(game);
    } else if (car && game.m_eMapType == MAPTYPE_NORMAL) {
        int d = roundedDistance(car->getRacingDistance());
        game.m_nBestDistance = std::max(game.m_nBestDistance, d);
        // Once the run is settled nothing more is paid: the pop-up already shows what it earned.
        if (game.m_eGameState != kGameStateOver) updateCheckPointBonus(game, car->getPosition());
        if (hud)
            hud->setCurDistanceInfo(d, getNextCheckPointMeter(game, car->getPosition()),
                                    game.m_nBestDistance);
    } else if (car && hud && game.m_eMapType == MAPTYPE_PVP) {
        float length = game.m_fLevelLength;
        switch (game.getPvpMode()) {
            case kPvpModeWatch:
                if (game.m_pMyRepPlayer)
                    hud->setLevelPercentage(progressPercent(game.m_pMyRepPlayer->getProgress(), length));
                if (game.m_pOppRepPlayer) {
                    hud->setGhostPercentage(progressPercent(game.m_pOppRepPlayer->getProgress(), length));
                    hud->setGhostRecordEnded(game.m_pOppRepPlayer->isRecordEnded());
                }
                hud->setGhostFlagVisible(game.m_pOppRepPlayer != nullptr);
                break;
            case kPvpModeAgainst:
                hud->setLevelPercentage(progressPercent(car->getRacingDistance(), length));
                // In this mode the one ghost, the opponent's run, is m_pMyRepPlayer.
                if (game.m_pMyRepPlayer) {
                    hud->setGhostPercentage(progressPercent(game.m_pMyRepPlayer->getProgress(), length));
                    hud->setGhostRecordEnded(game.m_pMyRepPlayer->isRecordEnded());
                }
                hud->setGhostFlagVisible(true);
                break;
            case kPvpModeRecord:
                hud->setLevelPercentage(progressPercent(car->getRacingDistance(), length));
                hud->setGhostFlagVisible(false);
                break;
            case kPvpModeNone:
                break;
        }
    }
    playRequestedSounds(game);
}

void RaceRules::showViewedGhost(GameNode& game) {
    PlayUILayer* hud = game.m_pPlayUILayer;
    CRepPlayer* ghost = game.m_pWatchedRepPlayer;
    if (!hud || !ghost) return;
    float metres = std::max(0.0f, ghost->getProgress());
    if (game.m_eMapType == MAPTYPE_NORMAL) {
        int d = roundedDistance(metres);
        hud->setCurDistanceInfo(d, nextCheckPointMeter(ghost->getCarPosition().x, d, game.m_nBestDistance),
                                game.m_nBestDistance);
    } else {
        hud->setLevelPercentage(progressPercent(metres, game.m_fLevelLength));
        hud->setGhostFlagVisible(false);
    }
}

bool RaceRules::beatsSavedBest(GameNode& game) {
    if (game.isCustomLevel()) return false;
    const MapInfo_DB* row = savedMap(game.m_strGameLevelMapKey);
    return row && game.m_pHero && roundedDistance(game.m_pHero->getRacingDistance()) > row->nBestDistance;
}

void RaceRules::playRequestedSounds(GameNode& game) {
    AudioHelper& audio = AudioHelper::m_instance;
    if (game.m_bTreeCrack) {
        audio.playSoundEffect(kSfxTreeCrack, false);
        game.m_bTreeCrack = false;
    }
    if (game.m_bFlagCrack) {
        audio.playSoundEffect(kSfxFlagCrack, false);
        game.m_bFlagCrack = false;
    }
    if (game.m_bCoinPicked) {
        audio.playSoundEffect(kSfxUseCoin, false);
        if (game.m_pPlayUILayer) game.m_pPlayUILayer->setCoinCount(shownCoinTotal(game));
        game.m_bCoinPicked = false;
    }
    if (game.m_bGasPicked) {
        audio.playSoundEffect(kSfxDrinkPower, false);
        game.m_bGasPicked = false;
    }
}

// --- settling a run

int RaceRules::shownCoinTotal(const GameNode& game) {
    int saved = DBHandler::m_instance.getUserInfo()->nCoin;
    if (!game.isCustomLevel()) return saved;
    return DBHandler::addClamped(saved,
                                 DBHandler::addClamped(game.m_nCoinsCollected, game.m_nCheckPointCoins));
}

bool RaceRules::payRun(GameNode& game) {
    if (game.isCustomLevel()) return true;
    int air = game.m_pHero ? game.m_pHero->getTotalAirBonuses() : 0;
    int flips = game.m_pHero ? game.m_pHero->getTotalFlips() : 0;
    UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
    user->nCoin = DBHandler::addClamped(user->nCoin, trickCoins(air, flips));
    return DBHandler::m_instance.updateUser(user);
}

bool RaceRules::saveBestDistance(GameNode& game, int distance) {
    if (game.isCustomLevel()) return true;
    const MapInfo_DB* row = savedMap(game.m_strGameLevelMapKey);
    if (!row) {
        kengine::log("RaceRules: the map '%s' has no save row; its best distance is not saved",
                     game.m_strGameLevelMapKey.c_str());
        return true;
    }
    if (distance <= row->nBestDistance) return true;
    MapInfo_DB updated = *row;
    updated.nBestDistance = distance;
    return DBHandler::m_instance.updateMap(updated);
}

bool RaceRules::settleInterruptedRun(GameNode& game) {
    if (game.m_bRunSettled || !game.m_pHero || game.isCustomLevel() || game.isReplayViewer() ||
        game.isWatchMode() || game.isRunAbandoned() || !game.m_pHero->hasFinitePose())
        return false;
    GameState state = game.m_eGameState;
    if (state != kGameStateRacing && state != kGameStatePaused && state != kGameStateEnding) return false;
    game.m_bRunSettled = true;
    DBHandler& db = DBHandler::m_instance;
    bool inTransaction = db.beginTransaction();
    bool ok = payRun(game);
    // The run's best, not where the car stands: a car rolled back below a checkpoint it passed must not
    // be paid it again on the next run.
    if (ok && !game.isPvp() && game.m_eMapType == MAPTYPE_NORMAL) {
        ok = saveBestDistance(
            game, std::max(game.m_nBestDistance, roundedDistance(game.m_pHero->getRacingDistance())));
    }
    if (inTransaction) {
        if (ok)
            ok = db.commitTransaction();
        else
            db.rollbackTransaction();
    }
    kengine::log("RaceRules: the run on '%s' was settled at %d m as the program ended%s",
                 game.m_strGameLevelMapKey.c_str(), game.m_nBestDistance, ok ? "" : " (the save failed)");
    return true;
}

GameOverParam RaceRules::makeGameOverParam(GameNode& game) {
    GameOverParam p;
    p.reason = game.m_strGameOverReason;
    p.distance = game.m_pHero ? roundedDistance(game.m_pHero->getRacingDistance()) : 0;
    p.coins = getGameOverCoins(game);
    p.airBonuses = game.m_pHero ? game.m_pHero->getTotalAirBonuses() : 0;
    p.flips = game.m_pHero ? game.m_pHero->getTotalFlips() : 0;
    return p;
}

GameOverParam RaceRules::endSinglePlayerRun(GameNode& game) {
    AudioHelper::m_instance.stopBackgroundMusic();
    AudioHelper::m_instance.playBackgroundMusic(kMusicMainInterface);
    GameOverParam param = makeGameOverParam(game);
    if (game.isCustomLevel())
        param.notSaved = true;
    else
        saveBestDistance(game, param.distance);
    game.addChild(GameOverPopWindow::node(&game, param), 1024);
    return param;
}
