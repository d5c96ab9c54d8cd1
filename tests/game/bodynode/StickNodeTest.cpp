#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/bodynode/CarTestSupport.h"
#include "game/bodynode/CoinNode.h"
#include "game/bodynode/StickNode.h"
#include "game/rubestuff/b2dJsonCar.h"

using cartest::CarResources;
using cartest::ProbeNode;
using cartest::Rig;
using testsupport::LogCapture;

namespace {

// A loose stick resting on a probe of the given type.
struct StickOnThing {
    Rig rig{-1};
    StickNode* stick = nullptr;
    ProbeNode* thing = nullptr;
    explicit StickOnThing(int type) {
        rig.box(b2Vec2(0, -0.5f), 3, 0.5f, type, &thing);
        b2BodyDef d;
        d.type = b2_dynamicBody;
        d.position.Set(0, 0.14f);
        b2Body* b = rig.world()->CreateBody(&d);
        b2CircleShape c;
        c.m_radius = 0.15f;
        b->CreateFixture(&c, 1);
        stick = StickNode::create();
        stick->initWithBody(b, rig.game());
        rig.game()->getGameLayer()->addChild(stick, 1);
        rig.world()->Step(1.0f / 60, 10, 10);
    }
};

TEST(StickNodeTest, CoinsAndDrawbridgesAreTouchedTwiceEverythingElseOnce) {
    const struct {
        int type;
        int touches;
        bool dies;
    } cases[] = {
        {kBodyNodeTypeCoin, 2, false},   {kBodyNodeTypeDrawBridge, 2, false}, {kBodyNodeTypeTerrain, 1, true},
        {kBodyNodeTypeBridge, 1, true},  {kBodyNodeTypeBridge2, 1, true},     {kBodyNodeTypeTree, 1, false},
        {kBodyNodeTypeIcicle, 1, false}, {kBodyNodeTypeGas, 1, false},
    };
    for (const auto& c : cases) {
        StickOnThing s(c.type);
        ASSERT_EQ(s.stick->m_contacts.m_nContactCount, 1) << c.type;
        s.rig.game()->setGameState(kGameStateReady);
        s.stick->update(1.0f / 60);
        EXPECT_EQ(s.thing->m_nTouches, c.touches) << c.type;
        EXPECT_EQ(s.stick->m_bDead, c.dies) << c.type;
        EXPECT_EQ(s.stick->getBodyNodeType(), 0);
    }
}

TEST(StickNodeTest, ACoinTouchedTwiceByTheStickPaysOnce) {
    Rig rig(-1);
    b2BodyDef cd;
    cd.position.Set(0, 0);
    b2Body* coinBody = rig.world()->CreateBody(&cd);
    b2CircleShape c;
    c.m_radius = 0.3f;
    b2FixtureDef fd;
    fd.shape = &c;
    fd.isSensor = true;
    coinBody->CreateFixture(&fd);
    CoinNode* coin = CoinNode::create();
    coin->setValue(25);
    ASSERT_TRUE(coin->initWithBody(coinBody, rig.game()));
    rig.game()->getGameLayer()->addChild(coin, 0);

    b2BodyDef sd;
    sd.type = b2_dynamicBody;
    sd.gravityScale = 0;
    sd.position.Set(0.1f, 0);
    b2Body* stickBody = rig.world()->CreateBody(&sd);
    c.m_radius = 0.15f;
    stickBody->CreateFixture(&c, 1);
    StickNode* stick = StickNode::create();
    stick->initWithBody(stickBody, rig.game());
    rig.game()->getGameLayer()->addChild(stick, 1);
    rig.world()->Step(1.0f / 60, 10, 10);
    ASSERT_EQ(stick->m_contacts.m_nContactCount, 1);
    rig.game()->setGameState(kGameStateRacing);
    int before = rig.game()->getCoinsCollected();
    stick->update(1.0f / 60);
    EXPECT_EQ(rig.game()->getCoinsCollected() - before, 25);
    EXPECT_TRUE(coin->isTouched());
    EXPECT_FALSE(stick->m_bDead);  // a coin is no ground
    // The coin switched its sensor off: the contact is gone and nothing more is paid.
    EXPECT_EQ(stick->m_contacts.m_nContactCount, 0);
    stick->update(1.0f / 60);
    EXPECT_EQ(rig.game()->getCoinsCollected() - before, 25);
}

TEST(StickNodeTest, GroundOutsideTheRaceMarksTheCarDeadOnceWithoutEndingTheRun) {
    StickOnThing s(kBodyNodeTypeTerrain);
    GameNode* g = s.rig.game();
    g->setGameState(kGameStateReady);
    s.stick->update(1.0f / 60);
    EXPECT_TRUE(s.stick->m_bDead);
    EXPECT_TRUE(s.stick->m_bSoftenPending);
    EXPECT_FALSE(s.stick->m_bHitGround);
    EXPECT_TRUE(g->isFlagCrack());
    EXPECT_EQ(g->getGameState(), kGameStateReady);
    g->clearSoundRequests();
    g->setGameState(kGameStateRacing);
    s.stick->update(1.0f / 60);  // dead already: no second crack and no death
    EXPECT_FALSE(g->isFlagCrack());
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    s.stick->reviveJoint();
    EXPECT_FALSE(s.stick->m_bDead || s.stick->m_bSoftenPending || s.stick->m_bHitGround);
    s.stick->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_EQ(g->getGameOverReason(), "DRIVER DOWN");
}

class StickOfTheCarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_car = m_rig.car(b2Vec2(5, 3));
        ASSERT_NE(m_car, nullptr);
        m_stick = m_car->m_pStickNode;
        ASSERT_NE(m_stick, nullptr);
        m_loader = m_car->getCarLoader();
    }
    // The head put onto the ground.
    void headDown() {
        m_stick->getBody()->SetTransform(b2Vec2(5, 0.14f), 0);
        m_rig.world()->Step(1.0f / 60, 10, 10);
    }

    CarResources m_res;
    Rig m_rig;
    HeroCar* m_car = nullptr;
    StickNode* m_stick = nullptr;
    b2dJsonCar* m_loader = nullptr;
};

TEST_F(StickOfTheCarTest, TheCarFallsApartOnceTheRunIsEnding) {
    GameNode* g = m_rig.game();
    b2Joint* neck = m_loader->getJointByName("stickJoint1");
    b2Joint* seat = m_loader->getJointByName("stickJoint2");
    b2Joint* belt = m_loader->getJointByName("stickJoint3");
    b2Joint* box = m_loader->getJointByName("attachmentJoint1");
    ASSERT_TRUE(neck && seat && belt && box);
    int joints = m_rig.world()->GetJointCount();

    // The death ends the run, and the ending state reached in the same update lets the car fall apart.
    g->setGameState(kGameStateRacing);
    headDown();
    m_stick->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_TRUE(m_stick->m_bDead);
    EXPECT_FALSE(m_stick->m_bSoftenPending);
    // The neck goes limp at 2 Hz keeping its damping ratio (0.5); the two seat welds are gone.
    auto* weld = static_cast<b2WeldJoint*>(neck);
    float i = JointSprings::weldAngularMass(*weld);
    float w = 2 * b2_pi * 2;
    EXPECT_NEAR(weld->GetStiffness(), i * w * w, 1e-4);
    EXPECT_NEAR(weld->GetDamping(), 2 * i * 0.5f * w, 1e-5);
    EXPECT_EQ(m_rig.world()->GetJointCount(), joints - 2);
    EXPECT_EQ(m_loader->getJointByName("stickJoint2"), nullptr);
    EXPECT_TRUE(m_loader->m_vecStickJoints.empty());
    EXPECT_TRUE(m_stick->m_vecBreakJoints.empty());
    for (b2Joint* j : m_stick->m_vecSoftenJoints) {
        EXPECT_NE(j, seat);
        EXPECT_NE(j, belt);
    }
    // The breakable box stays as it was: it is the car's business, not the stick's.
    EXPECT_EQ(static_cast<b2WeldJoint*>(box)->GetStiffness(), 0);

    // Nothing is softened or destroyed a second time, whatever happens next.
    m_stick->m_bSoftenPending = true;
    m_stick->update(1.0f / 60);
    EXPECT_EQ(m_rig.world()->GetJointCount(), joints - 2);
    m_rig.frames(30);  // the loosened car keeps simulating without touching a destroyed joint
}

TEST_F(StickOfTheCarTest, OutsideTheRaceTheSofteningWaitsForTheEnd) {
    GameNode* g = m_rig.game();
    g->setGameState(kGameStateReady);
    headDown();
    int joints = m_rig.world()->GetJointCount();
    m_stick->update(1.0f / 60);
    EXPECT_TRUE(m_stick->m_bSoftenPending);
    EXPECT_EQ(m_rig.world()->GetJointCount(), joints);
    g->setGameState(kGameStateEnding);  // e.g. the exit button of the pause pop-up
    m_stick->update(1.0f / 60);
    EXPECT_FALSE(m_stick->m_bSoftenPending);
    EXPECT_EQ(m_rig.world()->GetJointCount(), joints - 2);
}

TEST_F(StickOfTheCarTest, APvpCrashRevivesTheCarAndRearmsTheStick) {
    GameNode* g = m_rig.game();
    g->setPvp(true);
    g->setGameState(kGameStateRacing);
    g->getInput().press(kOperateAccelerate);
    m_car->m_fGas = 10;  // each revive adds a tenth of the tank (45)
    headDown();
    m_stick->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(g->getOperateState(), kOperateNone);
    EXPECT_TRUE(g->getHeldPedals().empty());
    EXPECT_FALSE(m_stick->m_bDead);  // re-armed by the revive
    EXPECT_FALSE(m_stick->m_bSoftenPending);
    EXPECT_FLOAT_EQ(m_car->m_fGas, 14.5f);
    // The car stands upright above the spot again.
    EXPECT_FLOAT_EQ(m_car->getBody()->GetAngle(), 0);
    // A second crash is a crash again.
    headDown();
    int joints = m_rig.world()->GetJointCount();
    m_stick->update(1.0f / 60);
    EXPECT_FLOAT_EQ(m_car->m_fGas, 19.0f);  // detected and revived again
    EXPECT_FALSE(m_stick->m_bDead);
    EXPECT_EQ(m_rig.world()->GetJointCount(), joints);  // a revived car never falls apart
}

}  // namespace
