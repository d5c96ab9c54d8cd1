#include <gtest/gtest.h>

#include <cmath>

#include "game/bodynode/DrawBridgeNode.h"
#include "game/fillpolygon/WorldTestSupport.h"

using namespace kengine;

namespace {

class DrawBridgeNodeTest : public worldtest::WorldTest {
protected:
    DrawBridgeNode* drawbridge(const b2Vec2& a, const b2Vec2& b, const char* value = nullptr) {
        b2Body* level = lineBody(b2Vec2(0, 0), a, b);
        level->SetType(b2_dynamicBody);  // as the level reader makes a shape without density=0
        DrawBridgeNode* node = DrawBridgeNode::create();
        if (value) node->setParameters({{"value", value}});
        node->initWithBody(level, game());
        game()->addBodyNode(node, 0);
        return node;
    }
    static float boardLength(b2Body* board) {
        const auto* box = static_cast<const b2PolygonShape*>(board->GetFixtureList()->GetShape());
        float maxY = 0;
        for (int i = 0; i < box->m_count; ++i) maxY = std::max(maxY, box->m_vertices[i].y);
        return 2 * maxY;
    }
};

}  // namespace

TEST_F(DrawBridgeNodeTest, BoardLengthByKind) {
    struct Case {
        const char* value;
        float length;
        const char* picture;
    };
    // Drawn 6 m long at 45 degrees.
    for (const Case& c : {Case{nullptr, 5.33f, "/drawBridge.png"}, Case{"0", 5.33f, "/drawBridge.png"},
                          Case{"1", 8.0f, "/drawBridge1.png"}, Case{"2", 6.0f, "/drawBridge.png"}}) {
        SCOPED_TRACE(c.value ? c.value : "none");
        DrawBridgeNode* d =
            drawbridge(b2Vec2(0, 0), b2Vec2(6 * std::sqrt(0.5f), 6 * std::sqrt(0.5f)), c.value);
        EXPECT_NEAR(boardLength(d->getBody()), c.length, 1e-3);
        ASSERT_NE(d->getSprite(), nullptr);
        EXPECT_EQ(d->getSprite()->getZOrder(), -10);
        Texture2D* want =
            TextureCache::getInstance().textureForKey(std::string(worldtest::kTheme) + c.picture);
        EXPECT_EQ(d->getSprite()->getTexture(), want);
    }
    EXPECT_FLOAT_EQ(DrawBridgeNode::boardLengthFor(7, 3.5f), 3.5f);
}

TEST_F(DrawBridgeNodeTest, HingesAtTheLowerEndWhicheverEndCameFirst) {
    // Upper end first: (10, 8) down to (6, 5).
    DrawBridgeNode* d = drawbridge(b2Vec2(10, 8), b2Vec2(6, 5));
    const float angle = std::atan2(3.0f, 4.0f);
    EXPECT_EQ(d->getBodyNodeType(), 10);
    EXPECT_NEAR(d->getAngle(), angle, 1e-5);
    EXPECT_NEAR(d->getCenter().x, 6 + 2.665f * std::cos(angle), 1e-4);
    EXPECT_NEAR(d->getCenter().y, 5 + 2.665f * std::sin(angle), 1e-4);
    EXPECT_NEAR(d->getBody()->GetPosition().x, d->getCenter().x, 1e-4);
    EXPECT_NEAR(d->getBody()->GetAngle(), angle - float(M_PI_2), 1e-5);
    EXPECT_NEAR(d->getHingeAnchor()->GetPosition().x, 6, 1e-5);
    EXPECT_NEAR(d->getHingeAnchor()->GetPosition().y, 4.95f, 1e-5);
    ASSERT_NE(d->getHinge(), nullptr);
    EXPECT_TRUE(d->getHinge()->IsMotorEnabled());
    EXPECT_FLOAT_EQ(d->getHinge()->GetMotorSpeed(), 0);
    EXPECT_FLOAT_EQ(d->getHinge()->GetMaxMotorTorque(), 20);
    EXPECT_FALSE(d->getHinge()->IsLimitEnabled());
    EXPECT_FALSE(d->getBody()->IsEnabled());
    ASSERT_EQ(game()->getBodyNodePosInfo().size(), 1u);
    EXPECT_NEAR(game()->getBodyNodePosInfo()[0].pos.x, d->getCenter().x * 48, 1e-2);
    // The picture lies along the board.
    EXPECT_NEAR(d->getSprite()->getRotation(), -angle * 57.29578f, 1e-3);
}

TEST_F(DrawBridgeNodeTest, TheBrakeHoldsANearlyUprightBoardAndLetsATiltedOneSink) {
    // 5.33 m of 1.5 kg/m² board: weight pulls about 46 N·m at 53 degrees, about 15 N·m at 79 degrees.
    DrawBridgeNode* upright = drawbridge(b2Vec2(0, 0), b2Vec2(1, 5));
    DrawBridgeNode* tilted = drawbridge(b2Vec2(20, 0), b2Vec2(23, 4));
    const float uprightAngle = upright->getBody()->GetAngle(), tiltedAngle = tilted->getBody()->GetAngle();
    upright->setActive(true);
    tilted->setActive(true);
    step(60);
    EXPECT_NEAR(upright->getBody()->GetAngle(), uprightAngle, 0.01f);
    EXPECT_LT(tilted->getBody()->GetAngle(), tiltedAngle - 0.05f);
}

TEST_F(DrawBridgeNodeTest, GoesWithItsBoard) {
    RefPtr<DrawBridgeNode> d = drawbridge(b2Vec2(0, 0), b2Vec2(3, 4));
    const int bodies = world()->GetBodyCount();
    // As the scene drops a passed obstacle: out of its list first, then the level body.
    game()->clearActivatedNodes();
    d->removeBodyNode();
    game()->removeB2Bodies();
    EXPECT_EQ(d->getBody(), nullptr);
    EXPECT_EQ(d->getParent(), nullptr);
    d->update(0);  // nothing left to follow
    d = nullptr;
    AutoreleasePool::instance().clear();
    EXPECT_EQ(world()->GetBodyCount(), bodies - 2);
}
