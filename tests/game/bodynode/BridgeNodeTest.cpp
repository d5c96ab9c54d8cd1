#include <gtest/gtest.h>

#include <cmath>

#include "game/bodynode/BridgeNode.h"
#include "game/bodynode/BridgeNode2.h"
#include "game/fillpolygon/WorldTestSupport.h"
#include "game/util/WorldLimits.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

class BridgeNodeTest : public worldtest::WorldTest {
protected:
    template <class T>
    T* bridge(const b2Vec2& a, const b2Vec2& b, const char* value = nullptr) {
        T* node = T::create();
        if (value) node->setParameters({{"value", value}});
        node->initWithBody(lineBody(b2Vec2(0, 0), a, b), game());
        game()->addBodyNode(node, 0);
        return node;
    }
};

}  // namespace

TEST_F(BridgeNodeTest, PlankCountFollowsTheLineLength) {
    struct Case {
        float length;
        int planks;
    };
    for (const Case& c : {Case{6.0f, 10}, Case{5.9f, 10}, Case{5.4f, 9}, Case{0.6f, 1}, Case{0.004f, 0},
                          // A level's NaN or 100 km line: no plank, or the most one object may have.
                          Case{std::nanf(""), 0}, Case{1e5f, WorldLimits::kMaxPiecesPerObject}}) {
        EXPECT_EQ(BridgeNode::plankCountFor(c.length), c.planks) << c.length;
    }
    BridgeNode* b = bridge<BridgeNode>(b2Vec2(10, 5), b2Vec2(16, 5));
    EXPECT_EQ(b->getPlanks().size(), 10u);
}

TEST_F(BridgeNodeTest, PlanksHangFromAnchorsAtBothEndsAndStartSwitchedOff) {
    BridgeNode* b = bridge<BridgeNode>(b2Vec2(10, 5), b2Vec2(16, 5));
    EXPECT_EQ(b->getBodyNodeType(), 2);
    EXPECT_EQ(b->getBridgeKey(), "default");
    EXPECT_EQ(b->getBody()->GetFixtureList(), nullptr);
    EXPECT_NEAR(b->getLeftAnchor()->GetPosition().x, 9.94f, 1e-4);
    EXPECT_NEAR(b->getLeftAnchor()->GetPosition().y, 4.85f, 1e-4);
    EXPECT_NEAR(b->getRightAnchor()->GetPosition().x, 16.06f, 1e-4);
    const auto& planks = b->getPlanks();
    EXPECT_NEAR(planks.front()->GetPosition().x, 10.0666667f + 0.3f, 1e-4);
    EXPECT_NEAR(planks.front()->GetPosition().y, 4.94f, 1e-4);
    for (b2Body* p : planks) {
        EXPECT_FALSE(p->IsEnabled());
        EXPECT_EQ(BodyNode::fromBody(p), b);
        ASSERT_NE(b->getPlankSprite(p), nullptr);
        EXPECT_EQ(b->getPlankSprite(p)->getZOrder(), -1);
    }
    // Eleven hinges: anchor, ten planks, anchor.
    EXPECT_EQ(world()->GetJointCount(), 11);
    ASSERT_EQ(game()->getBodyNodePosInfo().size(), 1u);
    EXPECT_EQ(game()->getBodyNodePosInfo()[0].pos, Vec2(16 * 48, 5 * 48));
    EXPECT_FALSE(b->getActiveFlag());

    b->setActive(true);
    for (b2Body* p : planks) EXPECT_TRUE(p->IsEnabled());
    EXPECT_TRUE(b->getLeftAnchor()->IsEnabled());
}

TEST_F(BridgeNodeTest, DrawnRightToLeftTheChainStillRunsFromTheFirstEnd) {
    BridgeNode* b = bridge<BridgeNode>(b2Vec2(16, 5), b2Vec2(10, 5));
    const auto& planks = b->getPlanks();
    ASSERT_EQ(planks.size(), 10u);
    EXPECT_GT(planks.front()->GetPosition().x, planks.back()->GetPosition().x);
    EXPECT_NEAR(b->getLeftAnchor()->GetPosition().x, 15.94f, 1e-4);
    EXPECT_EQ(game()->getBodyNodePosInfo()[0].pos, Vec2(10 * 48, 5 * 48));
}

TEST_F(BridgeNodeTest, CarriesALoadWhenSwitchedOn) {
    BridgeNode* b = bridge<BridgeNode>(b2Vec2(10, 5), b2Vec2(16, 5));
    b->setActive(true);
    b2Body* load = body(b2Vec2(13, 6), b2_dynamicBody);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.3f);
    load->CreateFixture(&box, 2.0f);
    step(120);
    EXPECT_GT(load->GetPosition().y, 3.5f);
    // Sprites follow their planks.
    b->update(0);
    b2Body* mid = b->getPlanks()[5];
    EXPECT_NEAR(b->getPlankSprite(mid)->getPositionX(), mid->GetPosition().x * 48, 1e-2);
}

TEST_F(BridgeNodeTest, SpritesFollowPlanksMovedAsleepSwitchedOffOrBack) {
    BridgeNode* b = bridge<BridgeNode>(b2Vec2(10, 5), b2Vec2(16, 5));
    b2Body* plank = b->getPlanks()[3];
    Sprite* sprite = b->getPlankSprite(plank);
    ASSERT_NE(sprite, nullptr);
    auto expectPosed = [&](const char* what) {
        EXPECT_FLOAT_EQ(sprite->getPositionX(), plank->GetPosition().x * 48) << what;
        EXPECT_FLOAT_EQ(sprite->getPositionY(), plank->GetPosition().y * 48) << what;
        EXPECT_NEAR(sprite->getRotation(), -plank->GetAngle() * 57.29578f, 1e-3) << what;
    };
    const b2Vec2 start = plank->GetPosition();
    const float startAngle = plank->GetAngle();
    const struct {
        bool enabled, awake;
        b2Vec2 at;
        float angle;
    } moves[] = {
        {false, false, start + b2Vec2(0.5f, 0), startAngle},  // switched off: nothing wakes it
        {true, false, start + b2Vec2(0.5f, 0.25f), startAngle},
        {true, false, start + b2Vec2(0.5f, 0.25f), 0.3f},  // the angle alone
        {true, true, start + b2Vec2(0.5f, 0.25f), 0.3f},   // the same pose awake
        {true, false, start, startAngle},                  // back where it was first posed
    };
    for (const auto& m : moves) {
        plank->SetEnabled(m.enabled);
        plank->SetTransform(m.at, m.angle);
        plank->SetAwake(m.awake);
        b->update(0);
        expectPosed(m.enabled ? (m.awake ? "awake" : "asleep") : "switched off");
    }
}

TEST_F(BridgeNodeTest, ConveyorPutsRollersOnEveryOtherPlank) {
    // 2.8 m: 5 planks, rollers on 0, 2 and 4.
    BridgeNode2* b = bridge<BridgeNode2>(b2Vec2(0, 5), b2Vec2(2.8f, 5));
    EXPECT_EQ(b->getBodyNodeType(), 3);
    EXPECT_EQ(b->getParamKey(), "default");
    EXPECT_EQ(b->getBridgeKey(), "default");
    ASSERT_EQ(b->getPlanks().size(), 5u);
    ASSERT_EQ(b->getRollers().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        b2Body* roller = b->getRollers()[i];
        EXPECT_EQ(roller->GetPosition(), b->getPlanks()[2 * i]->GetPosition());
        EXPECT_FLOAT_EQ(roller->GetFixtureList()->GetShape()->m_radius, 0.25f);
        EXPECT_FALSE(roller->IsEnabled());
        ASSERT_NE(b->getRollerSprite(roller), nullptr);
        EXPECT_EQ(b->getRollerSprite(roller)->getZOrder(), -2);
    }
    int motors = 0;
    for (b2Joint* j = world()->GetJointList(); j; j = j->GetNext()) {
        auto* r = static_cast<b2RevoluteJoint*>(j);
        if (r->IsMotorEnabled()) {
            ++motors;
            EXPECT_FLOAT_EQ(r->GetMotorSpeed(), -8);
            EXPECT_FLOAT_EQ(r->GetMaxMotorTorque(), 300);
        }
    }
    EXPECT_EQ(motors, 3);
    b->setActive(true);
    for (b2Body* r : b->getRollers()) EXPECT_TRUE(r->IsEnabled());
    EXPECT_EQ(game()->getBodyNodePosInfo().size(), 1u);
}

TEST_F(BridgeNodeTest, LevelObjectsThatCannotBeBuiltAreLeftAsDrawn) {
    struct Case {
        const char* what;
        bool conveyor;
        bool edge;
        const char* value;
    };
    for (const Case& c : {Case{"plank bridge without a line", false, false, nullptr},
                          Case{"conveyor without a line", true, false, nullptr},
                          Case{"conveyor with an unknown parameter row", true, true, "missing"}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        b2Body* level = body(b2Vec2(3, 3));
        b2PolygonShape box;
        box.SetAsBox(1, 1);
        if (c.edge) {
            b2EdgeShape edge;
            edge.SetTwoSided(b2Vec2(0, 0), b2Vec2(6, 0));
            level->CreateFixture(&edge, 0);
        } else {
            level->CreateFixture(&box, 0);
        }
        const int bodies = world()->GetBodyCount();
        testsupport::LogCapture logs;
        BridgeNode* b = c.conveyor ? BridgeNode2::create() : BridgeNode::create();
        if (c.value) b->setParameters({{"value", c.value}});
        b->initWithBody(level, game());
        game()->addBodyNode(b, 0);
        EXPECT_EQ(world()->GetBodyCount(), bodies);
        EXPECT_NE(level->GetFixtureList(), nullptr);
        EXPECT_TRUE(game()->getBodyNodePosInfo().empty());
        EXPECT_FALSE(logs.lines().empty());
    }
}

TEST_F(BridgeNodeTest, ALineTooShortForAPlankBuildsAnchorsOnlyAndStillRegisters) {
    testsupport::LogCapture logs;
    BridgeNode* b = bridge<BridgeNode>(b2Vec2(10, 5), b2Vec2(10.002f, 5));
    EXPECT_TRUE(b->getPlanks().empty());
    EXPECT_EQ(world()->GetJointCount(), 0);
    EXPECT_EQ(game()->getBodyNodePosInfo().size(), 1u);
    b->setActive(true);
    EXPECT_TRUE(logs.contains("too short"));
}

TEST_F(BridgeNodeTest, RemovalDestroysEveryBodyItBuilt) {
    const int before = world()->GetBodyCount();
    RefPtr<BridgeNode2> b = bridge<BridgeNode2>(b2Vec2(0, 5), b2Vec2(6, 5));
    EXPECT_EQ(world()->GetBodyCount(), before + 1 + 2 + 10 + 5);
    // As the scene drops a passed obstacle: out of its list first, then the level body.
    game()->clearActivatedNodes();
    b->removeBodyNode();
    game()->removeB2Bodies();
    EXPECT_EQ(b->getParent(), nullptr);
    b = nullptr;
    AutoreleasePool::instance().clear();
    EXPECT_EQ(world()->GetBodyCount(), before);
    EXPECT_EQ(world()->GetJointCount(), 0);
}
