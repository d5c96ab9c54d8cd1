// Shared set-up of the race scene tests: a small map catalogue, the test levels enciphered into a
// temporary resource tree, a stand-in car and a body node that records what the scene does to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/base/Ref.h"
#include "engine/input/Touch.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/app/GameConstants.h"
#include "game/bodynode/RaceCar.h"
#include "game/data/MapInfoLoader.h"
#include "game/levelsvg/GameNode.h"
#include "game/util/GameUtil.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

namespace racetest {

// The typed entry of a test's JSON match entry, each field read when present with its JSON type
// (tests write only the fields they need; the lobby's entries come checked from PvpAnswer).
inline PvpEntry pvpEntryOf(const Json::Value& j) {
    PvpEntry e;
    auto num = [&](const char* k) { return j[k].isInt() ? j[k].asInt() : 0; };
    e.nPvpId = num("pvpId");
    e.nRound = num("round");
    e.bTurn = j["turn"].isBool() && j["turn"].asBool();
    e.bRs = j["rs"].isBool() && j["rs"].asBool();
    e.nOpponentId = num("c_id");
    e.strOpponentName = j["c_name"].isString() ? j["c_name"].asString() : std::string();
    e.nWin = num("win");
    e.nLoss = num("loss");
    auto map = [&](int r) {
        const Json::Value& v = j["map_" + std::to_string(r)];
        return v.isString() ? v.asString() : std::string();
    };
    e.strMap = map(e.nRound);
    e.strNextMap = map(e.nRound + 1);
    return e;
}

// Stands in for the car: the level's "herocar" shape becomes one of these (GameNode::s_heroCarFactory).
// It records the scene's calls; its pose follows its body unless told otherwise.
class FakeCar : public RaceCar {
public:
    static FakeCar* create(const std::string& carKey) {
        auto* c = new FakeCar();
        c->autorelease();
        c->key = carKey;
        return c;
    }
    // One bound to body in game's world layer, outside any level.
    static FakeCar* make(b2Body* body, GameNode* game, bool followBody = true) {
        FakeCar* c = create("jeep");
        c->initWithBody(body, game);
        c->setFollowBody(followBody);
        game->addBodyNode(c, 0);
        return c;
    }
    void setFollowBody(bool follow) { m_nProperties = follow ? kBodyNodePropertySyncPose : 0; }
    void setCarActive(bool a) override { active = a; }
    void playAnimation(OperateState op) override { animations.push_back(op); }
    float getSceneScale() override { return sceneScale; }
    void stopMotorSound() override { ++motorStops; }
    void reviveCar() override { ++revives; }
    float getRacingDistance() override { return getPositionX() / PTM_RATIO; }
    const std::string& getCarKey() const override { return key; }
    int getTotalFlips() const override { return 0; }
    int getTotalAirBonuses() const override { return 0; }
    float getGas() const override { return 0; }
    void update(float) override { ++updates; }

    bool active = false;
    std::vector<OperateState> animations;
    float sceneScale = 1.0f;
    int motorStops = 0, revives = 0, updates = 0;
    std::string key = "jeep";
};

// A stand-in car with a model of three parts, posed where the test puts it.
class RecordingCar : public FakeCar {
public:
    static RecordingCar* create(const std::string& carKey) {
        auto* c = new RecordingCar();
        c->autorelease();
        c->key = carKey;
        return c;
    }
    std::vector<std::string> getComponentNames() const override { return {"carBody", "wheel1", "wheel2"}; }
    void samplingPosAngleInfo(CARGAME::REP_POS_SEQUENCE& s) override {
        if (onSample) onSample();
        CARGAME::POSANGLE p;
        p.pos = getPosition();
        p.fAngle = getRotation();
        s.mapPosAngle.emplace("carBody", p);
        p.pos.x -= 40;
        s.mapPosAngle.emplace("wheel1", p);
        p.pos.x += 80;
        s.mapPosAngle.emplace("wheel2", p);
    }
    void driveTo(float metres) { setPosition(kengine::Vec2(metres * PTM_RATIO, getPositionY())); }
    void update(float dt) override {
        FakeCar::update(dt);
        if (onUpdate) onUpdate();
    }
    std::function<void()> onSample;  // runs before each sample is read
    std::function<void()> onUpdate;  // runs in the scene's frame after the steps, as the car's own update
};

// A body node that records activation, removal and disappearance.
class ProbeNode : public BodyNode {
public:
    static ProbeNode* make(b2Body* body, GameNode* game) {
        auto* n = new ProbeNode();
        n->autorelease();
        n->initWithBody(body, game);
        if (game) game->addBodyNode(n, 0);
        return n;
    }
    void setActive(bool a) override {
        activeFlag = a;
        activations.push_back(a);
    }
    bool getActiveFlag() override { return activeFlag; }
    void removeBodyNode() override {
        ++removals;
        if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
    }
    void startDisappear(bool remove) override { disappears.push_back(remove); }

    bool activeFlag = true;
    std::vector<bool> activations;
    int removals = 0;
    std::vector<bool> disappears;
};

const char* const kCatalogue =
    "#MAPINFOS,,,,,\n"
    "key,name,type,gravityScale,theme,price\n"
    "flat,Flat,endless,1.0,country,0\n"
    "nohero,No Hero,endless,1.0,country,0\n"
    "unreadable,Unreadable,endless,1.0,country,0\n"
    "arena,Arena,pvp,0.5,moon,0\n";

class RaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        kengine::FileUtils& fu = kengine::FileUtils::getInstance();
        m_savedPaths = fu.getSearchPaths();
        m_savedMaps = MapInfoLoader::m_instance;
        MapInfoLoader::m_instance.loadLines(GameUtil::splitLines(kCatalogue));
        fu.createDirectories(m_dir.path() + "decode");
        for (const char* level : {"flat", "nohero"}) {
            std::string plain =
                testsupport::readFile(testsupport::testDataDir() + "/levels/" + level + ".svg");
            ASSERT_FALSE(plain.empty()) << level;
            testsupport::writeFile(m_dir.file(std::string("decode/") + level + ".ab"),
                                   Rc4::apply(kConfigFileKey(), plain));
        }
        // The PvP map "arena" is the flat level under another name.
        testsupport::writeFile(m_dir.file("decode/arena.ab"),
                               testsupport::readFile(m_dir.file("decode/flat.ab")));
        fu.setSearchPaths({m_dir.path()});
        GameNode::s_heroCarFactory = [this](const std::string& key) -> RaceCar* {
            return m_makeCar ? FakeCar::create(key) : nullptr;
        };
    }

    void TearDown() override {
        kengine::Director::getInstance()->reset();
        GameNode::s_heroCarFactory = nullptr;
        kengine::AutoreleasePool::instance().clear();
        kengine::FileUtils::getInstance().setSearchPaths(m_savedPaths);
        MapInfoLoader::m_instance = m_savedMaps;
    }

    // A race on a test level, run by the director (entered, touch and keys registered).
    GameNode* startRace(const std::string& map = "flat", const Json::Value& pvp = Json::Value()) {
        PvpEntry entry = pvpEntryOf(pvp);
        kengine::Scene* s = GameNode::scene(map, "jeep", pvp.isNull() ? nullptr : &entry, false, 1);
        kengine::Director* d = kengine::Director::getInstance();
        if (d->getRunningScene())
            d->replaceScene(s);
        else
            d->runWithScene(s);
        d->applyPendingScene();
        return static_cast<GameNode*>(s->getChildren().front());
    }

    // The race with its stand-in car (made from the level's "herocar" shape and made the driven car).
    GameNode* startRaceWithCar(FakeCar** car, bool followBody = true) {
        GameNode* g = startRace();
        *car = dynamic_cast<FakeCar*>(g->getHero());
        EXPECT_NE(*car, nullptr);
        if (*car) (*car)->setFollowBody(followBody);
        return g;
    }

    bool m_makeCar = true;  // false: the level's "herocar" gives no car
    testsupport::TempDir m_dir;
    std::vector<std::string> m_savedPaths;
    MapInfoLoader m_savedMaps;
};

// A touch at a design point (y up) that began at start (defaults to the same point).
inline kengine::RefPtr<kengine::Touch> touchAt(float x, float y, int id = 0) {
    float h = kengine::Director::getInstance()->getVisibleSize().height;
    return kengine::RefPtr<kengine::Touch>(kengine::Touch::create(id, kengine::Vec2(x, h - y), h));
}

}  // namespace racetest
