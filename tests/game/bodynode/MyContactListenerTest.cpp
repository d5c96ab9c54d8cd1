#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/bodynode/BodyNode.h"
#include "game/bodynode/MyContactListener.h"
#include "game/bodynode/MyQueryCallback.h"

namespace {

// Counts the contact events it hears.
class RecordingNode : public BodyNode {
public:
    explicit RecordingNode(int bits) { m_bits = bits; }
    bool bind(b2Body* body) {
        bool ok = initWithBody(body, nullptr);
        setReportContacts(m_bits);
        return ok;
    }
    void beginContact(b2Contact*) override { ++begins; }
    void endContact(b2Contact*) override { ++ends; }
    void preSolveContact(b2Contact*, const b2Manifold*) override { ++preSolves; }
    void postSolveContact(b2Contact*, const b2ContactImpulse*) override { ++postSolves; }
    int begins = 0, ends = 0, preSolves = 0, postSolves = 0;

private:
    int m_bits;
};

struct Scene {
    b2World world{b2Vec2(0, -10)};
    MyContactListener listener;
    Scene() { world.SetContactListener(&listener); }
    b2Body* box(b2BodyType type, float x, float y, float half, bool sensor = false) {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, y);
        b2Body* b = world.CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(half, half);
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.density = 1;
        fd.isSensor = sensor;
        b->CreateFixture(&fd);
        return b;
    }
    void run(float seconds) {
        for (int i = 0; i < int(seconds * 60); ++i) world.Step(1.0f / 60, 10, 10);
    }
};

}  // namespace

// A car (begin, end, pre-solve) falls onto terrain (begin only), through a coin sensor (no events) and
// next to a tree piece (post-solve only) and a body without a node.
TEST(MyContactListener, EachNodeHearsOnlyTheEventsItAskedFor) {
    Scene s;
    b2Body* ground = s.box(b2_staticBody, 0, -3, 1);
    b2Body* car = s.box(b2_dynamicBody, 0, 2, 0.5f);
    b2Body* coin = s.box(b2_staticBody, 0, 1, 0.3f, true);
    b2Body* tree = s.box(b2_dynamicBody, 5, 0.5f, 0.5f);
    b2Body* treeGround = s.box(b2_staticBody, 5, -1, 1);
    s.box(b2_dynamicBody, -5, 0.5f, 0.5f);  // no node: landing on nothing with a node
    s.box(b2_staticBody, -5, -1, 1);

    RecordingNode terrainNode(kReportBeginContact),
        carNode(kReportBeginContact | kReportEndContact | kReportPreSolve), coinNode(0),
        treeNode(kReportPostSolve);
    ASSERT_TRUE(terrainNode.bind(ground));
    ASSERT_TRUE(carNode.bind(car));
    ASSERT_TRUE(coinNode.bind(coin));
    ASSERT_TRUE(treeNode.bind(tree));
    treeGround->GetUserData().pointer = 0;

    s.run(1.5f);
    EXPECT_EQ(carNode.begins, 2);  // the coin sensor, then the ground
    EXPECT_EQ(terrainNode.begins, 1);
    EXPECT_GT(carNode.preSolves, 10);
    EXPECT_EQ(coinNode.begins + coinNode.ends + coinNode.preSolves + coinNode.postSolves, 0);
    EXPECT_EQ(carNode.ends, 1);  // it fell through the sensor
    EXPECT_GT(treeNode.postSolves, 10);
    EXPECT_EQ(treeNode.begins, 0);

    // Lifted off the ground: the end reaches only the car.
    car->SetTransform(b2Vec2(0, 10), 0);
    car->SetLinearVelocity(b2Vec2_zero);
    car->SetAwake(true);
    s.world.Step(1.0f / 60, 10, 10);
    EXPECT_EQ(carNode.ends, 2);
    EXPECT_EQ(terrainNode.ends, 0);

    // Every node unbinds before the world goes.
    for (b2Body* b : {ground, car, coin, tree}) BodyNode::fromBody(b)->setBody(nullptr);
}

TEST(MyContactListener, ANodeOnBothBodiesHearsAnEventOnce) {
    Scene s;
    b2Body* a = s.box(b2_staticBody, 0, -1, 1);
    b2Body* b = s.box(b2_dynamicBody, 0, 0.6f, 0.5f);
    RecordingNode bridge(kReportBeginContact | kReportEndContact);
    ASSERT_TRUE(bridge.bind(a));
    b->GetUserData().pointer = reinterpret_cast<uintptr_t>(&bridge);
    s.run(0.2f);
    EXPECT_EQ(bridge.begins, 1);
    bridge.setBody(nullptr);
}

TEST(MyQueryCallback, TakesTheFirstDynamicFixtureUnderThePoint) {
    Scene s;
    s.world.SetGravity(b2Vec2_zero);
    b2Body* wall = s.box(b2_staticBody, 0, 0, 1);
    b2Body* crate = s.box(b2_dynamicBody, 0.5f, 0, 1);
    b2Body* far = s.box(b2_dynamicBody, 10, 0, 1);
    (void)far;
    struct Case {
        b2Vec2 point;
        b2Body* want;
    } cases[] = {
        {b2Vec2(0.2f, 0), crate},     // inside the wall and the crate: the static wall is passed over
        {b2Vec2(-0.8f, 0), nullptr},  // inside the wall only
        {b2Vec2(1.45f, 0.9f), crate},
        {b2Vec2(1.55f, 0), nullptr},  // in the crate's box query margin, outside its shape
        {b2Vec2(5, 0), nullptr},
    };
    for (const Case& c : cases) {
        MyQueryCallback cb(c.point);
        b2AABB box;
        box.lowerBound = c.point - b2Vec2(0.001f, 0.001f);
        box.upperBound = c.point + b2Vec2(0.001f, 0.001f);
        s.world.QueryAABB(&cb, box);
        EXPECT_EQ(cb.m_fixture ? cb.m_fixture->GetBody() : nullptr, c.want) << c.point.x;
    }
    (void)wall;
}
