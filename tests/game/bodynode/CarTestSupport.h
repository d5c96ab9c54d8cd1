// Shared set-up of the car tests: the small catalogue and car model of tests/data/cars enciphered into
// a temporary resource tree, a bare race scene (world, contact dispatch, game layer) without a level,
// flat ground, and body nodes of any type that count their touches.
#pragma once

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/base/Ref.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "game/app/GameConstants.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/MyContactListener.h"
#include "game/data/GameDataLoader.h"
#include "game/levelsvg/GameNode.h"
#include "game/util/GameUtil.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

namespace cartest {

// A body node of a chosen type that counts touchedByHero() calls.
class ProbeNode : public BodyNode {
public:
    static ProbeNode* make(b2Body* body, GameNode* game, int type) {
        auto* n = new ProbeNode();
        n->autorelease();
        n->initWithBody(body, game);
        n->m_nType = type;
        if (game) game->getGameLayer()->addChild(n, 0);
        return n;
    }
    int getBodyNodeType() override { return m_nType; }
    void touchedByHero() override { ++m_nTouches; }

    int m_nType = 0;
    int m_nTouches = 0;
};

// The catalogue fixture loaded and the model fixture in a resource tree of its own.
class CarResources {
public:
    CarResources() {
        m_saved = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils& fu = kengine::FileUtils::getInstance();
        fu.createDirectories(m_dir.path() + "decode");
        fu.createDirectories(m_dir.path() + "car_ccb");
        fu.createDirectories(m_dir.path() + "ccb");
        const std::string data = testsupport::testDataDir() + "/cars/";
        testsupport::writeFile(m_dir.file("decode/testcar.ab"),
                               Rc4::apply(kConfigFileKey(), testsupport::readFile(data + "testcar.json")));
        testsupport::writeFile(m_dir.file("car_ccb/car_testcar.ccbi"),
                               testsupport::readFile(data + "car_testcar.ccbi"));
        // The shipped sprays.
        for (const char* spray : {"ccb/car_dirt.ccbi", "ccb/car_dirt_snow.ccbi"})
            testsupport::writeFile(m_dir.file(spray), testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) +
                                                                            "/assets/" + spray));
        fu.setSearchPaths({m_dir.path()});
        GameDataLoader::m_instance.loadLines(
            GameUtil::splitLines(testsupport::readFile(data + "CarData.csv")));
    }
    ~CarResources() {
        kengine::FileUtils::getInstance().setSearchPaths(m_saved);
        GameDataLoader::m_instance.loadLines({});
    }
    const testsupport::TempDir& dir() const { return m_dir; }

private:
    testsupport::TempDir m_dir;
    std::vector<std::string> m_saved;
};

// A race scene without a level: world (gravity −12), contact dispatch and game layer, flat ground of
// type `groundType` whose top is at y = 0 from x = −100 to 400 (no ground for a negative type).
class Rig {
public:
    explicit Rig(int groundType = kBodyNodeTypeTerrain) {
        m_game = GameNode::create();
        m_game->init();
        m_game->adoptWorld(new b2World(b2Vec2(0, -12)), kengine::Layer::create(), new MyContactListener());
        if (groundType >= 0) m_ground = box(b2Vec2(150, -1), 250, 1, groundType);
    }
    ~Rig() {
        m_game = nullptr;
        kengine::AutoreleasePool::instance().clear();
        kengine::Director::getInstance()->reset();
    }

    GameNode* game() const { return m_game.get(); }
    b2World* world() const { return m_game->getWorld(); }

    // A static box with a probe node of the given type (none for a negative type).
    b2Body* box(const b2Vec2& centre, float halfW, float halfH, int type, ProbeNode** node = nullptr) {
        b2BodyDef d;
        d.position = centre;
        b2Body* b = world()->CreateBody(&d);
        b2PolygonShape s;
        s.SetAsBox(halfW, halfH);
        b2FixtureDef fd;
        fd.shape = &s;
        fd.friction = 1.0f;
        fd.filter.groupIndex = -1;
        b->CreateFixture(&fd);
        if (type >= 0) {
            ProbeNode* n = ProbeNode::make(b, m_game.get(), type);
            if (node) *node = n;
        }
        return b;
    }

    // The test car set up on a placeholder at pos and made the driven car.
    HeroCar* car(const b2Vec2& pos, const std::string& key = "testcar") {
        b2BodyDef d;
        d.position = pos;
        b2Body* placeholder = world()->CreateBody(&d);
        b2PolygonShape s;
        s.SetAsBox(1, 0.5f);
        placeholder->CreateFixture(&s, 0);
        HeroCar* c = HeroCar::create(key);
        if (!c->initWithBody(placeholder, m_game.get())) return nullptr;
        m_game->getGameLayer()->addChild(c, 0);
        m_game->setHero(c);
        c->setCarActive(true);
        m_game->removeB2Bodies();
        m_car = c;
        return c;
    }

    // n frames of 1/60 s in the order of the scene's loop: step, removal queue, sprite sync, the car.
    void frames(int n, float raceTimeStep = 1.0f / 60) {
        for (int i = 0; i < n; ++i) {
            world()->Step(HeroCar::kStepTime, 10, 10);
            m_game->removeB2Bodies();
            m_game->updateSprites();
            if (m_car) m_car->update(HeroCar::kStepTime);
            if (m_game->getGameState() == kGameStateRacing)
                m_game->setRaceTime(m_game->getRaceTime() + raceTimeStep);
        }
    }

private:
    kengine::RefPtr<GameNode> m_game;
    b2Body* m_ground = nullptr;
    HeroCar* m_car = nullptr;
};

}  // namespace cartest
