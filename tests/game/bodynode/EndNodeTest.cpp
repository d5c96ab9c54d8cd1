#include <gtest/gtest.h>

#include "game/bodynode/CliffSensorNode.h"
#include "game/bodynode/CoinNode.h"
#include "game/bodynode/EndNode.h"
#include "game/bodynode/RayCastCliffCallback.h"
#include "game/bodynode/RayCastClosestCallback.h"
#include "game/bodynode/Terrain.h"
#include "game/bodynode/TreeNode.h"
#include "game/fillpolygon/WorldTestSupport.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

class EndNodeTest : public worldtest::WorldTest {
protected:
    // Ground at world y = 2 from x = -50 to 50, as a terrain body node.
    Terrain* ground(float y = 2) {
        Terrain* t = Terrain::create(false);
        t->initWithBody(lineBody(b2Vec2(0, 0), b2Vec2(-50, y), b2Vec2(50, y)), game());
        game()->addBodyNode(t, 0);
        return t;
    }
    EndNode* end(const b2Vec2& at) {
        b2Body* b = lineBody(at, b2Vec2(0, 0), b2Vec2(0, 3));
        b->SetTransform(at, 0.4f);
        EndNode* e = EndNode::create();
        e->initWithBody(b, game());
        game()->addBodyNode(e, 0);
        game()->setEndNode(e);
        return e;
    }
    int flags() const {
        int n = 0;
        for (Node* c : game()->getGameLayer()->getChildren()) {
            auto* s = dynamic_cast<Sprite*>(c);
            if (s && s->getZOrder() == -10 && !dynamic_cast<BodyNode*>(c)) ++n;
        }
        return n;
    }
};

}  // namespace

TEST_F(EndNodeTest, BecomesAnUprightSensorAndTheSceneEndPoint) {
    EndNode* e = end(b2Vec2(30, 20));
    b2Body* b = e->getBody();
    EXPECT_EQ(e->getBodyNodeType(), 0);
    EXPECT_EQ(b->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(b->GetAngle(), 0);
    ASSERT_NE(b->GetFixtureList(), nullptr);
    EXPECT_EQ(b->GetFixtureList()->GetNext(), nullptr);
    EXPECT_TRUE(b->GetFixtureList()->IsSensor());
    const b2AABB box = b->GetFixtureList()->GetAABB(0);
    EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 0.2f, 0.05f);
    EXPECT_NEAR(box.upperBound.y - box.lowerBound.y, 10.0f, 0.05f);
    EXPECT_FLOAT_EQ(game()->getLevelLength(), 30);
    EXPECT_FLOAT_EQ(game()->getLevelEndY(), 20);
    EXPECT_EQ(e->getPixelPosition(), Vec2(30 * 48, 20 * 48));
}

TEST_F(EndNodeTest, FinishesTheRunOnlyWhileRacing) {
    EndNode* e = end(b2Vec2(30, 20));
    for (GameState s : {kGameStateReady, kGameStatePaused, kGameStateEnding, kGameStateOver}) {
        game()->setGameState(s);
        e->touchedByHero();
        EXPECT_EQ(game()->getGameState(), s);
        EXPECT_FALSE(game()->isReachEnd());
        EXPECT_TRUE(e->getBody()->IsEnabled()) << "reports again on the next contact";
    }
    game()->setGameState(kGameStateRacing);
    e->touchedByHero();
    EXPECT_TRUE(game()->isReachEnd());
    EXPECT_EQ(game()->getGameState(), kGameStateEnding);
}

TEST_F(EndNodeTest, DropsOntoTheGroundAndPlantsTheFlagOnce) {
    ground(2);
    EndNode* e = end(b2Vec2(30, 20));
    game()->modifyEndNodePositionY();
    EXPECT_TRUE(e->isPositionFixed());
    EXPECT_NEAR(e->getBody()->GetPosition().y, 4.5f, 1e-3);
    EXPECT_NEAR(game()->getLevelEndY(), 4.5f, 1e-3);
    EXPECT_NEAR(game()->getLevelLength(), 30, 1e-3);
    ASSERT_NE(e->getFlag(), nullptr);
    EXPECT_EQ(e->getFlag()->getParent(), game()->getGameLayer());
    EXPECT_NEAR(e->getFlag()->getPositionX(), 30 * 48 + 30, 0.05);
    EXPECT_NEAR(e->getFlag()->getPositionY(), 4.5 * 48 - 26, 0.05);
    EXPECT_EQ(flags(), 1);

    game()->modifyEndNodePositionY();
    EXPECT_EQ(flags(), 1);
}

TEST_F(EndNodeTest, NoGroundWithinAHundredMetresKeepsTheEndAndDrawsNoFlag) {
    ground(-120);
    EndNode* e = end(b2Vec2(30, 20));
    testsupport::LogCapture logs;
    game()->modifyEndNodePositionY();
    EXPECT_TRUE(logs.contains("EndNode::modifyEndNodePositionY -- error!!"));
    EXPECT_TRUE(e->isPositionFixed());
    EXPECT_FLOAT_EQ(e->getBody()->GetPosition().y, 20);
    EXPECT_EQ(e->getFlag(), nullptr);
    EXPECT_EQ(flags(), 0);
}

TEST_F(EndNodeTest, TerrainDropsTheEndOnceTheCarIsNear) {
    std::vector<b2Vec2> outline;
    for (int i = 0; i < 120; ++i) outline.emplace_back(float(i), 0);
    ground(-200);  // a plain floor far below; the terrain below is the one the end lands on
    Terrain* t = Terrain::create(false);
    t->setTheme(worldtest::kTheme);
    t->initWithBody(body(b2Vec2(0, 2)), game());
    game()->addBodyNode(t, 0);
    t->setVerticalOffset(2);
    t->setTerrainPoints(outline);
    EndNode* e = end(b2Vec2(40, 20));

    // Without a car there is nobody to be near.
    t->update(0);
    EXPECT_FALSE(e->isPositionFixed());

    car(b2Vec2(10, 3));  // 30 m = 1440 px away
    t->update(0);
    EXPECT_FALSE(e->isPositionFixed());
    game()->getHero()->setPosition(20 * 48, 3 * 48);  // about 1050 px
    t->update(0);
    EXPECT_TRUE(e->isPositionFixed());
    EXPECT_NEAR(e->getBody()->GetPosition().y, 4.5f, 1e-3);
}

TEST_F(EndNodeTest, GroundRayPassesCoinsTreesAndTheCar) {
    ground(2);
    car(b2Vec2(10, 6));
    CoinNode* c = CoinNode::create();
    b2Body* coinBody = body(b2Vec2(10, 9));
    c->initWithBody(coinBody, game());
    game()->addBodyNode(c, 0);
    TreeNode* tree = TreeNode::create();
    tree->initWithBody(lineBody(b2Vec2(0, 0), b2Vec2(10, 2), b2Vec2(10, 5)), game());
    game()->addBodyNode(tree, 0);
    tree->setActive(true);
    lineBody(b2Vec2(0, 0), b2Vec2(5, 4), b2Vec2(15, 4));  // a plain level shape: no body node

    RayCastClosestCallback ray;
    world()->RayCast(&ray, b2Vec2(10, 12), b2Vec2(10, -50));
    ASSERT_TRUE(ray.m_bHit);
    EXPECT_EQ(ray.m_nHitType, 1);
    EXPECT_NEAR(ray.m_hitPoint.y, 2, 1e-3);

    // The cliff ray sees none of these, only a cliff sensor.
    RayCastCliffCallback cliffRay;
    world()->RayCast(&cliffRay, b2Vec2(10, 12), b2Vec2(10, -50));
    EXPECT_FALSE(cliffRay.m_bHit);
    CliffSensorNode* cliff = CliffSensorNode::create();
    cliff->initWithBody(body(b2Vec2(10, -10)), game());
    game()->addBodyNode(cliff, 0);
    world()->RayCast(&cliffRay, b2Vec2(10, 12), b2Vec2(10, -50));
    EXPECT_TRUE(cliffRay.m_bHit);
    EXPECT_EQ(cliffRay.m_nHitType, 12);
    EXPECT_NEAR(cliffRay.m_hitPoint.y, -8, 1e-2);
}
