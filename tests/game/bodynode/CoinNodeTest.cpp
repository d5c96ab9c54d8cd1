#include <gtest/gtest.h>

#include "game/bodynode/CoinNode.h"
#include "game/bodynode/GasNode.h"
#include "game/fillpolygon/WorldTestSupport.h"
#include "game/bodynode/CoinSprite.h"

using namespace kengine;

namespace {

class CoinNodeTest : public worldtest::WorldTest {
protected:
    // A coin as the terrain makes one: a static body with a stand-in circle, then the node.
    CoinNode* coin(int value, const b2Vec2& at) {
        b2Body* b = body(at);
        b2CircleShape placeholder;
        placeholder.m_radius = 0.9f;
        b->CreateFixture(&placeholder, 0);
        CoinNode* c = CoinNode::create();
        c->setValue(value);
        c->initWithBody(b, game());
        game()->addBodyNode(c, 0);
        return c;
    }
};

}  // namespace

TEST_F(CoinNodeTest, BecomesOneStaticSensorCircleWithItsPictureInTheWorldLayer) {
    CoinNode* c = coin(25, b2Vec2(4, 6));
    b2Body* b = c->getBody();
    EXPECT_EQ(c->getBodyNodeType(), 15);
    EXPECT_EQ(b->GetType(), b2_staticBody);
    ASSERT_NE(b->GetFixtureList(), nullptr);
    EXPECT_EQ(b->GetFixtureList()->GetNext(), nullptr);
    const b2Fixture* f = b->GetFixtureList();
    EXPECT_TRUE(f->IsSensor());
    ASSERT_EQ(f->GetType(), b2Shape::e_circle);
    EXPECT_FLOAT_EQ(f->GetShape()->m_radius, 1.05f);
    EXPECT_EQ(f->GetFilterData().groupIndex, 0);
    EXPECT_EQ(c->getReportContacts(), 0);

    CoinSprite* picture = c->getSprite();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getParent(), game()->getGameLayer());
    EXPECT_EQ(picture->getZOrder(), 100);
    EXPECT_EQ(picture->getValue(), 25);
    EXPECT_EQ(picture->getPosition(), Vec2(4 * 48, 6 * 48));
    ASSERT_EQ(game()->getBonusPosInfo().size(), 1u);
    EXPECT_EQ(game()->getBonusPosInfo()[0].node, c);
    EXPECT_EQ(game()->getBonusPosInfo()[0].pos, Vec2(4 * 48, 6 * 48));
}

TEST_F(CoinNodeTest, TouchedOnSeveralFramesPaysOnce) {
    CoinNode* c = coin(25, b2Vec2(4, 6));
    const int before = game()->getCoinsCollected();
    for (int frame = 0; frame < 3; ++frame) c->touchedByHero();
    EXPECT_EQ(game()->getCoinsCollected() - before, 25);
    EXPECT_TRUE(game()->isCoinPicked());
    EXPECT_TRUE(c->isTouched());
    // The body stays, switched off, until the scene drops the coin.
    ASSERT_NE(c->getBody(), nullptr);
    EXPECT_FALSE(c->getBody()->IsEnabled());
}

TEST_F(CoinNodeTest, RemovalTakesBodyNodeAndPictureAway) {
    RefPtr<CoinNode> c = coin(5, b2Vec2(4, 6));
    RefPtr<CoinSprite> picture = c->getSprite();
    const int bodies = world()->GetBodyCount();
    c->removeBodyNode();
    game()->removeB2Bodies();
    EXPECT_EQ(world()->GetBodyCount(), bodies - 1);
    EXPECT_EQ(c->getBody(), nullptr);
    EXPECT_EQ(c->getParent(), nullptr);
    c = nullptr;
    AutoreleasePool::instance().clear();  // the last reference: the destructor takes the picture away
    EXPECT_EQ(picture->getParent(), nullptr);
}

TEST_F(CoinNodeTest, DestroyedWhileItsBodyLivesTheCoinTakesItsBodyAlong) {
    RefPtr<CoinNode> c = coin(5, b2Vec2(4, 6));
    const int bodies = world()->GetBodyCount();
    c->startDisappear(false);  // a coin leaves whatever the argument
    EXPECT_EQ(c->getParent(), nullptr);
    c = nullptr;
    AutoreleasePool::instance().clear();
    EXPECT_EQ(world()->GetBodyCount(), bodies - 1);
}
