#include <gtest/gtest.h>

#include "game/bodynode/GasNode.h"
#include "game/fillpolygon/WorldTestSupport.h"
#include "game/bodynode/GasSprite.h"

using namespace kengine;

namespace {

class GasNodeTest : public worldtest::WorldTest {
protected:
    GasNode* can(const b2Vec2& at) {
        b2Body* b = body(at);
        b2CircleShape placeholder;
        placeholder.m_radius = 1.0f;
        b->CreateFixture(&placeholder, 0);
        GasNode* g = GasNode::create();
        g->initWithBody(b, game());
        game()->addBodyNode(g, 0);
        return g;
    }
};

}  // namespace

TEST_F(GasNodeTest, IsTakenAnywhereWithinFourMetresUpOrDownAndAlmostOneMetreAcross) {
    GasNode* g = can(b2Vec2(10, 10));
    EXPECT_EQ(g->getBodyNodeType(), 14);
    EXPECT_EQ(g->getValue(), 100);
    const b2Fixture* sensor = g->getBody()->GetFixtureList();
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(sensor->IsSensor());
    EXPECT_EQ(sensor->GetNext(), nullptr);

    struct Case {
        float dx, dy;
        bool taken;
    };
    // A small probe (5 cm) where a car part could pass.
    b2CircleShape probe;
    probe.m_radius = 0.05f;
    for (const Case& c :
         {Case{0, 3.9f, true}, Case{0, -3.9f, true}, Case{0.5f, 0, true}, Case{-0.5f, 2, true},
          Case{0, 4.2f, false}, Case{0, -4.2f, false}, Case{0.75f, 0, false}, Case{-0.75f, -1, false}}) {
        b2Transform at;
        at.Set(b2Vec2(10 + c.dx, 10 + c.dy), 0);
        const bool overlap =
            b2TestOverlap(sensor->GetShape(), 0, &probe, 0, g->getBody()->GetTransform(), at);
        EXPECT_EQ(overlap, c.taken) << c.dx << ", " << c.dy;
    }
}

TEST_F(GasNodeTest, TouchRefuelsOnceAndShowsTheCan) {
    GasNode* g = can(b2Vec2(10, 10));
    g->setValue(70);
    ASSERT_NE(g->getSprite(), nullptr);
    EXPECT_EQ(g->getSprite()->getParent(), game()->getGameLayer());
    EXPECT_EQ(g->getSprite()->getZOrder(), 100);
    ASSERT_EQ(game()->getBonusPosInfo().size(), 1u);

    g->touchedByHero();
    EXPECT_TRUE(game()->isGasPicked());
    EXPECT_FALSE(g->getBody()->IsEnabled());
    game()->clearSoundRequests();
    g->touchedByHero();
    EXPECT_FALSE(game()->isGasPicked());
}
