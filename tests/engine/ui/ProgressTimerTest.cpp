#include <gtest/gtest.h>

#include "engine/scene/Sprite.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/UiTestUtil.h"

using namespace kengine;

class ProgressTimerTest : public uitest::PoolTest {};

namespace {

struct Bar {
    float x0, x1, y0, y1;  // node space
    float u0, u1, v0, v1;  // v0 at the top edge
};

// Draws the timer at the origin and reads the quad back from the renderer.
Bar drawn(ProgressTimer* p) {
    auto r = createNullRenderer();
    r->setRecording(true);
    p->draw(*r, AffineTransform::identity());
    EXPECT_EQ(r->getRecords().size(), 1u);
    if (r->getRecords().empty()) return {};
    const auto& v = r->getRecords()[0].vertices;
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f, u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    for (const Vertex& vx : v) {
        if (vx.x < x0) x0 = vx.x, u0 = vx.u;
        if (vx.x > x1) x1 = vx.x, u1 = vx.u;
        if (vx.y < y0) y0 = vx.y, v1 = vx.v;
        if (vx.y > y1) y1 = vx.y, v0 = vx.v;
    }
    return {x0, x1, y0, y1, u0, u1, v0, v1};
}

}  // namespace

TEST_F(ProgressTimerTest, BarGeometryAndTextureCoordinatesAreExact) {
    // A 200 × 50 rectangle at (100, 20) of a 400 × 100 texture.
    Texture2D* tex = uitest::solidTexture(400, 100);
    struct Case {
        Vec2 midpoint, rate;
        float percent;
        Bar expect;
    } cases[] = {
        // Fills from the left: 40 % of the width, all of the height.
        {{0, 0.5f}, {1, 0}, 40, {0, 80, 0, 50, 0.25f, 0.45f, 0.2f, 0.7f}},
        // From the right.
        {{1, 0.5f}, {1, 0}, 25, {150, 200, 0, 50, 0.625f, 0.75f, 0.2f, 0.7f}},
        // From the bottom up.
        {{0.5f, 0}, {0, 1}, 60, {0, 200, 0, 30, 0.25f, 0.75f, 0.4f, 0.7f}},
        // From the centre outwards along both axes.
        {{0.5f, 0.5f}, {1, 1}, 50, {50, 150, 12.5f, 37.5f, 0.375f, 0.625f, 0.325f, 0.575f}},
        {{0, 0.5f}, {1, 0}, 100, {0, 200, 0, 50, 0.25f, 0.75f, 0.2f, 0.7f}},
    };
    for (const Case& c : cases) {
        Sprite* s = Sprite::createWithTexture(tex, Rect(100, 20, 200, 50));
        ProgressTimer* p = ProgressTimer::create(s);
        p->setMidpoint(c.midpoint);
        p->setBarChangeRate(c.rate);
        p->setPercentage(c.percent);
        const Bar b = drawn(p);
        const Bar& e = c.expect;
        SCOPED_TRACE(testing::Message()
                     << "midpoint " << c.midpoint.x << "," << c.midpoint.y << " " << c.percent << "%");
        EXPECT_FLOAT_EQ(b.x0, e.x0);
        EXPECT_FLOAT_EQ(b.x1, e.x1);
        EXPECT_FLOAT_EQ(b.y0, e.y0);
        EXPECT_FLOAT_EQ(b.y1, e.y1);
        EXPECT_FLOAT_EQ(b.u0, e.u0);
        EXPECT_FLOAT_EQ(b.u1, e.u1);
        EXPECT_FLOAT_EQ(b.v0, e.v0);
        EXPECT_FLOAT_EQ(b.v1, e.v1);
    }
}

TEST_F(ProgressTimerTest, EmptyBarDrawsNothingAndPercentageIsClamped) {
    ProgressTimer* p = ProgressTimer::create(Sprite::createWithTexture(uitest::solidTexture(64, 16)));
    p->setMidpoint(Vec2(0, 0.5f));
    p->setBarChangeRate(Vec2(1, 0));
    auto r = createNullRenderer();
    r->setRecording(true);
    p->setPercentage(0);
    p->draw(*r, AffineTransform::identity());
    EXPECT_TRUE(r->getRecords().empty());
    p->setPercentage(150);
    EXPECT_EQ(p->getPercentage(), 100);
    p->setPercentage(-5);
    EXPECT_EQ(p->getPercentage(), 0);
}

TEST_F(ProgressTimerTest, UsesTheSpriteTintAndTheNodeTransform) {
    Sprite* s = Sprite::createWithTexture(uitest::solidTexture(100, 10));
    ProgressTimer* p = ProgressTimer::create(s);
    p->setMidpoint(Vec2(0, 0.5f));
    p->setBarChangeRate(Vec2(1, 0));
    p->setPercentage(50);
    p->getSprite()->setColor(Color3B(255, 127, 0));
    p->setAnchorPoint(Vec2(0, 0));
    p->setPosition(Vec2(30, 40));
    auto r = createNullRenderer();
    r->setRecording(true);
    p->visit(*r, AffineTransform::identity());
    ASSERT_EQ(r->getRecords().size(), 1u);
    const auto& v = r->getRecords()[0].vertices;
    EXPECT_EQ(v.front().color, Color4B(255, 127, 0, 255));
    float minX = 1e9f, maxX = -1e9f;
    for (const Vertex& vx : v) {
        minX = std::min(minX, vx.x);
        maxX = std::max(maxX, vx.x);
    }
    EXPECT_FLOAT_EQ(minX, 30);
    EXPECT_FLOAT_EQ(maxX, 80);
}
