/*
 * Runs race scenes frame by frame with fake cars and probe nodes, and checks how the scene builds
 * its level, steps the physics, ends a run and chooses its PvP mode. Tests that need exact timing
 * call update directly; those that need a scene change run the director's main loop, because a
 * replacement scene only takes over there. World steps are not counted by the scene, so a freely
 * falling body is added and its speed is turned back into a step count. A run moves from ready
 * through racing and ending to over, and several tests set the state by hand to enter at one of
 * these points. The director, the back button handler and the player database are shared objects,
 * so checks on coins compare with a value read beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/scene/Director.h"
#include "engine/ui/LabelTTF.h"
#include "game/bodynode/BodyNode.h"
#include "game/database/DBHandler.h"
#include "game/debug/PhysicsDebugNode.h"
#include "game/levelgeom/SVGParser.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/scene/ChooseMapLayer.h"

using namespace racetest;
using kengine::Director;
using kengine::Vec2;

namespace {

// A dynamic body that touches nothing falls freely, so its speed counts the world steps.
b2Body* freeFaller(b2World* world) {
    // Create the body after the race has started and before the frames to be counted: the speed
    // only covers steps made while the body exists.
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(0, 100);
    b2Body* b = world->CreateBody(&def);
    b2CircleShape dot;
    dot.m_radius = 0.1f;
    b2FixtureDef fd;
    fd.shape = &dot;
    fd.density = 1;
    // A mask of zero matches no category, so no contact can slow the body and spoil the count.
    fd.filter.maskBits = 0;
    b->CreateFixture(&fd);
    return b;
}

int stepsSeen(b2Body* faller, float gravity) {
    return int(std::lround(faller->GetLinearVelocity().y / (gravity * GameNode::kStepTime)));
}

}  // namespace

using GameNodeTest = RaceTest;

TEST_F(GameNodeTest, BuildsTheLevelAndStartsReady) {
    GameNode* g = startRace();
    ASSERT_NE(g->getWorld(), nullptr);
    EXPECT_FALSE(g->isLeavingRace());
    EXPECT_EQ(g->getGameState(), kGameStateReady);
    EXPECT_EQ(g->getGameLevelMapKey(), "flat");
    // Sizes are in points, 48 to the metre, so this level is 100 m long and 20 m high.
    EXPECT_EQ(g->getLevelSize(), kengine::Size(4800, 960));
    EXPECT_NE(g->getHeroStartBody(), nullptr);
    // The start shape became the car, switched on as the driven one.
    auto* car = dynamic_cast<FakeCar*>(g->getHero());
    // Stop here if the cast fails, since the following checks dereference the car.
    ASSERT_NE(car, nullptr);
    // The car takes over the body of the start shape instead of making a second one, which is also
    // why the body count below has no extra entry.
    EXPECT_EQ(car->getBody(), g->getHeroStartBody());
    EXPECT_TRUE(car->active);
    EXPECT_EQ(car->getParent(), g->getGameLayer());
    EXPECT_EQ(g->getTerrainPoints().size(), 8u);  // one curve of 8 points
    EXPECT_EQ(g->getMapType(), MAPTYPE_NORMAL);
    EXPECT_FLOAT_EQ(g->getWorld()->GetGravity().y, -12.0f);
    // Ground body, line, terrain, start box and crate.
    EXPECT_EQ(g->getWorld()->GetBodyCount(), 5);
    EXPECT_FALSE(g->getDebugDrawNode()->isEnabled());
    EXPECT_EQ(g->getZOrder(), 0);
    EXPECT_EQ(g->getGameLayer()->getZOrder(), 1);
}

TEST_F(GameNodeTest, TheMapTypeChoosesTheFolderAndGravityScales) {
    GameNode* g = startRace();
    EXPECT_EQ(g->getMapPath("flat"), "maps/endless/flat.svg");
    EXPECT_EQ(g->getMapPath("arena"), "maps/pvp/arena.svg");
    // Asking for a path also stores the map's type in the scene. The race began on a normal map,
    // so the PvP type seen here was left by the lookup of "arena" just before; swapping the two
    // lookups would change the result.
    EXPECT_EQ(g->getMapType(), MAPTYPE_PVP);
    EXPECT_EQ(g->getTheme(), "scene/country");
}

TEST_F(GameNodeTest, WithoutACarTheLoopIdles) {
    // Must be set before the race is started, since the car is made while the level is being
    // built.
    m_makeCar = false;
    GameNode* g = startRace();
    EXPECT_EQ(g->getHero(), nullptr);
    b2Body* faller = freeFaller(g->getWorld());
    for (int i = 0; i < 10; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    // Ten frames would have brought the body to about -2 m/s if the world had stepped. Zero shows
    // that without a car neither the physics nor, below, the clock moves.
    EXPECT_FLOAT_EQ(faller->GetLinearVelocity().y, 0.0f);
    EXPECT_EQ(g->getGameState(), kGameStateReady);
    EXPECT_FLOAT_EQ(g->getRaceTime(), 0);
}

// The accumulator, the step and the comparison are all single precision.
TEST_F(GameNodeTest, FixedStepsFromTheAccumulator) {
    // Each row gives the frame lengths, the steps they must cause in total and the time left for
    // the next frame. For 0.05 then 0.001: two steps leave 0.0166666, the second frame raises that
    // to 0.0176666, a third step fits, and 0.001 remains.
    struct Case {
        std::vector<float> frames;
        int steps;
        float left;
    } cases[] = {
        {{0.04f}, 2, 0.04f - 2 * (1.0f / 60)},
        {{0.05f}, 2, 0.0166666f},  // just under one step: three would
                                   // take more than 0.05
        {{0.05f, 0.0f}, 2, 0.0166666f},
        {{0.05f, 0.001f}, 3, 0.001f},
        {{0.01f}, 0, 0.01f},
        {{0.01f, 0.01f}, 1, 0.02f - 1.0f / 60},
        {{1.0f / 60}, 1, 0.0f},
    };
    for (const Case& c : cases) {
        FakeCar* car = nullptr;
        GameNode* g = startRaceWithCar(&car);
        // A fresh race and a fresh body for every row, so neither leftover time nor speed carries
        // over from the row before.
        b2Body* faller = freeFaller(g->getWorld());
        for (float dt : c.frames) g->update(dt);
        EXPECT_EQ(stepsSeen(faller, -12.0f), c.steps) << c.frames.size() << " frames, first " << c.frames[0];
        EXPECT_NEAR(g->getStepAccumulator(), c.left, 2e-6f) << c.frames[0];
        // A remainder of a full step or more would mean that the loop stopped too early.
        EXPECT_LT(g->getStepAccumulator(), GameNode::kStepTime);
        // The car is updated once per frame, not once per step: a 0.05 s frame makes two steps but
        // one update, and a 0.01 s frame makes no step and still one update.
        EXPECT_EQ(car->updates, int(c.frames.size()));
    }
    // The 0.05 s frame is the one where a double-precision loop would differ: check the arithmetic itself.
    float acc = 0.05f;
    // Subtract step by step in float, as the loop does; a single multiplication or a double would
    // round differently and could hide the case.
    acc -= 1.0f / 60;
    acc -= 1.0f / 60;
    EXPECT_LT(acc, 1.0f / 60);
}

TEST_F(GameNodeTest, BeforeTheFirstTouchTheWorldStepsButTheClockStands) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    EXPECT_TRUE(car->active);
    b2Body* faller = freeFaller(g->getWorld());
    for (int i = 0; i < 30; ++i) g->update(1.0f / 60);
    // The lower bound of 25 for 30 frames only has to show that the world is running; exact counts
    // are checked in the accumulator test.
    EXPECT_GT(stepsSeen(faller, -12.0f), 25);
    EXPECT_FLOAT_EQ(g->getRaceTime(), 0);
    EXPECT_EQ(g->getGameState(), kGameStateReady);
    EXPECT_GE(car->motorStops, 30);  // no engine sound outside racing
    // The start box fell onto the ground line (5 m up) and the car node follows its body.
    EXPECT_NEAR(g->getHeroStartBody()->GetPosition().y, 6.0f, 0.1f);
    // The node's position is the body's in metres times 48, so the box resting near 6 m puts the
    // car at about 288 points.
    EXPECT_NEAR(car->getPositionY(), g->getHeroStartBody()->GetPosition().y * 48, 0.5f);

    auto t = touchAt(568, 320);
    g->ccTouchBegan(t.get());
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    // The touch itself adds no time. The next frame is counted whole, although it is far longer
    // than one physics step.
    g->update(0.5f);
    EXPECT_FLOAT_EQ(g->getRaceTime(), 0.5f);
}

// Removal has two stages: bodies are first queued, then destroyed together. This matters because
// Box2D does not allow a body to be destroyed while the world is stepping, for instance from a
// contact callback. Two contacts in one step can queue the same body, and destroying it a second
// time would touch freed memory.
TEST_F(GameNodeTest, TheSameBodyQueuedTwiceIsDestroyedOnce) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* body = g->getWorld()->CreateBody(&def);
    ProbeNode* node = ProbeNode::make(body, g);
    int before = g->getWorld()->GetBodyCount();
    g->removeB2Body(body);
    g->removeB2Body(body);
    g->removeB2Bodies();
    EXPECT_EQ(g->getWorld()->GetBodyCount(), before - 1);
    // The node loses its body pointer with the body, so nothing it does later can reach the
    // destroyed one.
    EXPECT_EQ(node->getBody(), nullptr);
    // One entry means the node was told once, however often its body was queued.
    EXPECT_EQ(node->disappears, std::vector<bool>{true});
    EXPECT_TRUE(g->getBodiesToRemove().empty());
}

// The limit is a threshold for a log message, not a capacity: bodies beyond it are still queued
// and destroyed.
TEST_F(GameNodeTest, TheRemovalQueueGrowsPastItsLimitAndDropsNothing) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    testsupport::LogCapture log;
    int before = g->getWorld()->GetBodyCount();
    b2BodyDef def;
    for (unsigned i = 0; i < kMaxNodesToBeRemoved + 200; ++i)
        g->removeB2Body(g->getWorld()->CreateBody(&def));
    EXPECT_TRUE(log.contains("LevelSVG: Increase the kMaxNodesToBeRemoved in const"));
    // A frame of zero length makes no step, yet it still empties the queue, so the count can be
    // compared without anything else having moved.
    g->update(0);
    EXPECT_EQ(g->getWorld()->GetBodyCount(), before);
}

// An obstacle ahead of the car is switched on up to and including 1500 points away and off beyond
// that. The calls are recorded, so an empty list means the node was not called at all because its
// flag was already right or it was not ahead.
TEST_F(GameNodeTest, DistanceActivation) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    // The car was started with false so that it stays where it is put; otherwise it would follow
    // its body and the distances would be off.
    car->setPosition(Vec2(1000, 300));
    struct Case {
        float x;
        bool activeBefore;
        std::vector<bool> calls;
    } cases[] = {
        {1000 + 1500, false, {true}},  // 1500 ahead: on
        {1000 + 1501, true, {false}},  // 1501 ahead: off
        {1000 + 1501, false, {}},      // already off
        {1000 + 200, true, {}},        // already on
        {1000, false, {}},             // level with the car: left alone
        {400, true, {}},               // behind: left alone
    };
    std::vector<ProbeNode*> nodes;
    for (const Case& c : cases) {
        ProbeNode* n = ProbeNode::make(nullptr, g);
        n->activeFlag = c.activeBefore;
        // The distance is taken from the position registered here. The probe nodes have no body
        // and are not placed themselves, so their own coordinates play no part.
        g->addActivatedNode(n, Vec2(c.x, 0));
        nodes.push_back(n);
    }
    g->updateBodyNodeActiveFlag();
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->activations, cases[i].calls) << cases[i].x;
}

// With the car at 10000, obstacles go when more than 2000 points behind and pickups when more than
// 4000. So 7999 is removed and 8000 stays, while 5999 is removed and 6000 stays.
TEST_F(GameNodeTest, ObstaclesAndPickupsFarBehindAreRemoved) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    car->setPosition(Vec2(10000, 300));
    ProbeNode* farObstacle = ProbeNode::make(nullptr, g);
    ProbeNode* nearObstacle = ProbeNode::make(nullptr, g);
    ProbeNode* farPickup = ProbeNode::make(nullptr, g);
    ProbeNode* nearPickup = ProbeNode::make(nullptr, g);
    // The level registers nodes of its own, so the lists are emptied first to let the sizes below
    // count only the nodes of this test.
    g->clearActivatedNodes();
    g->addActivatedNode(farObstacle, Vec2(7999, 0));
    g->addActivatedNode(nearObstacle, Vec2(8000, 0));
    g->clearBonusNodes();
    g->addBonusNode(farPickup, Vec2(5999, 0));
    g->addBonusNode(nearPickup, Vec2(6000, 0));
    b2BodyDef def;
    ReleaseTreeBodyInfo piece;
    piece.tree = farObstacle;
    piece.piece = g->getWorld()->CreateBody(&def);
    // Both entries share one body and differ only in their tree, so the tree alone decides which
    // entry survives.
    ReleaseTreeBodyInfo other = piece;
    other.tree = nearObstacle;
    g->clearReleasedTreePieces();
    g->addReleasedTreePiece(piece);
    g->addReleasedTreePiece(other);
    g->updateGameData(0);
    EXPECT_EQ(farObstacle->removals, 1);
    EXPECT_EQ(nearObstacle->removals, 0);
    EXPECT_EQ(farPickup->removals, 1);
    EXPECT_EQ(nearPickup->removals, 0);
    ASSERT_EQ(g->getBodyNodePosInfo().size(), 1u);
    EXPECT_EQ(g->getBodyNodePosInfo()[0].node, nearObstacle);
    ASSERT_EQ(g->getBonusPosInfo().size(), 1u);
    // The entry of the removed tree has to go with it, or its pointer would outlive the tree.
    ASSERT_EQ(g->getReleaseTreeBodyInfo().size(), 1u);
    EXPECT_EQ(g->getReleaseTreeBodyInfo()[0].tree, nearObstacle);
}

TEST_F(GameNodeTest, ReleasedTreePiecesDetachThenGo) {
    GameNode* g = startRace();
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* piece = g->getWorld()->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.2f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.filter.groupIndex = -3;
    fd.filter.categoryBits = 0x0010;
    fd.filter.maskBits = 0x0001;
    piece->CreateFixture(&fd);
    ProbeNode* tree = ProbeNode::make(piece, g);
    ReleaseTreeBodyInfo info;
    info.tree = tree;
    info.piece = piece;
    g->addReleasedTreePiece(info);

    for (int i = 0; i < 35; ++i) g->updateReleaseTreeBody(1.0f / 60);  // under 0.6 s: still attached
    ASSERT_EQ(g->getReleaseTreeBodyInfo().size(), 1u);
    EXPECT_FALSE(g->getReleaseTreeBodyInfo()[0].detached);
    EXPECT_EQ(BodyNode::fromBody(piece), tree);
    // 35 frames make 0.583 s and these three bring it to 0.633 s, past the 0.6 s at which the
    // piece is let go.
    for (int i = 0; i < 3; ++i) g->updateReleaseTreeBody(1.0f / 60);
    // This reference points into the list, so it must not be used after the loop below, which
    // removes the entry.
    const ReleaseTreeBodyInfo& e = g->getReleaseTreeBodyInfo()[0];
    EXPECT_FALSE(e.attached);
    EXPECT_TRUE(e.detached);
    // The body no longer leads to its tree, so contacts of the loose piece are not reported to
    // that node.
    EXPECT_EQ(BodyNode::fromBody(piece), nullptr);
    b2Filter f = piece->GetFixtureList()->GetFilterData();
    // Box2D never lets fixtures sharing a negative group collide, so loose pieces pass through
    // each other. The category stays as it was, and the mask now accepts only that same category.
    EXPECT_EQ(f.groupIndex, -1);
    EXPECT_EQ(f.categoryBits, 0x0010);
    EXPECT_EQ(f.maskBits, 0x0010);

    // The 400 frames, about 6.7 s, are only an upper bound that keeps a failure from looping
    // forever.
    for (int i = 0; i < 400 && !g->getReleaseTreeBodyInfo().empty(); ++i) g->updateReleaseTreeBody(1.0f / 60);
    EXPECT_TRUE(g->getReleaseTreeBodyInfo().empty());
    // The piece is queued and not yet destroyed here, because this call does not empty the removal
    // queue.
    ASSERT_EQ(g->getBodiesToRemove().size(), 1u);
    EXPECT_EQ(g->getBodiesToRemove()[0], piece);
}

TEST_F(GameNodeTest, SpriteSyncFollowsBodiesThatAskForIt) {
    GameNode* g = startRace();
    b2BodyDef def;
    def.position.Set(2, 3);
    def.angle = 0.5f;
    ProbeNode* turning = ProbeNode::make(g->getWorld()->CreateBody(&def), g);
    // The angle of 0.5 is still set in the definition, so the zero rotation expected of the second
    // node comes from the fixed rotation and not from an unturned body.
    def.fixedRotation = true;
    ProbeNode* upright = ProbeNode::make(g->getWorld()->CreateBody(&def), g);
    g->updateSprites();
    EXPECT_FLOAT_EQ(turning->getPositionX(), 96);
    EXPECT_FLOAT_EQ(turning->getPositionY(), 144);
    // Box2D angles are counter-clockwise radians, node rotation is clockwise degrees: 0.5 becomes
    // about -28.65.
    EXPECT_NEAR(turning->getRotation(), -0.5f * 57.29578f, 1e-4f);
    EXPECT_FLOAT_EQ(upright->getPositionX(), 96);
    EXPECT_FLOAT_EQ(upright->getRotation(), 0);
}

TEST_F(GameNodeTest, EndingRunsHalfASecondMoreThenIsOver) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    g->setGameState(kGameStateRacing);
    g->carOutOfGas();
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_EQ(g->getGameOverReason(), "OUT OF FUEL");
    b2Body* faller = freeFaller(g->getWorld());
    // Over once the single-precision delay exceeds 0.5 s; that frame no longer steps.
    int frames = 0;
    // Repeats the scene's own float sum to find the frame that ends the delay. Thirty additions of
    // 1/60 land next to 0.5, so rounding decides whether the thirtieth or the next one exceeds it,
    // and a fixed number here would be fragile.
    for (float delay = 0; !(delay > 0.5f); delay += 1.0f / 60) ++frames;
    for (int i = 0; i < frames - 1; ++i) g->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_EQ(car->motorStops, frames - 1);
    g->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_FLOAT_EQ(g->getGameOverDelay(), 0);
    int steps = stepsSeen(faller, -12.0f);
    EXPECT_EQ(steps, frames - 1);
    g->update(1.0f / 60);
    EXPECT_EQ(stepsSeen(faller, -12.0f), steps);  // over: idle
}

TEST_F(GameNodeTest, GameEvents) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    g->setGameState(kGameStateRacing);
    g->carDie();
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_EQ(g->getGameOverReason(), "DRIVER DOWN");
    EXPECT_FALSE(g->isReachEnd());

    // The state is put back to racing by hand before each event so that every ending is seen to
    // come from the event under test.
    g->setGameState(kGameStateRacing);
    g->EndNodeTouchedByHero();
    EXPECT_TRUE(g->isReachEnd());
    EXPECT_EQ(g->getGameState(), kGameStateEnding);

    g->setGameState(kGameStateRacing);
    // Clears the text left by the earlier endings; without this the check below could not show
    // that a cliff gives no reason of its own.
    g->setGameOverReason("");
    g->CliffSensorNodeTouchedByHero();
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_EQ(g->getGameOverReason(), "");

    int coins = g->getCoinsCollected();
    g->AddCoin(25);
    EXPECT_EQ(g->getCoinsCollected(), coins + 25);
    EXPECT_TRUE(g->isCoinPicked());
    g->AddGas(10);
    EXPECT_TRUE(g->isGasPicked());

    // In PvP a crash revives the car and the race goes on with the pedals released.
    g->setPvp(true);
    g->setGameState(kGameStateRacing);
    // Hold a pedal first, otherwise the released pedals checked below would prove nothing.
    g->getInput().press(kOperateAccelerate);
    g->carDie();
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(car->revives, 1);
    EXPECT_EQ(g->getOperateState(), kOperateNone);
    EXPECT_TRUE(g->getHeldPedals().empty());
}

TEST_F(GameNodeTest, PauseOnlyWhileRacingAndTheBackKeyPauses) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    // Still in the ready state, where a pause request is ignored.
    g->pauseGame();
    EXPECT_EQ(g->getGameState(), kGameStateReady);
    g->setGameState(kGameStateRacing);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), g);
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(g->getGameState(), kGameStatePaused);
    b2Body* faller = freeFaller(g->getWorld());
    // In a running race this frame would make several steps and advance the clock by 0.1 s;
    // paused, it does neither.
    g->update(0.1f);
    EXPECT_FLOAT_EQ(faller->GetLinearVelocity().y, 0);
    EXPECT_FLOAT_EQ(g->getRaceTime(), 0);
}

TEST_F(GameNodeTest, RacesThatCannotRunGoBackToTheMenu) {
    struct Case {
        const char* map;
        std::vector<std::string> logged;
    } cases[] = {
        {"nowhere", {"LevelChooseLayer::getMapPath -- error!", "GameNode::init -- error!"}},
        {"nohero", {"the level has no \"herocar\""}},
        {"unreadable", {"SVGParser: cannot read the level maps/endless/unreadable.svg"}},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        GameNode* g = startRace(c.map);
        // A failed start still returns a scene. It is only marked as leaving, and the change to
        // the menu follows in the main loop, after which g must not be used because its scene has
        // been replaced.
        EXPECT_TRUE(g->isLeavingRace()) << c.map;
        for (const std::string& line : c.logged) EXPECT_TRUE(log.contains(line)) << c.map << ": " << line;
        Director* d = Director::getInstance();
        d->mainLoop(1.0f / 60);
        d->mainLoop(1.0f / 60);
        kengine::Scene* now = d->getRunningScene();
        ASSERT_NE(now, nullptr);
        ASSERT_FALSE(now->getChildren().empty());
        EXPECT_NE(dynamic_cast<ChooseMapLayer*>(now->getChildren().front()), nullptr) << c.map;
        // Drops the menu scene so that the next row starts from an empty director.
        d->reset();
    }
}

TEST_F(GameNodeTest, RestartBuildsAFreshRaceOnTheSameMap) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    g->setGameState(kGameStateRacing);
    g->restartGame();
    Director* d = Director::getInstance();
    d->mainLoop(1.0f / 60);
    auto* fresh = dynamic_cast<GameNode*>(d->getRunningScene()->getChildren().front());
    ASSERT_NE(fresh, nullptr);
    // The old scene has been replaced by now, so g is compared as an address only and never read.
    EXPECT_NE(fresh, g);
    EXPECT_EQ(fresh->getGameLevelMapKey(), "flat");
    EXPECT_EQ(fresh->getCarKey(), "jeep");
    EXPECT_EQ(fresh->getGameState(), kGameStateReady);
}

TEST_F(GameNodeTest, PvpModesFromTheMatchEntry) {
    // Replay names are match id, round and player id joined by underscores. In round 2 without
    // racing, the previous round is watched, hence 7_1_9; once this round is to be raced, the
    // opponent's file is 7_2_9. Round 0 has no earlier round to watch, so it is raced at once. In
    // the last row, values of the wrong type count as 0 or false, which gives 0_0_0.
    struct Case {
        const char* entry;
        bool raceThisRound;
        enumPvpState mode;
        bool watch;
        std::string mine, theirs;
    } cases[] = {
        {"", false, kPvpModeNone, false, "", ""},
        {R"({"pvpId":7,"round":0,"turn":true,"rs":true,"c_id":9})", false, kPvpModeRecord, false, "", ""},
        {R"({"pvpId":7,"round":0,"turn":true,"rs":false,"c_id":9})", false, kPvpModeAgainst, false, "",
         "7_0_9.rep"},
        {R"({"pvpId":7,"round":2,"turn":true,"rs":false,"c_id":9})", false, kPvpModeWatch, true, "7_1_0.rep",
         "7_1_9.rep"},
        {R"({"pvpId":7,"round":2,"turn":true,"rs":false,"c_id":9})", true, kPvpModeAgainst, false,
         "7_2_0.rep", "7_2_9.rep"},
        {R"({"pvpId":"x","round":[1],"turn":1,"rs":"yes","c_id":null})", false, kPvpModeAgainst, false, "",
         "0_0_0.rep"},
    };
    for (const Case& c : cases) {
        Json::Value entry;
        if (*c.entry) {
            Json::CharReaderBuilder b;
            std::string errs;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            ASSERT_TRUE(r->parse(c.entry, c.entry + strlen(c.entry), &entry, &errs)) << c.entry;
        }
        // The scene is never handed to the director here, so this reference is what keeps it alive
        // for the row.
        kengine::RefPtr<GameNode> g(GameNode::create());
        // Must come before the PvP setup, which uses it to choose between watching the last round
        // and racing this one.
        g->setRaceThisRound(c.raceThisRound);
        PvpEntry typed = pvpEntryOf(entry);
        g->initPvpInfo(*c.entry ? &typed : nullptr, 1);
        EXPECT_EQ(g->getPvpMode(), c.mode) << c.entry;
        EXPECT_EQ(g->isPvp(), *c.entry != 0) << c.entry;
        EXPECT_EQ(g->isWatchMode(), c.watch) << c.entry;
        EXPECT_EQ(g->getMyRepFile(), c.mine) << c.entry;
        EXPECT_EQ(g->getOppRepFile(), c.theirs) << c.entry;
    }
}

TEST_F(GameNodeTest, APvpRecordingRacesOnlyAPvpMapOfTheCatalogue) {
    Json::Value entry;
    entry["pvpId"] = 3;
    entry["round"] = 1;
    entry["turn"] = true;
    entry["rs"] = true;
    entry["c_name"] = "Ann";
    // The round number picks the key, so round 1 reads map_1; no map name is passed to the race
    // itself.
    entry["map_1"] = "arena";
    GameNode* g = startRace("", entry);
    EXPECT_FALSE(g->isLeavingRace());
    EXPECT_EQ(g->getGameLevelMapKey(), "arena");
    EXPECT_EQ(g->getMapType(), MAPTYPE_PVP);
    EXPECT_FLOAT_EQ(g->getWorld()->GetGravity().y, -6.0f);  // the map's gravity factor 0.5
    EXPECT_EQ(g->getHintLabel()->getString(), "Recording race for Ann");
    EXPECT_TRUE(g->getHintLabel()->isVisible());

    // "flat" is a real map but not a PvP one, so being in the catalogue is not enough.
    for (const char* bad : {"flat", "nowhere", ""}) {
        entry["map_1"] = bad;
        GameNode* h = startRace("", entry);
        EXPECT_TRUE(h->isLeavingRace()) << bad;
    }
}

TEST_F(GameNodeTest, ParsesGameData) {
    GameNode* g = startRace();
    // The kind is read from the first comma-separated part by position: the word before "=" is not
    // checked, so "kind=herocar" works as well as "type=herocar".
    struct Case {
        const char* text;
        bool startsCar;
    } cases[] = {
        {"type=Terrain", false},  // names are case-sensitive: a plain body
        {"type=nothing,params=value:long", false},
        {"type=herocar", true},
        {"herocar", true},                    // no "=": the whole part is the kind
        {"kind=herocar,params=a:1;b", true},  // only the text after "=" counts
        {"type=herocar,params=a:1,extra=2", true},
    };
    for (const Case& c : cases) {
        b2BodyDef def;
        b2Body* body = g->getWorld()->CreateBody(&def);
        // Forget the car body of the previous row, so that only the current text can set it.
        g->setHeroStartBody(nullptr);
        BodyAttr attr;
        attr.body = body;
        attr.gameAttribs = c.text;
        g->physicsCallback(&attr);
        EXPECT_EQ(g->getHeroStartBody() == body, c.startsCar) << c.text;
        if (!c.startsCar) {
            EXPECT_EQ(BodyNode::fromBody(body), nullptr) << c.text;
        }
    }
    testsupport::LogCapture log;
    BodyAttr empty;
    g->physicsCallback(&empty);
    EXPECT_TRUE(log.contains("LevelSVG: physicsCallbackWithBody: empty attribs"));
}

// Kinds are matched exactly, including case and trailing spaces. "herocar" gives no object here
// because the start shape is handled apart, by remembering its body for the car.
TEST_F(GameNodeTest, TheKindsOfTheFactory) {
    GameNode* g = startRace();
    struct Case {
        const char* kind;
        int type;  // -1: no object
    } cases[] = {
        {"cliff", kBodyNodeTypeCliffSensor},
        {"terrain", kBodyNodeTypeTerrain},
        {"terrain2", kBodyNodeTypeTerrain},
        {"bridge", kBodyNodeTypeBridge},
        {"bridge2", kBodyNodeTypeBridge2},
        {"drawbridge", kBodyNodeTypeDrawBridge},
        {"end", kBodyNodeTypeBase},
        {"ice", kBodyNodeTypeIcicle},
        {"Terrain", -1},
        {"herocar", -1},
        {"", -1},
        {"bridge ", -1},
    };
    for (const Case& c : cases) {
        kengine::RefPtr<BodyNode> obj(g->createObjFromString(c.kind));
        if (c.type < 0) {
            EXPECT_EQ(obj.get(), nullptr) << c.kind;
        } else {
            ASSERT_NE(obj.get(), nullptr) << c.kind;
            EXPECT_EQ(obj->getBodyNodeType(), c.type) << c.kind;
        }
    }
}

TEST_F(GameNodeTest, SummaryOfTheRace) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    // 120.4 m expressed in points; the summary reports whole metres, so 120 is expected.
    car->setPosition(Vec2(48 * 120.4f, 300));
    g->setGameState(kGameStateRacing);
    g->update(0.25f);
    const RaceSummary& s = GameNode::lastRaceSummary();
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.map, "flat");
    EXPECT_EQ(s.car, "jeep");
    EXPECT_EQ(s.state, "racing");
    EXPECT_EQ(s.distance_m, 120);
    EXPECT_FLOAT_EQ(s.race_time_s, 0.25f);
    std::string json = s.toJson();
    for (const char* key :
         {"\"map\"", "\"car\"", "\"state\"", "\"reason\"", "\"distance_m\"", "\"best_m\"", "\"coins_run\"",
          "\"coins_total\"", "\"race_time_s\"", "\"flips\"", "\"air_bonuses\"", "\"fuel\""})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    // A summary that was never filled is not valid and prints as an empty object instead of zeros
    // that would look like a real run.
    EXPECT_EQ(RaceSummary().toJson(), "{}\n");
}

TEST_F(GameNodeTest, ACarPoseThatTurnsNonFiniteEndsTheRunUnpaid) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car);
    g->setGameState(kGameStateRacing);
    int coinsBefore = DBHandler::m_instance.getUserInfo()->nCoin;
    testsupport::LogCapture log;
    // What a level with NaN gravity or density once did to the car: its velocity, then its pose, NaN.
    car->getBody()->SetLinearVelocity(b2Vec2(std::nanf(""), std::nanf("")));
    // One step carries the bad velocity into the body's position. The same frame must end the run
    // outright, skipping the half second of the ending state.
    g->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_TRUE(g->isRunAbandoned());
    EXPECT_TRUE(g->isLeavingRace());
    EXPECT_TRUE(log.contains("the run ends unpaid"));
    // A full second, longer than the normal ending delay, so a late payment would show up in the
    // coin checks.
    for (int i = 0; i < 60; ++i) g->update(1.0f / 60);
    EXPECT_EQ(g->getCheckPointCoins(), 0);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, coinsBefore);
    // Any comparison with NaN is false, so this also fails if the bad pose reached the camera.
    EXPECT_GT(g->getCameraScale(), 0);
}

TEST_F(GameNodeTest, TheCameraKeepsItsZoomWhenTheWantedOneIsNotANumber) {
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(0.8f, std::nanf(""), 1.0f / 60), 0.8f);
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(0.8f, -INFINITY, 1.0f / 60), 0.8f);
    // A normal target is approached at 0.15 per second: one frame adds 0.0025, from 0.8 to 0.8025,
    // not the whole gap of 0.2.
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(0.8f, 1.0f, 1.0f / 60), 0.8f + 0.15f / 60);
}
