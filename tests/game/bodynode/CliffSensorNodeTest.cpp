#include <gtest/gtest.h>

#include "game/bodynode/CliffSensorNode.h"
#include "game/fillpolygon/WorldTestSupport.h"

TEST(CliffSensorNodeShapeTest, IsATenByFourSensorBoxStandingUpright) {
    b2World world(b2Vec2(0, -12));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(3, 4);
    def.angle = 0.7f;
    b2Body* b = world.CreateBody(&def);
    b2EdgeShape drawn;
    drawn.SetTwoSided(b2Vec2(0, 0), b2Vec2(1, 1));
    b->CreateFixture(&drawn, 0);
    kengine::RefPtr<CliffSensorNode> cliff = CliffSensorNode::create();
    cliff->initWithBody(b, nullptr);
    EXPECT_EQ(cliff->getBodyNodeType(), 12);
    EXPECT_EQ(b->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(b->GetAngle(), 0);
    ASSERT_NE(b->GetFixtureList(), nullptr);
    EXPECT_EQ(b->GetFixtureList()->GetNext(), nullptr);
    EXPECT_TRUE(b->GetFixtureList()->IsSensor());
    const b2AABB box = b->GetFixtureList()->GetAABB(0);
    EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 10, 0.05f);
    EXPECT_NEAR(box.upperBound.y - box.lowerBound.y, 4, 0.05f);
    cliff->setBody(nullptr);
}

class CliffSensorNodeTest : public worldtest::WorldTest {};

TEST_F(CliffSensorNodeTest, ReportsTheFallOnlyWhileRacingAndAgainAfterwards) {
    CliffSensorNode* cliff = CliffSensorNode::create();
    cliff->initWithBody(body(b2Vec2(20, 0)), game());
    game()->addBodyNode(cliff, 0);
    for (GameState s : {kGameStateReady, kGameStatePaused, kGameStateOver}) {
        game()->setGameState(s);
        cliff->touchedByHero();
        EXPECT_EQ(game()->getGameState(), s);
        EXPECT_TRUE(cliff->getBody()->IsEnabled());
    }
    game()->setGameState(kGameStateRacing);
    cliff->touchedByHero();
    EXPECT_EQ(game()->getGameState(), kGameStateEnding);
    EXPECT_TRUE(cliff->getBody()->IsEnabled());
}
