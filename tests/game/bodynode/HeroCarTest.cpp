#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/UserDefault.h"
#include "engine/ui/ParticleSystem.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/bodynode/CarTestSupport.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/StickNode.h"
#include "game/bodynode/WheelNode.h"
#include "game/database/DBHandler.h"
#include "game/rubestuff/b2dJsonCar.h"

using cartest::CarResources;
using cartest::Rig;
using testsupport::LogCapture;

namespace {

constexpr float kDt = HeroCar::kStepTime;

float omega(float hz) { return 2 * b2_pi * hz; }

b2Fixture* firstFixture(b2Body* b) { return b->GetFixtureList(); }

class HeroCarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_car = m_rig.car(b2Vec2(5, 3));
        ASSERT_NE(m_car, nullptr);
        m_loader = m_car->getCarLoader();
    }
    b2Body* body(const char* name) { return m_loader->getBodyByName(name); }
    b2WheelJoint* wheelJoint(const char* name) { return m_car->m_mapWheelJoints.at(name); }

    LogCapture m_log;
    CarResources m_res;
    Rig m_rig;
    HeroCar* m_car = nullptr;
    b2dJsonCar* m_loader = nullptr;
};

TEST_F(HeroCarTest, SetUpReplacesThePlaceholderByTheModel) {
    b2Body* chassis = body("carBody");
    ASSERT_EQ(m_car->getBody(), chassis);
    EXPECT_EQ(BodyNode::fromBody(chassis), m_car);
    EXPECT_EQ(chassis->GetPosition(), b2Vec2(5, 3));  // exactly on the placeholder
    EXPECT_EQ(m_car->getBodyNodeType(), 13);
    EXPECT_EQ(m_car->getReportContacts(), 7);
    // The model's other parts keep their places relative to the chassis.
    EXPECT_NEAR(body("wheel1")->GetPosition().x, 4.2f, 1e-5);
    EXPECT_NEAR(body("wheel1")->GetPosition().y, 2.8f, 1e-5);
    EXPECT_NEAR(m_car->m_mapRiderOffsets.at(body("human")).x, 0.2f, 1e-5);
    EXPECT_NEAR(m_car->m_mapRiderOffsets.at(body("human")).y, -0.25f, 1e-5);

    // The editor's body and its joint are gone; so is the placeholder.
    EXPECT_EQ(body("ignore"), nullptr);
    EXPECT_EQ(m_loader->getJointByName("editorPin"), nullptr);
    int bodies = 0;
    for (b2Body* b = m_rig.world()->GetBodyList(); b; b = b->GetNext()) ++bodies;
    EXPECT_EQ(bodies, 1 + 7 + 1);  // ground, the seven car bodies, the wall

    // One wheel node per wheel body, one stick node, the drawn car and both sprays.
    EXPECT_EQ(m_car->m_mapWheelNodes.size(), 3u);
    ASSERT_NE(m_car->m_pStickNode, nullptr);
    EXPECT_EQ(m_car->m_pStickNode->getBody(), body("stick"));
    EXPECT_EQ(m_car->m_pStickNode->m_pStickJoint, m_loader->getJointByName("stickJoint1"));
    ASSERT_EQ(m_car->m_pStickNode->m_vecBreakJoints.size(), 2u);
    for (b2Joint* j : m_car->m_pStickNode->m_vecSoftenJoints) {
        EXPECT_NE(m_loader->getJointName(j), "attachmentJoint1");
        EXPECT_NE(j, nullptr);
    }
    EXPECT_EQ(m_car->m_pStickNode->m_vecSoftenJoints.size(), m_loader->getCreatedJoints().size() - 1);
    ASSERT_NE(m_car->m_pCarNode, nullptr);
    EXPECT_EQ(m_car->m_pCarNode->getPart("carBody")->getName(), "first");
    EXPECT_NE(m_car->m_pDirtEffect1, nullptr);
    EXPECT_NE(m_car->m_pDirtEffect2, nullptr);
    EXPECT_EQ(m_car->m_mapBreakableJoints.size(), 1u);

    // The wall, 1 m wide and 600 m high, at x = -1.
    ASSERT_NE(m_car->m_pBlockBody, nullptr);
    EXPECT_EQ(m_car->m_pBlockBody->GetType(), b2_staticBody);
    EXPECT_EQ(m_car->m_pBlockBody->GetPosition(), b2Vec2(-1, 0));
    b2AABB box = firstFixture(m_car->m_pBlockBody)->GetAABB(0);
    EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 1.0f + 2 * b2_polygonRadius, 1e-4);
    EXPECT_NEAR(box.upperBound.y - box.lowerBound.y, 600.0f + 2 * b2_polygonRadius, 1e-3);
    EXPECT_EQ(firstFixture(m_car->m_pBlockBody)->GetFilterData().groupIndex, -1);

    EXPECT_TRUE(m_log.contains("Assert failed: find carKey from db failed!"));
    EXPECT_TRUE(
        m_log.contains("Assert failed: HeroCar::initCarPhysicsParam -1- error"));  // wheel9 is not listed
    EXPECT_TRUE(m_log.contains("\"wheel3\", which the car model lacks"));
}

TEST_F(HeroCarTest, CollisionGroupsKeepTheCarApartFromItself) {
    auto filter = [&](const char* name) { return firstFixture(body(name))->GetFilterData(); };
    for (const char* part : {"carBody", "wheel1", "wheel2"}) {
        EXPECT_EQ(filter(part).groupIndex, -2) << part;
        EXPECT_EQ(filter(part).categoryBits, 1) << part;
    }
    for (const char* part : {"human", "stick"}) {
        EXPECT_EQ(filter(part).groupIndex, -2) << part;
        EXPECT_EQ(filter(part).categoryBits, 0x0100) << part;
        EXPECT_EQ(filter(part).maskBits, 0x0001) << part;
    }
    EXPECT_EQ(filter("attachmentBox").groupIndex, 3);
    EXPECT_EQ(filter("attachmentBox").maskBits, 65279);  // the file's mask is kept
}

TEST_F(HeroCarTest, TuningFollowsTheCatalogueAtTheRangeMinimums) {
    // No save row: every level is its range's lower end (weight 3, tyres 2, engine 3, …).
    float wheelMass = b2_pi * 0.4f * 0.4f * 2.0f;  // density 1, weight factor 2
    EXPECT_FLOAT_EQ(body("carBody")->GetMass(), 2.0f * 2.0f);
    EXPECT_NEAR(body("wheel1")->GetMass(), wheelMass, 1e-4);
    EXPECT_FLOAT_EQ(body("human")->GetMass(), 0.06f);  // other parts keep their mass
    float total = 4.0f + 2 * wheelMass + b2_pi * 0.01f * 2.0f;
    EXPECT_NEAR(m_car->m_fTotalMass, total, 1e-4);

    const WheelPhysicsParam& w1 = m_car->m_mapWheelParams.at("wheel1");
    EXPECT_FLOAT_EQ(w1.fFriction, 1.25f);
    EXPECT_FLOAT_EQ(w1.fDampingRatio, 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(w1.fFrequencyHz, 4.0f * 2.0f);
    EXPECT_FLOAT_EQ(w1.fMotorSpeed, 15.0f / 0.4f);
    EXPECT_NEAR(w1.fMaxMotorTorque, 12 * total * 1.25f * 0.4f, 1e-3);
    EXPECT_FLOAT_EQ(w1.fRadius, 0.4f);
    EXPECT_TRUE(w1.bDriveForward);
    EXPECT_FALSE(w1.bDriveBackward);
    const WheelPhysicsParam& w2 = m_car->m_mapWheelParams.at("wheel2");
    EXPECT_FALSE(w2.bDriveForward);
    EXPECT_TRUE(w2.bDriveBackward);
    EXPECT_EQ(m_car->m_mapWheelParams.count("wheel3"), 0u);
    EXPECT_FLOAT_EQ(firstFixture(body("wheel1"))->GetFriction(), 1.25f);

    // The spring in its frequency meaning: stiffness from the axis's effective mass.
    b2WheelJoint* j = wheelJoint("wheelJoint1");
    float m = JointSprings::wheelAxisMass(*j);
    EXPECT_NEAR(j->GetStiffness(), m * omega(8) * omega(8), 1e-2);
    EXPECT_NEAR(j->GetDamping(), 2 * m * 0.3f * omega(8), 1e-3);

    EXPECT_FLOAT_EQ(m_car->m_fGravityScaleInAir, 1.5f);
    EXPECT_FLOAT_EQ(m_car->m_fFourWD, 0.25f);
    EXPECT_NEAR(m_car->m_fDownForce, 3.0f * total, 1e-3);
    EXPECT_FLOAT_EQ(m_car->m_fDownForceAirTime, 0.25f);
    EXPECT_FLOAT_EQ(m_car->m_fMaxAngularSpeed, 1.0f);
    EXPECT_FLOAT_EQ(m_car->m_fAngularAcceleration, 2.0f);
    EXPECT_FLOAT_EQ(m_car->m_fMinRotationAirTime, 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(m_car->m_fTorqueReactionFactor, 0.5f);
    EXPECT_FLOAT_EQ(m_car->m_fGasCapacity, 45);
    EXPECT_FLOAT_EQ(m_car->m_fGas, 45);
    EXPECT_TRUE(m_log.contains("suspensionConfig: nLevel: 1, fDampingCoef: 0.50, fFrequenceCoef: 2.00"));
}

TEST(HeroCarSaveRowTest, TheSaveRowChoosesTheLevels) {
    CarResources res;
    LogCapture log;
    ASSERT_TRUE(DBHandler::m_instance.initWithFile(res.dir().file("data.db"), "test pass"));
    CarInfo_DB row = DBHandler::defaultCarRow("testcar");
    row.nPower = 4;
    row.nEngine = 1;
    row.nTire = 7;  // no such level: the nearest lower one (2) is used
    ASSERT_TRUE(DBHandler::m_instance.updateCar(row));
    {
        Rig rig;
        HeroCar* car = rig.car(b2Vec2(0, 2));
        ASSERT_NE(car, nullptr);
        EXPECT_FLOAT_EQ(car->m_fGasCapacity, 90);
        EXPECT_FLOAT_EQ(car->m_mapWheelParams.at("wheel1").fMotorSpeed, 10.0f / 0.4f);
        EXPECT_FLOAT_EQ(car->m_mapWheelParams.at("wheel1").fFriction, 1.25f);
    }
    DBHandler::m_instance.close();
    EXPECT_FALSE(log.contains("find carKey from db failed!"));
    EXPECT_TRUE(log.contains("no TIRE level 7"));
}

TEST(HeroCarSetUpTest, AModelWithoutChassisLeavesNothingBehind) {
    CarResources res;
    testsupport::writeFile(res.dir().file("decode/nochassis.ab"),
                           Rc4::apply(kConfigFileKey(), R"({"body": [{"name": "wheel1", "type": 2,
                               "fixture": [{"circle": {"radius": 0.4}}]}]})"));
    Rig rig;
    LogCapture log;
    EXPECT_EQ(rig.car(b2Vec2(0, 2), "nochassis"), nullptr);
    EXPECT_EQ(rig.car(b2Vec2(0, 2), "missing"), nullptr);
    rig.game()->removeB2Bodies();
    int bodies = 0;
    for (b2Body* b = rig.world()->GetBodyList(); b; b = b->GetNext()) ++bodies;
    EXPECT_EQ(bodies, 1);  // the ground only
    EXPECT_TRUE(log.contains("gives no \"carBody\""));
}

// --- driving

TEST_F(HeroCarTest, PedalsDriveBrakeAndReverseByDirectionAndSpeed) {
    const float max = m_car->m_mapWheelParams.at("wheel1").fMaxMotorTorque;
    const float ms = m_car->m_mapWheelParams.at("wheel1").fMotorSpeed;  // both wheels have r = 0.4
    const struct {
        const char* what;
        OperateState op;
        float vx;
        float fourWD;
        bool on1;
        float speed1, torque1;
        bool on2;
        float speed2, torque2;
    } cases[] = {
        // wheel1 drives forward, wheel2 backward; the other gets 2 x fourWD of the torque
        {"accelerate from rest", kOperateAccelerate, 0, 0.25f, true, -ms, 2 * max, true, -ms, 0.5f * max},
        {"brake from rest reverses", kOperateBrake, 0, 0.25f, true, ms, 0.5f * max, true, ms, 2 * max},
        {"below 1 m/s counts as standing", kOperateBrake, 0.99f, 0.25f, true, ms, 0.5f * max, true, ms,
         2 * max},
        {"accelerate rolling back brakes", kOperateAccelerate, -3, 0.25f, true, 0, max, true, 0, max},
        {"brake rolling forward brakes", kOperateBrake, 3, 0.25f, true, 0, max, true, 0, max},
        {"no share free-wheels the other", kOperateBrake, 0, 0, true, ms, 0, true, ms, 2 * max},
        {"above top speed the motors stop", kOperateAccelerate, 15.5f, 0.25f, false, -ms, 2 * max, false, -ms,
         0.5f * max},
    };
    for (const auto& c : cases) {
        m_car->m_fFourWD = c.fourWD;
        body("carBody")->SetLinearVelocity(b2Vec2(c.vx, 0));
        m_car->move(c.op, kDt);
        b2WheelJoint* j1 = wheelJoint("wheelJoint1");
        b2WheelJoint* j2 = wheelJoint("wheelJoint2");
        EXPECT_EQ(j1->IsMotorEnabled(), c.on1) << c.what;
        EXPECT_NEAR(j1->GetMotorSpeed(), c.speed1, 1e-4) << c.what;
        EXPECT_NEAR(j1->GetMaxMotorTorque(), c.torque1, 1e-3) << c.what;
        EXPECT_EQ(j2->IsMotorEnabled(), c.on2) << c.what;
        EXPECT_NEAR(j2->GetMotorSpeed(), c.speed2, 1e-4) << c.what;
        EXPECT_NEAR(j2->GetMaxMotorTorque(), c.torque2, 1e-3) << c.what;
        EXPECT_EQ(m_car->m_bAccelerating, c.speed1 != 0) << c.what;
    }
    // The wheel the catalogue does not list is left alone, reported once.
    EXPECT_FALSE(wheelJoint("wheelJoint9")->IsMotorEnabled());
    int reports = 0;
    for (const std::string& l : m_log.lines())
        reports += l.find("itParam==m_mapWheelParams.end()") != std::string::npos;
    EXPECT_EQ(reports, 1);

    m_car->move(kOperateNone, kDt);
    EXPECT_FALSE(wheelJoint("wheelJoint1")->IsMotorEnabled());
    EXPECT_FALSE(wheelJoint("wheelJoint2")->IsMotorEnabled());
    EXPECT_FALSE(m_car->m_bAccelerating);
}

TEST_F(HeroCarTest, ThrottleRisesWhileDrivenAndFalls) {
    for (auto& e : m_car->m_mapWheelNodes) e.second->m_bInAir = false;
    m_car->m_fThrottle = 0;
    for (int i = 0; i < 30; ++i) m_car->move(kOperateAccelerate, kDt);
    EXPECT_NEAR(m_car->m_fThrottle, 0.5f, 1e-4);
    for (int i = 0; i < 6; ++i) m_car->move(kOperateNone, kDt);
    EXPECT_NEAR(m_car->m_fThrottle, 0.4f, 1e-4);
}

TEST_F(HeroCarTest, GravityScaleInTheAirAppliesToTheChassis) {
    for (auto& e : m_car->m_mapWheelNodes) e.second->m_bInAir = true;
    m_car->move(kOperateNone, kDt);
    EXPECT_FLOAT_EQ(body("carBody")->GetGravityScale(), 1.5f);
    m_car->m_mapWheelNodes.at("wheel2")->m_bInAir = false;
    m_car->move(kOperateNone, kDt);
    EXPECT_FLOAT_EQ(body("carBody")->GetGravityScale(), 1.0f);
}

TEST_F(HeroCarTest, DownforcePullsTowardsTheUndersideOrStraightDown) {
    // Measured as the change of the whole car's momentum over one step without gravity: the car hangs
    // in the air, so only the downforce acts from outside (the joints are internal).
    b2World* world = m_rig.world();
    world->SetGravity(b2Vec2(0, 0));
    auto momentum = [&] {
        b2Vec2 p(0, 0);
        for (b2Body* b : m_loader->getCreatedBodies()) p += b->GetMass() * b->GetLinearVelocity();
        return p;
    };
    const struct {
        bool inAir;
        float airTime, angle;
        b2Vec2 direction;  // of the force; zero for none
    } cases[] = {
        {false, 0, 0, b2Vec2(0, -1)},
        {false, 0, b2_pi / 2, b2Vec2(1, 0)},  // nose up: the underside faces +x
        {true, 0.1f, 0.7f, b2Vec2(0, -1)},    // in the air, while its air time lasts: straight down
        {true, 0.25f, 0, b2Vec2(0, 0)},       // the downforce's air time is over
    };
    for (const auto& k : cases) {
        for (auto& e : m_car->m_mapWheelNodes) e.second->m_bInAir = k.inAir;
        m_car->m_fAirTime = k.airTime;
        for (b2Body* b : m_loader->getCreatedBodies()) {
            b->SetLinearVelocity(b2Vec2(0, 0));
            b->SetAngularVelocity(0);
        }
        body("carBody")->SetTransform(body("carBody")->GetPosition(), k.angle);
        b2Vec2 before = momentum();
        m_car->applyForceToCar();
        world->Step(kDt, 10, 10);
        b2Vec2 f = (1 / kDt) * (momentum() - before);
        EXPECT_NEAR(f.x, m_car->m_fDownForce * k.direction.x, 1e-2) << k.angle;
        EXPECT_NEAR(f.y, m_car->m_fDownForce * k.direction.y, 1e-2) << k.angle;
    }
}

TEST_F(HeroCarTest, TheWallFollowsEightyMetresBehindAndNeverBelowMinusOne) {
    m_rig.game()->setGameState(kGameStateRacing);
    b2Body* wall = m_car->m_pBlockBody;
    const struct {
        float maxX;
        float wallX;
    } steps[] = {{50, -1}, {79, -1}, {79.5f, -0.5f}, {200, 120}, {150, 120}, {200, 120}, {200.5f, 120.5f}};
    for (const auto& s : steps) {
        m_car->m_fMaxX = s.maxX;
        m_car->update(kDt);
        EXPECT_NEAR(wall->GetPosition().x, s.wallX, 1e-4) << s.maxX;
    }
    EXPECT_NEAR(wall->GetPosition().y, body("carBody")->GetPosition().y - 1, 0.05f);
}

TEST_F(HeroCarTest, LeavingTheLevelOrPassingTheEndEndsTheRun) {
    const struct {
        b2Vec2 pos;
        int mapType;
        GameState state;
        bool reachEnd;
    } cases[] = {
        {b2Vec2(-49, 3), 0, kGameStateRacing, false}, {b2Vec2(-51, 3), 0, kGameStateEnding, false},
        {b2Vec2(5, -9), 0, kGameStateRacing, false},  {b2Vec2(5, -11), 0, kGameStateEnding, false},
        {b2Vec2(11, 3), 1, kGameStateEnding, true},   {b2Vec2(11, 3), 0, kGameStateRacing, false},
    };
    GameNode* g = m_rig.game();
    for (const auto& c : cases) {
        g->setGameState(kGameStateRacing);
        g->setGameOverReason("");
        g->setReachEnd(false);
        g->setMapType(c.mapType);
        g->setLevelEnd(10, g->getLevelEndY());
        body("carBody")->SetTransform(c.pos, 0);
        m_car->update(kDt);
        EXPECT_EQ(g->getGameState(), c.state) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(g->isReachEnd(), c.reachEnd) << c.pos.x << "," << c.pos.y;
        if (c.state == kGameStateEnding && !c.reachEnd) {
            EXPECT_EQ(g->getGameOverReason(), "DRIVER DOWN");
        }
    }
}

TEST_F(HeroCarTest, ABreakableJointBreaksAboveItsLimitNotAtIt) {
    m_rig.frames(30);
    b2Joint* j = m_loader->getJointByName("attachmentJoint1");
    ASSERT_NE(j, nullptr);
    AttachmentJointParam& p = m_car->m_mapBreakableJoints.at(j);
    EXPECT_FLOAT_EQ(p.fMaxForce, 6.0f);
    float force = j->GetReactionForce(1.0f).Length();
    ASSERT_GT(force, 0.0f);
    b2Contact* contact = m_rig.world()->GetContactList();
    ASSERT_NE(contact, nullptr);

    p.fMaxForce = force;  // exactly at the limit: holds
    m_car->preSolveContact(contact, nullptr);
    m_car->updateCollisions();
    EXPECT_FALSE(p.bBroken);
    EXPECT_FALSE(p.bDestroyed);
    EXPECT_EQ(m_loader->getJointByName("attachmentJoint1"), j);

    p.fMaxForce = std::nextafter(force, 0.0f);  // just below: breaks, and goes at the next update
    m_car->preSolveContact(contact, nullptr);
    EXPECT_TRUE(p.bBroken);
    int joints = m_rig.world()->GetJointCount();
    m_car->updateCollisions();
    EXPECT_FALSE(p.bBroken);
    EXPECT_TRUE(p.bDestroyed);
    EXPECT_EQ(m_rig.world()->GetJointCount(), joints - 1);
    EXPECT_EQ(m_loader->getJointByName("attachmentJoint1"), nullptr);
    EXPECT_TRUE(m_loader->m_vecAttachmentJoints.empty());
    // Once destroyed it is never tested again.
    p.fMaxForce = -1;
    m_car->preSolveContact(contact, nullptr);
    EXPECT_FALSE(p.bBroken);
}

TEST_F(HeroCarTest, TheCarSettlesAndDrivesOnTheGround) {
    m_rig.frames(120);
    b2Body* c = body("carBody");
    float y = c->GetPosition().y;
    m_rig.frames(60);
    EXPECT_NEAR(c->GetPosition().y, y, 0.002f);                  // at rest on its springs
    EXPECT_TRUE(m_car->m_mapWheelNodes.at("wheel1")->m_bInAir);  // only counted while racing
    m_rig.game()->setGameState(kGameStateRacing);
    m_rig.frames(2);
    EXPECT_FALSE(m_car->m_mapWheelNodes.at("wheel1")->m_bInAir);

    float x0 = c->GetPosition().x;
    m_rig.game()->getInput().press(kOperateAccelerate);
    m_rig.frames(120);
    EXPECT_GT(c->GetPosition().x, x0 + 5);
    // The drawn car follows its bodies.
    kengine::Node* part = m_car->m_pCarNode->getPart("carBody");
    EXPECT_NEAR(part->getPositionX(), c->GetPosition().x * 48, 1e-2);
    EXPECT_NEAR(part->getRotation(), -c->GetAngle() * 57.2958f, 1e-2);
    EXPECT_GT(m_car->m_fMaxX, x0 + 5);
}

TEST_F(HeroCarTest, ReviveStandsTheCarUpWithFuel) {
    b2Body* c = body("carBody");
    c->SetTransform(b2Vec2(20, 0.5f), 2.5f);
    c->SetLinearVelocity(b2Vec2(4, 4));
    body("human")->SetTransform(b2Vec2(30, 8), 1);
    m_car->m_fGas = 44;
    m_car->m_pStickNode->m_bDead = true;
    m_car->reviveCar();
    // Ground 0.5 m below and nothing above: lifted by 1.5 m.
    EXPECT_NEAR(c->GetPosition().y, 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(c->GetAngle(), 0);
    EXPECT_EQ(c->GetLinearVelocity(), b2Vec2(0, 0));
    EXPECT_NEAR(body("human")->GetPosition().x, 20 - 0.2f, 1e-5);
    EXPECT_NEAR(body("human")->GetPosition().y, 2.0f + 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(m_car->m_fGas, 45);  // +10 % of the tank, never above it
    EXPECT_FALSE(m_car->m_pStickNode->m_bDead);

    // Under a roof and in the air: moved down instead.
    m_rig.box(b2Vec2(60, 12), 5, 0.5f, kBodyNodeTypeTerrain);
    c->SetTransform(b2Vec2(60, 10.8f), 0);
    m_car->reviveCar();
    EXPECT_NEAR(c->GetPosition().y, 9.3f, 1e-5);
}

// --- air time, flips, fuel, sound, zoom

class HeroCarAirTest : public HeroCarTest {
protected:
    void SetUp() override {
        HeroCarTest::SetUp();
        m_rig.game()->setGameState(kGameStateRacing);
        m_rig.game()->setRaceTime(10);
    }
    void setInAir(bool inAir) {
        for (auto& e : m_car->m_mapWheelNodes) e.second->m_bInAir = inAir;
    }
    // One flight: seconds in the air, turning by radians after the take-off (which re-arms itself
    // until 0.1 s of air time), then a landing frame. Returns how many flip bonuses were shown.
    int fly(float seconds, float radians, bool bodyFree = true) {
        b2Body* c = body("carBody");
        const int frames = int(std::lround(seconds / kDt));
        const int takeoff = 9;  // 0.15 s
        int flipPays = 0;
        float lastFlip = 0;
        setInAir(true);
        m_car->m_bBodyFree = bodyFree;
        for (int i = 0; i <= frames; ++i) {
            float turn = i <= takeoff ? 0 : radians * float(i - takeoff) / float(frames - takeoff);
            c->SetTransform(c->GetPosition() + b2Vec2(0.3f, 0), turn);
            m_car->setPosition(c->GetPosition().x * 48, c->GetPosition().y * 48);
            m_car->updateWheelMidAirTime(kDt);
            if (m_car->m_fLastFlipValue != lastFlip) ++flipPays;
            lastFlip = m_car->m_fLastFlipValue;
        }
        setInAir(false);
        m_car->updateWheelMidAirTime(kDt);
        c->SetTransform(c->GetPosition(), 0);
        return flipPays;
    }
};

TEST_F(HeroCarAirTest, AirBonusesAndFlipsOfOneJump) {
    const struct {
        float seconds;
        float degrees;
        int bonuses, flipPays, flips;
    } cases[] = {
        {1.0f, 0, 1, 0, 0},   {1.3f, 0, 2, 0, 0},    {0.6f, 0, 0, 0, 0},
        {1.6f, 0, 3, 0, 0},   {0.6f, 280, 0, 1, 1},  {0.6f, 360, 0, 1, 1},
        {1.1f, 560, 1, 2, 2}, {0.6f, -300, 0, 1, 1}, {1.3f, 280, 2, 1, 1},
    };
    for (const auto& c : cases) {
        int bonusesBefore = m_car->m_nTotalAirBonuses, flipsBefore = m_car->m_nTotalFlips;
        int pays = fly(c.seconds, c.degrees / 57.29578f);
        EXPECT_EQ(m_car->m_nTotalAirBonuses - bonusesBefore, c.bonuses) << c.seconds << "s " << c.degrees;
        EXPECT_EQ(pays, c.flipPays) << c.seconds << "s " << c.degrees;
        EXPECT_EQ(m_car->m_nTotalFlips - flipsBefore, c.flips) << c.seconds << "s " << c.degrees;
        EXPECT_FALSE(m_car->m_bAirborne);
        EXPECT_EQ(m_car->m_fAirTime, 0);
    }
    // Exactly three quarters of a turn pays nothing, though the landing counts it.
    int flipsBefore = m_car->m_nTotalFlips;
    EXPECT_EQ(fly(0.6f, 4.712389f), 0);
    EXPECT_EQ(m_car->m_nTotalFlips - flipsBefore, 1);
    EXPECT_EQ(HeroCar::airBonusCoins(0), 50);
    EXPECT_EQ(HeroCar::airBonusCoins(1), 100);
}

TEST_F(HeroCarAirTest, NoAirTimeWhileTheBodyTouchesTheGroundOrEarlyInTheRace) {
    fly(1.0f, 0, false);
    EXPECT_EQ(m_car->m_nTotalAirBonuses, 0);
    m_rig.game()->setRaceTime(2.9f);
    setInAir(true);
    m_car->m_bBodyFree = true;
    for (int i = 0; i < 90; ++i) m_car->updateWheelMidAirTime(kDt);
    EXPECT_EQ(m_car->m_fAirTime, 0);
    EXPECT_FALSE(m_car->m_bAirborne);
}

TEST_F(HeroCarAirTest, ACarStuckOnItsRoofDies) {
    setInAir(true);
    m_car->m_bBodyFree = false;
    // Upside down: every wheel node above the stick node.
    for (auto& e : m_car->m_mapWheelNodes) e.second->setPosition(0, 200);
    m_car->m_pStickNode->setPosition(0, 100);
    ASSERT_TRUE(m_car->isUpsideDown());
    int frames = 0;
    while (m_rig.game()->getGameState() == kGameStateRacing && frames < 120) {
        m_car->updateWheelMidAirTime(kDt);
        ++frames;
    }
    EXPECT_EQ(m_rig.game()->getGameState(), kGameStateEnding);
    EXPECT_LE(frames, 44);  // within 0.7 s of lying still
    EXPECT_EQ(m_rig.game()->getGameOverReason(), "DRIVER DOWN");
}

TEST_F(HeroCarAirTest, RotationControlCutsAContrarySpinThenTurnsWithThePedal) {
    b2Body* c = body("carBody");
    setInAir(true);
    m_car->m_bBodyFree = true;
    m_rig.game()->getInput().press(kOperateAccelerate);
    m_car->m_fAirTime = 0.3f;  // below the minimum air time (0.4 s): nothing
    c->SetAngularVelocity(-2);
    m_car->updateCarBodyAngularVelocity(kDt);
    EXPECT_FLOAT_EQ(c->GetAngularVelocity(), -2);

    m_car->m_fAirTime = 0.5f;
    const float expected[] = {-0.2f, -0.02f, -0.02f + 2 * kDt, -0.02f + 4 * kDt};
    for (float w : expected) {
        m_car->updateCarBodyAngularVelocity(kDt);
        EXPECT_NEAR(c->GetAngularVelocity(), w, 1e-5);
    }
    for (int i = 0; i < 60; ++i) m_car->updateCarBodyAngularVelocity(kDt);
    EXPECT_FLOAT_EQ(c->GetAngularVelocity(), 1.0f);  // the maximum
    EXPECT_FALSE(wheelJoint("wheelJoint1")->IsMotorEnabled());
    m_rig.game()->getInput().releaseAll();
    c->SetAngularVelocity(0.3f);
    m_car->updateCarBodyAngularVelocity(kDt);
    EXPECT_FLOAT_EQ(c->GetAngularVelocity(), 0.3f);
}

TEST_F(HeroCarAirTest, FuelRunsOutOnlyBelowZero) {
    m_car->m_fGas = 22.5f;
    m_car->updateHeroGas(0);
    EXPECT_FLOAT_EQ(m_car->getGasPercentage(), 50);
    m_car->m_fGas = kDt;
    m_car->updateHeroGas(kDt);
    EXPECT_EQ(m_car->m_fGas, 0);
    EXPECT_EQ(m_rig.game()->getGameState(), kGameStateRacing);
    m_car->updateHeroGas(kDt);
    EXPECT_EQ(m_car->m_fGas, 0);
    EXPECT_EQ(m_rig.game()->getGameState(), kGameStateEnding);
    EXPECT_EQ(m_rig.game()->getGameOverReason(), "OUT OF FUEL");
    m_car->m_fGas = 44;
    m_car->addGas(5);
    EXPECT_FLOAT_EQ(m_car->m_fGas, 45);
}

// The arctic run that ended "OUT OF FUEL" with a full tank: the tank ran dry on the frame the car reached a
// fuel can. Such a can puts the run back to racing; a run ending for another reason only takes the fuel.
TEST_F(HeroCarAirTest, AFuelCanReachedAsTheTankRunsDryKeepsTheRunGoing) {
    GameNode* game = m_rig.game();
    struct Case {
        void (GameNode::*end)();
        GameState state;
        const char* reason;
    } cases[] = {{&GameNode::carOutOfGas, kGameStateRacing, ""},
                 {&GameNode::carDie, kGameStateEnding, "DRIVER DOWN"}};
    for (const Case& c : cases) {
        game->setGameState(kGameStateRacing);
        game->setGameOverReason("");
        m_car->m_fGas = 0;
        (game->*c.end)();
        game->setGameOverDelay(0.3f);
        game->AddGas(80);
        EXPECT_FLOAT_EQ(m_car->getGas(), m_car->m_fGasCapacity);
        EXPECT_EQ(game->getGameState(), c.state) << c.reason;
        EXPECT_EQ(game->getGameOverReason(), c.reason);
    }
    EXPECT_EQ(game->getGameOverDelay(), 0.3f);  // the crash still ends half a second after it
}

TEST_F(HeroCarAirTest, EngineSoundFollowsTheThrottleAndTheSetting) {
    kengine::UserDefault& ud = kengine::UserDefault::getInstance();
    bool saved = ud.getBoolForKey(kKeySoundOn, true);
    ud.setBoolForKey(kKeySoundOn, true);
    m_car->m_fThrottle = 3;
    m_car->updateMotorSound(kDt);
    EXPECT_TRUE(m_car->m_bMotorSoundPlaying);
    EXPECT_FLOAT_EQ(m_car->m_fThrottle, 2);
    m_car->m_fThrottle = 0;
    m_car->updateMotorSound(kDt);
    EXPECT_FALSE(m_car->m_bMotorSoundPlaying);
    ud.setBoolForKey(kKeySoundOn, false);
    m_car->m_fThrottle = 1;
    m_car->updateMotorSound(kDt);
    EXPECT_FALSE(m_car->m_bMotorSoundPlaying);
    EXPECT_EQ(m_car->m_fThrottle, 0);
    ud.setBoolForKey(kKeySoundOn, saved);
}

TEST_F(HeroCarAirTest, SkiddingWheelsOnTheGroundThrowDirt) {
    b2Body* w1 = body("wheel1");
    b2Body* w2 = body("wheel2");
    body("carBody")->SetLinearVelocity(b2Vec2(0, 0));
    setInAir(false);
    const struct {
        float spin1, spin2;  // rad/s; the wheels' radius is 0.4 m
        bool inAir;
        bool dirt1, dirt2;
    } cases[] = {
        {-5, -5, false, true, false},    // skids of 2 m/s: over wheel 1's 1.0, under wheel 2's 2.5
        {-2, -7, false, false, true},    // 0.8 and 2.8
        {-20, -20, true, false, false},  // in the air nothing sprays
        {0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        w1->SetAngularVelocity(c.spin1);
        w2->SetAngularVelocity(c.spin2);
        setInAir(c.inAir);
        m_car->updateGasEffectFlag(kDt);
        EXPECT_EQ(m_car->m_bDirt1, c.dirt1) << c.spin1;
        EXPECT_EQ(m_car->m_bDirt2, c.dirt2) << c.spin2;
        EXPECT_EQ(m_car->m_pDirtEffect1->isActive(), c.dirt1) << c.spin1;
        EXPECT_EQ(m_car->m_pDirtEffect2->isActive(), c.dirt2) << c.spin2;
    }
    // The spray sits under the wheel: its centre lowered by 1.1 radii.
    w1->SetAngularVelocity(-10);
    m_car->updateGasEffectFlag(kDt);
    EXPECT_NEAR(m_car->m_pDirtEffect1->getPositionX(), w1->GetPosition().x * 48, 1e-3);
    EXPECT_NEAR(m_car->m_pDirtEffect1->getPositionY(), (w1->GetPosition().y - 1.1f * 0.4f) * 48, 1e-3);
    EXPECT_GT(m_car->m_pDirtEffect1->getParticleCount(), 0u);
}

TEST(HeroCarZoomTest, ZoomOutWithSpeed) {
    const struct {
        float speed, scale;
    } cases[] = {{0, 1.0f}, {15, 0.725f}, {30, 0.45f}, {45, 0.40f}, {60, 0.35f}, {90, 0.35f}};
    for (const auto& c : cases) EXPECT_NEAR(HeroCar::sceneScaleForSpeed(c.speed), c.scale, 1e-5) << c.speed;
}

TEST_F(HeroCarAirTest, AverageSpeedOverTheLastSamples) {
    b2Body* c = body("carBody");
    m_car->m_fElapsed = 1.0f;
    m_car->AnalyzeCarAvgSpeed(kDt);
    EXPECT_EQ(m_car->m_fAvgSpeed, 0);  // not before 2 s
    m_car->m_fElapsed = 2.0f;
    for (int i = 0; i < 120; ++i) {
        m_car->m_fElapsed += kDt;
        c->SetTransform(c->GetPosition() + b2Vec2(10 * kDt, 0), 0);
        m_car->AnalyzeCarAvgSpeed(kDt);
    }
    EXPECT_LE(m_car->m_posTimes.size(), 15u);
    EXPECT_NEAR(m_car->m_fAvgSpeed, 10, 0.01f);
    EXPECT_NEAR(m_car->getSceneScale(), HeroCar::sceneScaleForSpeed(10), 1e-3);
}

}  // namespace
