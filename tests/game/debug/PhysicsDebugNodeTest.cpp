#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <limits>

#include "engine/render/Renderer.h"
#include "engine/scene/DrawNode.h"
#include "game/debug/PhysicsDebugNode.h"

using namespace kengine;

namespace {

// A world with one of each shape kind and a joint.
struct World {
    b2World world{b2Vec2(0, -10)};
    World() {
        b2BodyDef def;
        b2Body* ground = world.CreateBody(&def);
        b2EdgeShape edge;
        edge.SetTwoSided(b2Vec2(-5, 0), b2Vec2(5, 0));
        ground->CreateFixture(&edge, 0);
        def.type = b2_dynamicBody;
        def.position.Set(1, 1);
        b2Body* box = world.CreateBody(&def);
        b2PolygonShape poly;
        poly.SetAsBox(0.5f, 0.5f);
        box->CreateFixture(&poly, 1);
        def.position.Set(3, 1);
        b2Body* ball = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        ball->CreateFixture(&circle, 1);
        b2RevoluteJointDef j;
        j.Initialize(box, ball, b2Vec2(2, 1));
        world.CreateJoint(&j);
    }
};

size_t drawnVertices(Node* node, Rect* bounds = nullptr) {
    auto r = createNullRenderer();
    r->beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640), Color4F(0, 0, 0, 1));
    r->setRecording(true);
    node->visit(*r, AffineTransform::identity());
    r->endFrame();
    size_t n = 0;
    float minX = std::numeric_limits<float>::max(), maxX = -minX;
    for (const DrawRecord& rec : r->getRecords()) {
        n += rec.vertices.size();
        for (const Vertex& v : rec.vertices) minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    }
    if (bounds) *bounds = Rect(minX, 0, maxX - minX, 0);
    return n;
}

}  // namespace

TEST(PhysicsDebugNode, DrawsNothingUntilEnabled) {
    World w;
    RefPtr<PhysicsDebugNode> node(PhysicsDebugNode::create(&w.world));
    EXPECT_FALSE(node->isEnabled());
    EXPECT_EQ(drawnVertices(node.get()), 0u);
    node->setEnabled(true);
    Rect bounds;
    EXPECT_GT(drawnVertices(node.get(), &bounds), 100u);
    // 48 pixels per metre: the edge runs from -5 m to 5 m, plus its end points (4 px across).
    EXPECT_NEAR(bounds.getMinX(), -5 * 48, 2.5f);
    EXPECT_NEAR(bounds.getMaxX(), 5 * 48, 2.5f);
    node->setEnabled(false);
    EXPECT_TRUE(node->getDrawNode()->isEmpty());
    EXPECT_EQ(drawnVertices(node.get()), 0u);
}

TEST(PhysicsDebugNode, FollowsTheWorldAndForgetsIt) {
    World w;
    RefPtr<PhysicsDebugNode> node(PhysicsDebugNode::create(&w.world));
    node->setEnabled(true);
    size_t before = drawnVertices(node.get());
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* extra = w.world.CreateBody(&def);
    b2PolygonShape poly;
    poly.SetAsBox(1, 1);
    extra->CreateFixture(&poly, 1);
    EXPECT_GT(drawnVertices(node.get()), before);
    // The drawer is attached only while drawing.
    EXPECT_EQ(w.world.GetBodyCount(), 4);
    node->setWorld(nullptr);
    EXPECT_EQ(drawnVertices(node.get()), 0u);
    w.world.DebugDraw();  // no drawer left behind: nothing to call
}
