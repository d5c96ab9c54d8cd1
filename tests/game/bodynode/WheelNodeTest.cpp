#include <gtest/gtest.h>

#include "game/bodynode/CarTestSupport.h"
#include "game/bodynode/WheelNode.h"

using cartest::ProbeNode;
using cartest::Rig;
using testsupport::LogCapture;

namespace {

// A wheel resting on the rig's ground at x = 0, with a probe of the given type under it.
struct WheelOnThing {
    Rig rig;
    WheelNode* wheel = nullptr;
    ProbeNode* thing = nullptr;
    explicit WheelOnThing(int thingType) : rig(-1) {
        rig.box(b2Vec2(0, -0.5f), 3, 0.5f, thingType, &thing);
        b2BodyDef d;
        d.type = b2_dynamicBody;
        d.position.Set(0, 0.39f);
        b2Body* b = rig.world()->CreateBody(&d);
        b2CircleShape c;
        c.m_radius = 0.4f;
        b->CreateFixture(&c, 1);
        wheel = WheelNode::create();
        wheel->initWithBody(b, rig.game());
        rig.game()->getGameLayer()->addChild(wheel, 1);
        rig.world()->Step(1.0f / 60, 10, 10);
    }
};

TEST(WheelNodeTest, OnlyGroundLikeObjectsPutTheWheelOnTheGround) {
    const struct {
        int type;
        bool inAir;
    } cases[] = {
        {kBodyNodeTypeTerrain, false}, {kBodyNodeTypeBridge, false},     {kBodyNodeTypeBridge2, false},
        {kBodyNodeTypeTree, false},    {kBodyNodeTypeStone, false},      {kBodyNodeTypeDrawBridge, false},
        {kBodyNodeTypeIcicle, true},   {kBodyNodeTypeSeesaw, true},      {kBodyNodeTypeCoin, true},
        {kBodyNodeTypeBase, true},     {kBodyNodeTypeCliffSensor, true},
    };
    for (const auto& c : cases) {
        WheelOnThing w(c.type);
        ASSERT_EQ(w.wheel->m_contacts.m_nContactCount, 1) << c.type;
        w.rig.game()->setGameState(kGameStateRacing);
        w.wheel->update(1.0f / 60);
        EXPECT_EQ(w.wheel->m_bInAir, c.inAir) << c.type;
        EXPECT_EQ(w.thing->m_nTouches, 1) << c.type;  // every object gets its touch
        EXPECT_EQ(w.wheel->getBodyNodeType(), 8);
    }
}

TEST(WheelNodeTest, TheFlagOnlyChangesWhileRacingAndTouchesRepeatEveryStep) {
    WheelOnThing w(kBodyNodeTypeTerrain);
    for (GameState s : {kGameStateReady, kGameStatePaused, kGameStateEnding, kGameStateOver}) {
        w.rig.game()->setGameState(s);
        w.wheel->update(1.0f / 60);
        EXPECT_TRUE(w.wheel->m_bInAir) << s;
    }
    EXPECT_EQ(w.thing->m_nTouches, 0);
    w.rig.game()->setGameState(kGameStateRacing);
    for (int i = 0; i < 5; ++i) {
        w.rig.world()->Step(1.0f / 60, 10, 10);
        w.wheel->update(1.0f / 60);
    }
    EXPECT_FALSE(w.wheel->m_bInAir);
    EXPECT_EQ(w.thing->m_nTouches, 5);
    // Lifted off: the contact ends and the wheel is in the air again.
    w.wheel->getBody()->SetTransform(b2Vec2(0, 5), 0);
    w.rig.world()->Step(1.0f / 60, 10, 10);
    EXPECT_EQ(w.wheel->m_contacts.m_nContactCount, 0);
    w.wheel->update(1.0f / 60);
    EXPECT_TRUE(w.wheel->m_bInAir);
}

TEST(WheelNodeTest, EachOfTwoFixturesOnOneOtherFixtureKeepsItsRecord) {
    WheelOnThing w(kBodyNodeTypeTerrain);
    b2Body* b = w.wheel->getBody();
    b2CircleShape c;
    c.m_radius = 0.3f;
    c.m_p.Set(0.3f, -0.1f);
    b2Fixture* second = b->CreateFixture(&c, 1);
    w.rig.world()->Step(1.0f / 60, 10, 10);
    ASSERT_EQ(w.wheel->m_contacts.m_nContactCount, 2);
    b2Fixture* first = second->GetNext();  // Box2D lists the newest fixture first
    // Ending the first fixture's contact frees its own record, not the other one's.
    b->DestroyFixture(first);
    ASSERT_EQ(w.wheel->m_contacts.m_nContactCount, 1);
    int own = 0;
    for (const CarContact& r : w.wheel->m_contacts.m_contacts)
        if (r.pOtherFixture) {
            EXPECT_EQ(r.pOwnFixture, second);
            EXPECT_TRUE(r.bUsed);
            EXPECT_EQ(r.point, b2Vec2(0, 0));
            // From the ground up towards the wheel.
            EXPECT_GT(r.normal.y, 0.9f);
            ++own;
        }
    EXPECT_EQ(own, 1);
}

TEST(WheelNodeTest, RadiusOfTheFirstCircleOrZero) {
    LogCapture log;
    WheelOnThing w(kBodyNodeTypeTerrain);
    EXPECT_FLOAT_EQ(w.wheel->getWheelRadius(), 0.4f);
    b2Body* b = w.wheel->getBody();
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.2f);
    b->CreateFixture(&box, 1);
    EXPECT_EQ(w.wheel->getWheelRadius(), 0);
    EXPECT_TRUE(log.contains("Assert failed: wheelNode's shape should be circle"));
}

TEST(WheelNodeTest, AFullTableDropsTheNewContact) {
    LogCapture log;
    WheelOnThing w(kBodyNodeTypeTerrain);
    for (CarContact& r : w.wheel->m_contacts.m_contacts)
        r.pOtherFixture = w.wheel->getBody()->GetFixtureList();
    w.wheel->m_contacts.m_nContactCount = CarContactTable::kSlots;
    b2Body* b = w.wheel->getBody();
    b->SetTransform(b2Vec2(0, 5), 0);
    w.rig.world()->Step(1.0f / 60, 10, 10);  // the old contact ends: no record matches, nothing changes
    EXPECT_EQ(w.wheel->m_contacts.m_nContactCount, CarContactTable::kSlots);
    b->SetTransform(b2Vec2(0, 0.39f), 0);
    w.rig.world()->Step(1.0f / 60, 10, 10);
    EXPECT_TRUE(log.contains("Assert failed: LevelSVG: Can't find an empty place in the contacts"));
    EXPECT_EQ(w.wheel->m_contacts.m_nContactCount, CarContactTable::kSlots);
}

}  // namespace
