// Shared set-up of the world-content tests (ground drawing, terrain, pickups, bridges, trees, icicles):
// a bare race scene — a Box2D world and a world layer, no level file — on a one-map catalogue whose theme
// folder is "scene/fixture", with small placement rules and obstacle parameters, and plain pictures in
// the texture cache under the names the nodes ask for.
#pragma once

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/util/GameUtil.h"

namespace worldtest {

inline const char* const kTheme = "scene/fixture";

// A plain w × h picture in the texture cache under path.
inline void installPicture(const std::string& path, int w, int h) {
    kengine::Image img;
    img.initWithRGBA(w, h, nullptr);
    kengine::TextureCache::getInstance().addTexture(path, kengine::Texture2D::createWithImage(img));
}

inline const char* const kCatalogue =
    "#MAPINFOS,,,,,\n"
    "key,name,type,gravityScale,theme,price\n"
    "meadow,Meadow,endless,1.0,fixture,0\n";

// No randomness anywhere, so positions can be pinned.
inline const char* const kRules =
    "#TREEPARAM,,,,,,,,,,\n"
    "key,treeParamKey,minHeight,maxHeight,nearGroupGap,farGroupGap,unused,nearGroupSize,farGroupSize,random,"
    "scale\n"
    "fixture,sturdy,3.0,3.0,20,20,0,2,2,0,1000\n"
    "#GASPARAM,,,,\n"
    "key,fuel,firstGap,gapIncrease,gapRandom\n"
    "fixture,70,30,10,0\n"
    "#COINPARAM,,,,,,,\n"
    "key,firstGap,farGap,firstGapRandom,nearCount,farCount,countRandom,distanceScale\n"
    "fixture,20,20,0,30,30,0,1000\n";

inline const char* const kParams =
    "#TREEPARAMS,,,,,,,\n"
    "key,breakForce0,breakForce1,breakForce2,breakForce3,weldDamping,weldFrequency,rootDensity\n"
    "default,2.5,1.6,1.1,0.8,0.7,12,1.0\n"
    "sturdy,3.0,2.0,1.4,1.0,0.7,12,1.2\n"
    "#BRIDGE2PARAMS,,,,,,\n"
    "key,rollerDensity,rollerFriction,rollerRestitution,maxMotorTorque,motorSpeed,rollerRadius\n"
    "default,1.0,0.9,0.0,300,-8,0.25\n"
    "#ICICLEPARAM,,,,\n"
    "key,unused,breakForce1,breakForce2,breakForce3\n"
    "default,1.0,0.8,0.6,0.5\n";

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedMaps = MapInfoLoader::m_instance;
        m_savedRules = AutoTerrainConfigLoader::m_instance;
        MapInfoLoader::m_instance.loadLines(GameUtil::splitLines(kCatalogue));
        AutoTerrainConfigLoader::m_instance.loadLines(GameUtil::splitLines(kRules));
        GameNodeParamLoader::m_instance.loadLines(GameUtil::splitLines(kParams));
        for (const char* name :
             {"fill", "surface", "bridge", "bridge2", "drawBridge", "drawBridge1", "tree_root", "tree_bottom",
              "tree_middle", "tree_top", "rock1_1", "rock1_2", "rock1_3"})
            installPicture(std::string(kTheme) + "/" + name + ".png", 32, 32);
        for (const char* name : {"ui/flag.png", "ui/coin_5.png", "ui/coin_25.png", "ui/gas_can.png"})
            installPicture(name, 32, 32);

        m_game = GameNode::create();
        m_game->init();
        m_game->setGameLevelMapKey("meadow");
        m_game->adoptWorld(new b2World(b2Vec2(0, -12)), kengine::Layer::create(), nullptr);
    }

    void TearDown() override {
        m_game = nullptr;
        kengine::Director::getInstance()->reset();
        kengine::AutoreleasePool::instance().clear();
        kengine::TextureCache::getInstance().removeAllTextures();
        MapInfoLoader::m_instance = m_savedMaps;
        AutoTerrainConfigLoader::m_instance = m_savedRules;
        GameNodeParamLoader::m_instance.loadLines({});
    }

    GameNode* game() const { return m_game.get(); }
    b2World* world() const { return m_game->getWorld(); }

    b2Body* body(const b2Vec2& at, b2BodyType type = b2_staticBody) {
        b2BodyDef def;
        def.type = type;
        def.position = at;
        return world()->CreateBody(&def);
    }
    // A body carrying one edge from a to b (body frame), as the level reader makes a line.
    b2Body* lineBody(const b2Vec2& at, const b2Vec2& a, const b2Vec2& b) {
        b2Body* line = body(at);
        b2EdgeShape edge;
        edge.SetTwoSided(a, b);
        line->CreateFixture(&edge, 0);
        return line;
    }
    // A stand-in car: a 1 m box at p.
    racetest::FakeCar* car(const b2Vec2& p) {
        b2Body* b = body(p, b2_dynamicBody);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b->CreateFixture(&box, 1.0f);
        racetest::FakeCar* c = racetest::FakeCar::make(b, game());
        c->setPosition(p.x * PTM_RATIO, p.y * PTM_RATIO);
        m_game->setHero(c);
        return c;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            world()->Step(GameNode::kStepTime, 10, 10);
            m_game->updateReleaseTreeBody(GameNode::kStepTime);
        }
        m_game->removeB2Bodies();
    }

    kengine::RefPtr<GameNode> m_game;
    MapInfoLoader m_savedMaps;
    AutoTerrainConfigLoader m_savedRules;
};

}  // namespace worldtest
