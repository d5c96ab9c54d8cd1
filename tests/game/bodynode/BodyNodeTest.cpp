#include <gtest/gtest.h>

#include "engine/base/Ref.h"
#include "game/bodynode/BodyNode.h"

TEST(BodyNode, InitWithBodyBindsAndSetsTheDefaults) {
    b2World world(b2Vec2(0, -10));
    b2BodyDef def;
    b2Body* body = world.CreateBody(&def);
    kengine::RefPtr<BodyNode> node(BodyNode::create());
    node->setTouchable(true);
    node->setReportContacts(15);
    node->setPreferredParent(2);
    ASSERT_TRUE(node->initWithBody(body, nullptr));
    EXPECT_EQ(node->getBody(), body);
    EXPECT_EQ(BodyNode::fromBody(body), node.get());
    EXPECT_FALSE(node->getTouchable());
    EXPECT_EQ(node->getReportContacts(), 0);
    EXPECT_EQ(node->getPreferredParent(), 3);
    EXPECT_EQ(node->getProperties(), kBodyNodePropertySyncPose);
    EXPECT_EQ(node->getBodyNodeType(), kBodyNodeTypeBase);
    EXPECT_TRUE(node->getActiveFlag());
    EXPECT_EQ(BodyNode::fromBody(nullptr), nullptr);
    node->setBody(nullptr);
}

TEST(BodyNode, DestroyAllFixturesAndAGoneNodeLeavesNoDanglingUserData) {
    b2World world(b2Vec2(0, -10));
    b2BodyDef def;
    b2Body* body = world.CreateBody(&def);
    b2CircleShape c;
    c.m_radius = 1;
    for (int i = 0; i < 3; ++i) body->CreateFixture(&c, 1);
    {
        kengine::RefPtr<BodyNode> node(BodyNode::create());
        node->initWithBody(body, nullptr);
        node->destroyAllFixturesFromBody(body);
        EXPECT_EQ(body->GetFixtureList(), nullptr);
    }
    kengine::AutoreleasePool::instance().clear();
    EXPECT_EQ(body->GetUserData().pointer, 0u);
}

TEST(BodyNode, GroundTypes) {
    for (int t = 0; t <= 15; ++t)
        EXPECT_EQ(BodyNode::isGroundType(t),
                  t == kBodyNodeTypeTerrain || t == kBodyNodeTypeBridge || t == kBodyNodeTypeBridge2)
            << t;
}
