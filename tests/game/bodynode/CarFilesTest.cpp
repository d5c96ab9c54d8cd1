// Every car of the shipped catalogue, from the built resource tree: its model has the parts the game
// drives by name, its layout binds only body names, and it settles on flat ground and drives both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/layout/LayoutDocument.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/bodynode/CarTestSupport.h"
#include "game/bodynode/WheelNode.h"
#include "game/rubestuff/b2dJsonCar.h"

using cartest::Rig;

namespace {

class ShippedCars : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        GameDataLoader::m_instance.init();
        ASSERT_FALSE(GameDataLoader::m_instance.getCarKeys().empty());
    }
    void TearDown() override {
        kengine::FileUtils::getInstance().setSearchPaths(m_saved);
        GameDataLoader::m_instance.loadLines({});
    }
    std::vector<std::string> m_saved;
};

TEST_F(ShippedCars, EveryModelHasThePartsTheGameDrivesByName) {
    for (const std::string& key : GameDataLoader::m_instance.getCarKeys()) {
        SCOPED_TRACE(key);
        b2World world(b2Vec2(0, -12));
        b2dJsonCar car;
        ASSERT_NE(car.readCarFromFile(("car_json/" + key + ".json").c_str(), nullptr, &world, true), nullptr);
        EXPECT_EQ(car.getBodiesByName("carBody").size(), 1u);
        CarInfo_Config config = GameDataLoader::m_instance.getCarConfig(key);
        for (const std::string& entry : GameUtil::split(config.strWheels, ";")) {
            std::string wheel = entry.substr(0, entry.find(':'));
            ASSERT_EQ(car.m_mapWheelBodies.count(wheel), 1u) << wheel;
            b2Fixture* f = car.m_mapWheelBodies.at(wheel)->GetFixtureList();
            EXPECT_EQ(f->GetType(), b2Shape::e_circle) << wheel;
            std::string joint = "wheelJoint" + wheel.substr(5);
            ASSERT_EQ(car.m_mapWheelJoints.count(joint), 1u) << joint;
            EXPECT_EQ(car.m_mapWheelJoints.at(joint)->GetBodyA(), car.getBodyByName("carBody"));
            EXPECT_EQ(car.m_mapWheelJoints.at(joint)->GetBodyB(), car.m_mapWheelBodies.at(wheel));
        }
        EXPECT_EQ(car.m_mapWheelBodies.size(), GameUtil::split(config.strWheels, ";").size());
        ASSERT_NE(car.getStickBody(), nullptr);
        ASSERT_NE(car.getStickJoint(), nullptr);
        EXPECT_EQ(car.getStickJoint()->GetType(), e_weldJoint);
        EXPECT_NE(car.getBodyByName("human"), nullptr);
        EXPECT_GE(car.m_vecStickJoints.size(), 2u);  // so the driver comes loose when the car falls apart
        EXPECT_FALSE(car.m_vecAttachmentJoints.empty());
        EXPECT_FALSE(car.getBodiesByName("ignore").empty());

        // The layout named by the catalogue (and its copy under the car's key) binds body names only.
        for (const std::string& path : {config.strLayoutPath, "car_ccb/" + key + ".ccbi"}) {
            kengine::RefPtr<CarLayoutNode> drawn = CarLayoutNode::node(path);
            ASSERT_TRUE(drawn) << path;
            for (const char* part : {"carBody", "wheel1", "wheel2", "human", "stick"})
                EXPECT_NE(drawn->getPart(part), nullptr) << path << " " << part;
            for (const auto& p : drawn->m_mapParts) EXPECT_NE(car.getBodyByName(p.first), nullptr) << p.first;
        }
    }
    kengine::AutoreleasePool::instance().clear();
}

TEST_F(ShippedCars, EachCarSettlesWithoutJitterAndDrivesBothWays) {
    for (const std::string& key : GameDataLoader::m_instance.getCarKeys()) {
        SCOPED_TRACE(key);
        Rig rig;
        HeroCar* car = rig.car(b2Vec2(10, 2.0f), key);
        ASSERT_NE(car, nullptr);
        b2Body* chassis = car->getBody();
        rig.frames(180);
        float y = chassis->GetPosition().y, maxDy = 0;
        for (int i = 0; i < 60; ++i) {
            rig.frames(1);
            maxDy = std::max(maxDy, std::fabs(chassis->GetPosition().y - y));
        }
        EXPECT_LT(maxDy, 0.003f) << "still bouncing";
        // Level but for the lean its load puts on the springs (the spare tyre, the driver's seat).
        EXPECT_NEAR(chassis->GetAngle(), 0, 0.05f);
        // The wheels carry it: its lowest point stays above the ground.
        for (const auto& w : car->m_mapWheelBodies)
            EXPECT_GT(w.second->GetPosition().y, car->m_mapWheelParams.at(w.first).fRadius * 0.9f) << w.first;

        GameNode* g = rig.game();
        g->setGameState(kGameStateRacing);
        g->setRaceTime(0);
        g->getInput().press(kOperateAccelerate);
        float x0 = chassis->GetPosition().x;
        rig.frames(180);
        float forward = chassis->GetPosition().x - x0;
        EXPECT_GT(forward, 12.0f);
        // Never much above its top speed on the flat.
        float top =
            car->m_mapWheelParams.at("wheel1").fMotorSpeed * car->m_mapWheelParams.at("wheel1").fRadius;
        EXPECT_LT(chassis->GetLinearVelocity().x, top * 1.15f);
        EXPECT_EQ(g->getGameState(), kGameStateRacing) << g->getGameOverReason();

        // The brake stops it, then drives it backwards.
        g->getInput().press(kOperateBrake);
        rig.frames(240);
        EXPECT_LT(chassis->GetLinearVelocity().x, -0.5f);
        EXPECT_EQ(g->getGameState(), kGameStateRacing) << g->getGameOverReason();
    }
}

TEST_F(ShippedCars, TheDriversHeadOnTheGroundEndsTheRun) {
    for (const std::string& key : GameDataLoader::m_instance.getCarKeys()) {
        SCOPED_TRACE(key);
        Rig rig;
        HeroCar* car = rig.car(b2Vec2(10, 4.0f), key);
        ASSERT_NE(car, nullptr);
        // Turn the whole car over where it hangs and let it fall on its roof.
        b2Vec2 c = car->getBody()->GetPosition();
        for (b2Body* b : car->getCarLoader()->getCreatedBodies()) {
            b2Vec2 p = b->GetPosition() - c;
            b->SetTransform(c + b2Vec2(-p.x, -p.y), b->GetAngle() + b2_pi);
        }
        rig.game()->setGameState(kGameStateRacing);
        rig.game()->setRaceTime(10);
        int frames = 0;
        while (rig.game()->getGameState() == kGameStateRacing && frames < 240) {
            rig.frames(1);
            ++frames;
        }
        EXPECT_EQ(rig.game()->getGameState(), kGameStateEnding);
        EXPECT_EQ(rig.game()->getGameOverReason(), "DRIVER DOWN");
        // The fall, then either the head on the ground or, for a closed cab, the roof test's 0.7 s.
        EXPECT_LT(frames, 240);
    }
}

TEST_F(ShippedCars, AtSpeedTheWheelsStayOnTopOfTheGround) {
    // A long 15-degree downhill of short two-sided edges, like the terrain's; the jeep races down it
    // with the accelerator held, far past its top speed, and no wheel may sink into the ground.
    Rig rig(-1);
    b2BodyDef d;
    b2Body* ground = rig.world()->CreateBody(&d);
    const float slope = std::tan(15.0f * b2_pi / 180);
    auto surface = [&](float x) { return x < 10 ? 100.0f : 100.0f - (x - 10) * slope; };
    for (float x = -10; x < 400; x += 1.5f) {
        b2EdgeShape e;
        e.SetTwoSided(b2Vec2(x, surface(x)), b2Vec2(x + 1.5f, surface(x + 1.5f)));
        b2FixtureDef fd;
        fd.shape = &e;
        fd.friction = 1.0f;
        fd.filter.groupIndex = -1;
        ground->CreateFixture(&fd);
    }
    cartest::ProbeNode::make(ground, rig.game(), kBodyNodeTypeTerrain);
    HeroCar* car = rig.car(b2Vec2(3, 101.5f), "jeep");
    ASSERT_NE(car, nullptr);
    rig.frames(60);
    GameNode* g = rig.game();
    g->setGameState(kGameStateRacing);
    g->getInput().press(kOperateAccelerate);
    float deepest = 0, fastest = 0;
    for (int i = 0; i < 900 && car->getBody()->GetPosition().x < 380; ++i) {
        rig.frames(1);
        fastest = std::max(fastest, car->getBody()->GetLinearVelocity().Length());
        for (const auto& w : car->m_mapWheelBodies) {
            b2Vec2 p = w.second->GetPosition();
            // Distance of the wheel's rim below the surface, across the slope.
            float depth = (surface(p.x) - p.y) * std::cos(15.0f * b2_pi / 180) + 0.45f;
            deepest = std::max(deepest, depth);
        }
    }
    EXPECT_GT(fastest, 20.0f);
    EXPECT_LT(deepest, 0.05f) << "a wheel sank into the ground";
    EXPECT_GT(car->getBody()->GetPosition().x, 300.0f);  // it got down without tunnelling or crashing
    EXPECT_EQ(g->getGameState(), kGameStateRacing) << g->getGameOverReason();
}

TEST_F(ShippedCars, ABigJumpAllowsAFlip) {
    // Off a 30-degree kicker 45 m above the landing, the jeep at its first air-control level leaves
    // nose down; the brake held in the air turns it on over the nose, past three quarters of a turn.
    Rig rig(-1);
    b2Body* ramp = rig.box(b2Vec2(20, 44), 30, 1, kBodyNodeTypeTerrain);  // top at y = 45, x -10 … 50
    b2PolygonShape kicker;
    const b2Vec2 pts[] = {b2Vec2(20, 1), b2Vec2(30, 1), b2Vec2(30, 6.77f)};  // body-local: x 40 … 50
    kicker.Set(pts, 3);
    ramp->CreateFixture(&kicker, 0);
    rig.box(b2Vec2(150, -1), 200, 1, kBodyNodeTypeTerrain);  // the landing, far below
    HeroCar* car = rig.car(b2Vec2(5, 46.5f), "jeep");
    ASSERT_NE(car, nullptr);
    GameNode* g = rig.game();
    rig.frames(60);
    g->setGameState(kGameStateRacing);
    g->setRaceTime(10);
    g->getInput().press(kOperateAccelerate);
    float bestFlip = 0, bestAir = 0;
    for (int i = 0; i < 900 && g->getGameState() == kGameStateRacing; ++i) {
        if (car->allWheelsInAir() && car->m_fAirTime > 0.2f) g->getInput().press(kOperateBrake);
        rig.frames(1);
        bestFlip = std::max(bestFlip, car->m_fLastFlipValue);
        bestAir = std::max(bestAir, car->m_fAirTime);
    }
    EXPECT_GT(bestAir, 2.0f);
    EXPECT_GT(bestFlip, 1.0f) << "no flip bonus in the air";
}

}  // namespace
