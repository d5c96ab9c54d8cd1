#include <gtest/gtest.h>

#include <climits>

#include "engine/audio/AudioEngine.h"
#include "engine/base/UserDefault.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/ProgressTimer.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/RaceRules.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/GameOverPopWindow.h"
#include "game/scene/PlayUILayer.h"

using namespace racetest;
using kengine::Director;
using kengine::Vec2;

// --- arithmetic

TEST(RaceRulesArithmetic, CheckPointBonusIsSinglePrecisionAndNeverWraps) {
    struct Case {
        int n;
        int bonus;
    } cases[] = {
        {0, 0},        {1, 2000},      {2, 2600},        {3, 3379},
        {4, 4393},     {5, 5712},      {53, 1682997632},  // the last one an int holds
        {54, INT_MAX}, {200, INT_MAX}, {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RaceRules::checkPointBonus(c.n), c.bonus) << "checkpoint " << c.n;
}

TEST(RaceRulesArithmetic, DistancesCheckPointsAndTheNextMark) {
    EXPECT_EQ(RaceRules::roundedDistance(99.49f), 99);
    EXPECT_EQ(RaceRules::roundedDistance(99.5f), 100);
    EXPECT_EQ(RaceRules::roundedDistance(-3.2f), -2);  // truncation towards zero; the HUD shows max(cur, 0)

    struct Index {
        float metres;
        int checkPoint;
    } indices[] = {{0, 0}, {499.99f, 0}, {500, 1}, {1499, 2}, {1500, 3}, {-200, 0}};
    for (const Index& c : indices)
        EXPECT_EQ(RaceRules::checkPointIndex(c.metres * 48), c.checkPoint) << c.metres << " m";

    struct Next {
        float metres;
        int distance, best, next;
    } nexts[] = {
        {0, 0, 0, 500},         {-3, -3, 120, 500},       {499, 499, 0, 500},   {500, 500, 0, 1000},
        {120, 120, 1499, 1500}, {2100, 2100, 1499, 2500}, {10, 10, 1000, 1500},  // strictly greater than best
    };
    for (const Next& c : nexts)
        EXPECT_EQ(RaceRules::nextCheckPointMeter(c.metres * 48, c.distance, c.best), c.next)
            << c.metres << " m, best " << c.best;
}

TEST(RaceRulesArithmetic, RunCoinsAndProgress) {
    // 3 flips, 2 air bonuses, 40 picked-up coins, no checkpoint.
    EXPECT_EQ(RaceRules::runCoins(2, 3, 40, 0), 3140);
    EXPECT_EQ(RaceRules::trickCoins(2, 3), 3100);
    EXPECT_EQ(RaceRules::runCoins(INT_MAX / 100, INT_MAX / 100, INT_MAX, INT_MAX), INT_MAX);
    EXPECT_FLOAT_EQ(RaceRules::progressPercent(25, 200), 12.5f);
    EXPECT_FLOAT_EQ(RaceRules::progressPercent(25, 0), 0);  // a finish line at x = 0
    EXPECT_FLOAT_EQ(RaceRules::progressPercent(25, -5), 0);
}

// --- on a race scene with a save database

namespace {

// A stand-in car whose run totals the test sets; its pose is set by hand (it does not follow its body).
class ScoringCar : public FakeCar {
public:
    static ScoringCar* make(GameNode* game) {
        auto* c = new ScoringCar();
        c->autorelease();
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(6, 8);
        b2Body* body = game->getWorld()->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(1, 0.5f);
        body->CreateFixture(&box, 1.0f);
        c->initWithBody(body, game);
        c->m_nProperties = 0;
        game->addBodyNode(c, 0);
        game->setHero(c);
        return c;
    }
    int getTotalFlips() const override { return flips; }
    int getTotalAirBonuses() const override { return airBonuses; }
    float getGasPercentage() const override { return 100; }
    void driveTo(float metres) { setPosition(Vec2(metres * PTM_RATIO, getPositionY())); }

    int flips = 0, airBonuses = 0;
};

class RaceRulesTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        // The layouts, fonts and pictures of the HUD and the pop-ups, behind the test levels.
        kengine::FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), false);
        // A first start unlocks the catalogue's first normal map, "flat", with best 0.
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_save.file("data.db"), "rules-test"));
        ASSERT_TRUE(DBHandler::m_instance.isMapUnlocked("flat"));
    }
    void TearDown() override {
        DBHandler::m_instance.close();
        RaceTest::TearDown();
    }

    GameNode* race(ScoringCar** car, const std::string& map = "flat") {
        GameNode* g = startRace(map);
        *car = ScoringCar::make(g);
        g->setGameState(kGameStateRacing);
        return g;
    }

    static int coins() { return DBHandler::m_instance.getUserInfo()->nCoin; }
    static int savedBest(const std::string& map) {
        return DBHandler::m_instance.getMapsDB().at(map).nBestDistance;
    }
    static void setSavedBest(const std::string& map, int best) {
        MapInfo_DB row = DBHandler::m_instance.getMapsDB().at(map);
        row.nBestDistance = best;
        ASSERT_TRUE(DBHandler::m_instance.updateMap(row));
    }
    static GameOverPopWindow* popUp(GameNode* g) {
        for (kengine::Node* n : g->getChildren())
            if (auto* w = dynamic_cast<GameOverPopWindow*>(n)) return w;
        return nullptr;
    }

    testsupport::TempDir m_save;
};

}  // namespace

TEST_F(RaceRulesTest, CheckPointsArePaidOnceAndASecondRunStartsFromTheBest) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    EXPECT_EQ(g->getBestDistance(), 0);
    EXPECT_EQ(g->getCheckPointCount(), 0);
    int start = coins();
    struct Step {
        float metres;
        int total;  // checkpoint coins so far
    } steps[] = {{499, 0}, {500, 2000}, {800, 2000}, {1000, 4600}, {1499, 4600}, {1200, 4600}};
    for (const Step& s : steps) {
        car->driveTo(s.metres);
        g->updateGameData(1.0f / 60);
        EXPECT_EQ(g->getCheckPointCoins(), s.total) << s.metres << " m";
        EXPECT_EQ(coins(), start + s.total) << s.metres << " m";
    }
    EXPECT_EQ(g->getBestDistance(), 1499);
    EXPECT_EQ(g->getCheckPointCount(), 2);
    // Checkpoint coins are saved as they are paid.
    DBHandler fresh;
    ASSERT_TRUE(fresh.initWithFile(m_save.file("data.db"), "rules-test"));
    EXPECT_EQ(fresh.getUserInfo()->nCoin, start + 4600);
    fresh.close();

    car->driveTo(1499);
    g->gameOver(false);
    EXPECT_EQ(savedBest("flat"), 1499);

    // Second run: nothing until 1500 m, then the third checkpoint only.
    ScoringCar* second = nullptr;
    GameNode* g2 = race(&second);
    EXPECT_EQ(g2->getBestDistance(), 1499);
    EXPECT_EQ(g2->getCheckPointCount(), 2);
    int before = coins();
    second->driveTo(1499.9f);
    g2->updateGameData(1.0f / 60);
    EXPECT_EQ(coins(), before);
    second->driveTo(1500);
    g2->updateGameData(1.0f / 60);
    EXPECT_EQ(g2->getCheckPointCoins(), 3379);
    EXPECT_EQ(coins(), before + 3379);
}

TEST_F(RaceRulesTest, ARunInterruptedPastACheckPointIsSettledOnceAndNotPaidAgain) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    int start = coins();
    car->flips = 1;
    car->driveTo(960);
    g->updateGameData(1.0f / 60);
    g->AddCoin(25);
    car->driveTo(940);  // rolled back a little before the window closed
    g->setGameState(kGameStatePaused);
    ASSERT_TRUE(GameNode::settleRunningRace());
    EXPECT_EQ(GameNode::lastRaceSummary().state, "paused");
    EXPECT_EQ(GameNode::lastRaceSummary().coins_total, start + 2000 + 25 + 1000);
    // Settled once: neither a second settle nor a late gameOver pays anything more.
    EXPECT_FALSE(g->settleInterruptedRun());
    g->gameOver(false);
    EXPECT_EQ(popUp(g), nullptr);
    DBHandler fresh;
    ASSERT_TRUE(fresh.initWithFile(m_save.file("data.db"), "rules-test"));
    EXPECT_EQ(fresh.getUserInfo()->nCoin, start + 2000 + 25 + 1000);
    EXPECT_EQ(fresh.getMapsDB().at("flat").nBestDistance, 960);
    fresh.close();

    // The next run starts past checkpoint 1: driving to 960 m again pays nothing.
    ScoringCar* second = nullptr;
    GameNode* g2 = race(&second);
    EXPECT_EQ(g2->getCheckPointCount(), 1);
    int before = coins();
    second->driveTo(960);
    g2->updateGameData(1.0f / 60);
    EXPECT_EQ(coins(), before);

    // Nothing to settle for a run not started or already over.
    for (GameState state : {kGameStateReady, kGameStateOver}) {
        g2->setGameState(state);
        EXPECT_FALSE(g2->settleInterruptedRun()) << state;
    }
}

TEST_F(RaceRulesTest, PassingSeveralCheckPointsInOneFramePaysTheHighest) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    int start = coins();
    car->driveTo(1600);
    g->updateGameData(1.0f / 60);
    EXPECT_EQ(g->getCheckPointCoins(), 3379);
    EXPECT_EQ(coins(), start + 3379);
    EXPECT_EQ(g->getCheckPointCount(), 3);
}

TEST_F(RaceRulesTest, CoinTotalsStopAtTheLargestInt) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    DBHandler::m_instance.getUserInfo()->nCoin = INT_MAX - 10;
    g->AddCoin(500);
    EXPECT_EQ(coins(), INT_MAX);
    car->driveTo(500);
    g->updateGameData(1.0f / 60);
    EXPECT_EQ(coins(), INT_MAX);
    car->flips = 5;
    g->gameOver(false);
    EXPECT_EQ(coins(), INT_MAX);
}

TEST_F(RaceRulesTest, GameOverPaysTheTricksAndShowsTheRunsCoins) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    car->flips = 3;
    car->airBonuses = 2;
    car->driveTo(42.4f);
    int start = coins();
    for (int i = 0; i < 8; ++i) g->AddCoin(5);
    EXPECT_EQ(coins(), start + 40);  // in memory at once
    g->setGameOverReason("OUT OF FUEL");
    EXPECT_EQ(g->getGameOverCoins(), 3140);
    g->gameOver(false);

    EXPECT_EQ(coins(), start + 3140);
    DBHandler fresh;
    ASSERT_TRUE(fresh.initWithFile(m_save.file("data.db"), "rules-test"));
    EXPECT_EQ(fresh.getUserInfo()->nCoin, start + 3140);
    EXPECT_EQ(fresh.getMapsDB().at("flat").nBestDistance, 42);
    fresh.close();

    GameOverPopWindow* w = popUp(g);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getZOrder(), 1024);
    EXPECT_EQ(w->getParam().reason, "OUT OF FUEL");
    EXPECT_EQ(w->getParam().distance, 42);
    EXPECT_EQ(w->getParam().coins, 3140);
    EXPECT_EQ(w->getParam().airBonuses, 2);
    EXPECT_EQ(w->getParam().flips, 3);
}

TEST_F(RaceRulesTest, TheBestDistanceIsSavedOnlyWhenStrictlyGreater) {
    struct Case {
        float metres;
        int saved;
    } cases[] = {{99.4f, 100}, {100.2f, 100}, {100.5f, 101}, {250, 250}};
    for (const Case& c : cases) {
        setSavedBest("flat", 100);
        ScoringCar* car = nullptr;
        GameNode* g = race(&car);
        car->driveTo(c.metres);
        g->gameOver(false);
        EXPECT_EQ(savedBest("flat"), c.saved) << c.metres << " m";
    }
}

TEST_F(RaceRulesTest, AMapWithoutASaveRowStartsFromZeroAndGetsNoRow) {
    // The PvP map raced as a single-player run (what a restart inside a PvP race would give).
    ScoringCar* car = nullptr;
    GameNode* g = race(&car, "arena");
    EXPECT_EQ(g->getBestDistance(), 0);
    EXPECT_EQ(g->getCheckPointCount(), 0);
    car->driveTo(30);
    g->gameOver(false);
    EXPECT_FALSE(DBHandler::m_instance.isMapUnlocked("arena"));
    EXPECT_NE(popUp(g), nullptr);
}

TEST_F(RaceRulesTest, AMissingRowOfANormalMapIsReported) {
    testsupport::LogCapture logs;
    GameNode* g = startRace("nohero");  // a normal map of the catalogue that has no save row
    g->initBestDistance("nohero");
    EXPECT_TRUE(logs.contains("Assert failed: GameNode::gameOver -- curMapInfoIt == pMapsDB->end()"));
    EXPECT_EQ(g->getBestDistance(), 0);
    EXPECT_EQ(g->getCheckPointCount(), 0);
}

TEST_F(RaceRulesTest, EndConditionsAndThePvpRevive) {
    struct Case {
        bool pvp;
        void (GameNode::*event)();
        GameState state;
        const char* reason;
        int revives;
    } cases[] = {
        {false, &GameNode::carDie, kGameStateEnding, "DRIVER DOWN", 0},
        {false, &GameNode::carOutOfGas, kGameStateEnding, "OUT OF FUEL", 0},
        {false, &GameNode::CliffSensorNodeTouchedByHero, kGameStateEnding, "", 0},
        {true, &GameNode::carDie, kGameStateRacing, "", 1},
        {true, &GameNode::carOutOfGas, kGameStateEnding, "OUT OF FUEL", 0},
    };
    for (const Case& c : cases) {
        ScoringCar* car = nullptr;
        GameNode* g = race(&car);
        g->setPvp(c.pvp);
        (g->*c.event)();
        EXPECT_EQ(g->getGameState(), c.state);
        EXPECT_EQ(g->getGameOverReason(), c.reason);
        EXPECT_EQ(car->revives, c.revives);
        EXPECT_FALSE(g->isReachEnd());
    }
}

TEST_F(RaceRulesTest, TheFuelGaugeShowsAFullTankBeforeTheFirstTouch) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    g->setGameState(kGameStateReady);
    Director::getInstance()->mainLoop(1.0f / 60);
    ASSERT_NE(g->getPlayUILayer(), nullptr);
    kengine::ProgressTimer* gauge = g->getPlayUILayer()->getGasProgress();
    ASSERT_NE(gauge, nullptr);
    EXPECT_FLOAT_EQ(gauge->getPercentage(), 100);
    ASSERT_NE(gauge->getSprite(), nullptr);
    EXPECT_EQ(gauge->getSprite()->getColor().g, 255);  // green, not the red of an empty tank
    EXPECT_EQ(gauge->getSprite()->getColor().r, 0);
}

// A keyboard player's first race names the keys over the pedals, until six seconds of racing; later races,
// a touch screen and the setting turned off show nothing.
TEST_F(RaceRulesTest, TheFirstRaceOnAKeyboardNamesTheKeysOverThePedalsOnce) {
    kengine::UserDefault& settings = kengine::UserDefault::getInstance();
    const bool savedSetting = settings.getBoolForKey(kKeyKeyHintOn, true);
    PlatFormUtil::setHasKeyboard(true);
    GameNode::s_bKeyHintShown = false;
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    PlayUILayer* hud = g->getPlayUILayer();
    ASSERT_NE(hud, nullptr);
    kengine::Node* hint = hud->getKeyHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->getName(), "keyHint");
    EXPECT_TRUE(hint->isVisible());
    // Each pedal's text stands over that pedal: above its top, overlapping it across.
    auto spanOf = [](kengine::Node* n) {
        kengine::Size cs = n->getContentSize();
        return std::make_pair(n->convertToWorldSpace(Vec2(0, 0)),
                              n->convertToWorldSpace(Vec2(cs.width, cs.height)));
    };
    std::vector<std::string> texts;
    for (kengine::Node* child : hint->getChildren()) {
        auto* label = dynamic_cast<kengine::LabelTTF*>(child);
        ASSERT_NE(label, nullptr);
        texts.push_back(label->getString());
        kengine::Sprite* pedal = label->getString() == PlayUILayer::kBrakeKeys         ? hud->getBrake()
                                 : label->getString() == PlayUILayer::kAcceleratorKeys ? hud->getAccelerator()
                                                                                       : nullptr;
        if (!pedal) continue;
        auto [l0, l1] = spanOf(label);
        auto [p0, p1] = spanOf(pedal);
        EXPECT_GE(l0.y, p1.y) << label->getString();
        EXPECT_LT(l0.x, p1.x) << label->getString();
        EXPECT_GT(l1.x, p0.x) << label->getString();
        EXPECT_GE(l0.x, 0.0f);
        EXPECT_LE(l1.x, Director::getInstance()->getVisibleSize().width);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{PlayUILayer::kBrakeKeys, PlayUILayer::kAcceleratorKeys,
                                               "P: pause     Esc: back"}));
    for (int i = 0; i < 60 * 5; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_TRUE(hint->isVisible());
    for (int i = 0; i < 60 * 2; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_FALSE(hint->isVisible());

    ScoringCar* again = nullptr;
    EXPECT_EQ(race(&again)->getPlayUILayer()->getKeyHint(), nullptr);  // once a session
    GameNode::s_bKeyHintShown = false;
    settings.setBoolForKey(kKeyKeyHintOn, false);
    EXPECT_EQ(race(&again)->getPlayUILayer()->getKeyHint(), nullptr);  // turned off
    settings.setBoolForKey(kKeyKeyHintOn, true);
    PlatFormUtil::setHasKeyboard(false);
    EXPECT_EQ(race(&again)->getPlayUILayer()->getKeyHint(), nullptr);  // a touch screen
    settings.setBoolForKey(kKeyKeyHintOn, savedSetting);
    GameNode::s_bKeyHintShown = false;
}

TEST_F(RaceRulesTest, ACliffEndsTheRunWithAnEmptyTitleHalfASecondLater) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    g->CliffSensorNodeTouchedByHero();
    for (int i = 0; i < 29; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_EQ(popUp(g), nullptr);
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    for (int i = 0; i < 3; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    GameOverPopWindow* w = popUp(g);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->getLabelTitle(), nullptr);
    EXPECT_EQ(w->getLabelTitle()->getString(), "");
}

TEST_F(RaceRulesTest, RequestedSoundsPlayOnceAndTheCoinLabelFollows) {
    kengine::AudioEngine& audio = kengine::AudioEngine::getInstance();
    ASSERT_TRUE(audio.init());
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    audio.clearRequests();
    g->AddCoin(25);
    g->AddCoin(5);
    g->AddGas(10);
    g->treeCracked();
    g->flagCracked();
    g->updateGameData(1.0f / 60);
    g->updateGameData(1.0f / 60);
    using Kind = kengine::AudioRequest::Kind;
    for (const char* sound : {kSfxUseCoin, kSfxDrinkPower, kSfxTreeCrack, kSfxFlagCrack})
        EXPECT_EQ(audio.countRequests(Kind::PlayEffect, sound), 1u) << sound;
    EXPECT_FALSE(g->isCoinPicked() || g->isGasPicked() || g->isTreeCrack() || g->isFlagCrack());
    ASSERT_NE(g->getPlayUILayer(), nullptr);
    EXPECT_EQ(g->getPlayUILayer()->getCoinLabel()->getString(), std::to_string(coins()));
    audio.end();
}

TEST_F(RaceRulesTest, TheHudFollowsTheRun) {
    ScoringCar* car = nullptr;
    GameNode* g = race(&car);
    PlayUILayer* hud = g->getPlayUILayer();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->getParent(), g);
    EXPECT_EQ(hud->getZOrder(), 10);
    EXPECT_EQ(hud->getCoinLabel()->getString(), std::to_string(coins()));
    car->driveTo(520.2f);
    g->updateGameData(1.0f / 60);
    EXPECT_EQ(hud->getDistanceInfoLabel()->getString(), "520m/1000m (best: 520m)");
    EXPECT_EQ(hud->getBonusLabel(PlayUILayer::kBonusCheckPoint)->getString(), "Level bonus: +2000 coins");
    EXPECT_TRUE(hud->getBonusLabel(PlayUILayer::kBonusCheckPoint)->isVisible());
    g->showMidAirBonusInfo(100);
    g->showFlipBonusInfo(2000);
    EXPECT_EQ(hud->getBonusLabel(PlayUILayer::kBonusMidAir)->getString(), "AIR TIME\n+100");
    EXPECT_EQ(hud->getBonusLabel(PlayUILayer::kBonusRotation)->getString(), "FLIP\n+2000");
}

TEST_F(RaceRulesTest, ThePvpBarFollowsTheCarInRecordMode) {
    Json::Value entry;
    Json::Reader().parse(R"({"pvpId":7,"round":0,"turn":true,"rs":true,"c_id":9,"map_0":"arena"})", entry);
    GameNode* g = startRace("arena", entry);
    ASSERT_FALSE(g->isLeavingRace());
    ScoringCar* car = ScoringCar::make(g);
    g->setGameState(kGameStateRacing);
    g->setLevelEnd(80, g->getLevelEndY());
    car->driveTo(20);
    g->updateGameData(1.0f / 60);
    PlayUILayer* hud = g->getPlayUILayer();
    ASSERT_NE(hud, nullptr);
    float width = hud->getChallengeIndicator()->getContentSize().width;
    EXPECT_FLOAT_EQ(hud->getFlag()->getPositionX(), width / 4);
    EXPECT_FALSE(hud->getGhostFlag()->isVisible());
    EXPECT_FALSE(hud->getPauseBtn()->isVisible());
    EXPECT_TRUE(hud->getChallengeIndicator()->isVisible());
    EXPECT_FALSE(hud->getDistanceInfoLabel()->isVisible());
    EXPECT_FALSE(hud->getDistanceIcon()->isVisible());
    // A PvP map pays no checkpoints.
    car->driveTo(600);
    g->updateGameData(1.0f / 60);
    EXPECT_EQ(g->getCheckPointCoins(), 0);
}
