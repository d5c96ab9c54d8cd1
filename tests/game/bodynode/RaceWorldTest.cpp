// Body nodes in a race that is not the race scene: all a node needs of its race comes through RaceWorld,
// what it reports goes out through RaceEvents, and the car's gauge reaches the HUD through HudSink.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/CarTestSupport.h"
#include "game/bodynode/CliffSensorNode.h"
#include "game/bodynode/EndNode.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/HudSink.h"
#include "game/bodynode/RaceWorld.h"

namespace {

// A HUD that keeps the gauge it was shown.
class RecordingHud : public HudSink {
public:
    void setCoinCount(int) override {}
    void setGasPercentage(float p) override { gauge.push_back(p); }
    void setCurDistanceInfo(int, int, int) override {}
    void showCheckPointBonusInfo(int) override {}
    void showMidAirBonusInfo(int) override {}
    void showFlipBonusInfo(int) override {}
    void setLevelPercentage(float) override {}
    void setGhostPercentage(float) override {}

    std::vector<float> gauge;
};

// A race that records what its nodes tell it.
class RecordingRace : public RaceWorld {
public:
    RecordingRace() : m_layer(kengine::Layer::create()) {}
    ~RecordingRace() {
        // The nodes go while the world they point into is still here.
        m_layer->removeAllChildren();
        kengine::AutoreleasePool::instance().clear();
    }

    void AddCoin(int n) override { events.push_back("coin " + std::to_string(n)); }
    void AddGas(int n) override { events.push_back("gas " + std::to_string(n)); }
    void carDie() override { events.push_back("die"); }
    void carOutOfGas() override { events.push_back("out of gas"); }
    void CliffSensorNodeTouchedByHero() override { events.push_back("cliff"); }
    void EndNodeTouchedByHero() override { events.push_back("end"); }
    void modifyEndNodePositionY() override { events.push_back("settle end"); }
    void showMidAirBonusInfo(int n) override { events.push_back("air " + std::to_string(n)); }
    void showFlipBonusInfo(int n) override { events.push_back("flip " + std::to_string(n)); }
    void treeCracked() override { events.push_back("tree crack"); }
    void flagCracked() override { events.push_back("flag crack"); }

    b2World* getWorld() const override { return const_cast<b2World*>(&m_world); }
    kengine::Layer* getGameLayer() const override { return m_layer.get(); }
    void removeB2Body(b2Body* body) override { removed.push_back(body); }
    void addBodyNode(BodyNode* node, int zOrder) override { m_layer->addChild(node, zOrder); }
    void addActivatedNode(BodyNode* node, const kengine::Vec2&) override { activated.push_back(node); }
    void addBonusNode(BodyNode* node, const kengine::Vec2&) override { bonuses.push_back(node); }
    void addReleasedTreePiece(const ReleaseTreeBodyInfo& piece) override { pieces.push_back(piece.piece); }
    std::string getTheme() override { return "scene/country"; }
    RaceCar* getHero() const override { return nullptr; }
    GameState getGameState() const override { return state; }
    int getMapType() const override { return 0; }
    OperateState getOperateState() const override { return kOperateNone; }
    float getRaceTime() const override { return 10; }
    float getLevelLength() const override { return levelLength; }
    float getLevelEndY() const override { return levelEndY; }
    void setLevelEnd(float x, float y) override {
        levelLength = x;
        levelEndY = y;
    }
    HudSink* getHud() const override { return hud; }

    std::vector<std::string> events;
    std::vector<b2Body*> removed, pieces;
    std::vector<BodyNode*> activated, bonuses;
    HudSink* hud = nullptr;
    GameState state = kGameStateReady;
    float levelLength = 10000000.0f, levelEndY = 0;

private:
    b2World m_world{b2Vec2(0, -12)};
    kengine::RefPtr<kengine::Layer> m_layer;
};

b2Body* staticBody(b2World* world, const b2Vec2& at) {
    b2BodyDef d;
    d.position = at;
    b2Body* b = world->CreateBody(&d);
    b2PolygonShape s;
    s.SetAsBox(0.5f, 0.5f);
    b->CreateFixture(&s, 0);
    return b;
}

}  // namespace

TEST(RaceWorldTest, TheFinishLineAndACliffTellTheRaceTheyAreThere) {
    RecordingRace race;
    b2Body* line = staticBody(race.getWorld(), b2Vec2(30, 20));
    EndNode* end = EndNode::create();
    ASSERT_TRUE(end->initWithBody(line, &race));
    race.addBodyNode(end, 0);
    EXPECT_EQ(end->getGame(), &race);
    EXPECT_FLOAT_EQ(race.getLevelLength(), 30);
    EXPECT_FLOAT_EQ(race.getLevelEndY(), 20);

    CliffSensorNode* cliff = CliffSensorNode::create();
    ASSERT_TRUE(cliff->initWithBody(staticBody(race.getWorld(), b2Vec2(20, 0)), &race));
    race.addBodyNode(cliff, 0);
    end->touchedByHero();
    cliff->touchedByHero();
    EXPECT_TRUE(race.events.empty()) << "nothing is reported before the race runs";
    race.state = kGameStateRacing;
    end->touchedByHero();
    cliff->touchedByHero();
    EXPECT_EQ(race.events, (std::vector<std::string>{"end", "cliff"}));
}

TEST(RaceWorldTest, TheCarsGaugeGoesToTheHudAndAnEmptyTankToTheRace) {
    cartest::CarResources resources;
    RecordingHud hud;
    RecordingRace race;
    race.hud = &hud;
    race.state = kGameStateRacing;
    b2BodyDef d;
    d.position.Set(5, 3);
    b2Body* placeholder = race.getWorld()->CreateBody(&d);
    b2PolygonShape s;
    s.SetAsBox(1, 0.5f);
    placeholder->CreateFixture(&s, 0);
    HeroCar* car = HeroCar::create("testcar");
    ASSERT_TRUE(car->initWithBody(placeholder, &race));
    race.addBodyNode(car, 0);
    EXPECT_EQ(car->getParent(), race.getGameLayer());

    car->m_fGas = car->m_fGasCapacity / 2;
    car->updateHeroGas(0);
    ASSERT_EQ(hud.gauge.size(), 1u);
    EXPECT_FLOAT_EQ(hud.gauge.back(), 50);
    EXPECT_TRUE(race.events.empty());

    car->m_fGas = 0.01f;
    car->updateHeroGas(1.0f);
    EXPECT_FLOAT_EQ(car->m_fGas, 0);
    EXPECT_EQ(race.events, std::vector<std::string>{"out of gas"});

    // A race without a HUD: the car still drives its own gauge.
    race.hud = nullptr;
    car->m_fGas = car->m_fGasCapacity;
    car->updateHeroGas(0);
    EXPECT_EQ(hud.gauge.size(), 2u);
    EXPECT_FLOAT_EQ(car->getGasPercentage(), 100);
}
