#include <gtest/gtest.h>

#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/UiTestUtil.h"

using namespace kengine;

class Scale9SpriteTest : public uitest::PoolTest {};

TEST_F(Scale9SpriteTest, CornersKeepTheirSizeWhileTheCentreStretches) {
    // 30 × 30 picture; insets leave 10-pixel caps on every side.
    Scale9Sprite* s = Scale9Sprite::createWithTexture(uitest::solidTexture(30, 30), Rect(10, 10, 10, 10));
    s->setPreferredSize(Size(200, 100));
    Vertex v[36];
    s->buildVertices(AffineTransform::identity(), v);
    // Cells run top row first, left to right; corners BL, BR, TL, TR.
    auto cell = [&](int row, int col) { return &v[(row * 3 + col) * 4]; };
    const Vertex* topLeft = cell(0, 0);
    EXPECT_FLOAT_EQ(topLeft[0].x, 0);
    EXPECT_FLOAT_EQ(topLeft[1].x, 10);
    EXPECT_FLOAT_EQ(topLeft[0].y, 90);
    EXPECT_FLOAT_EQ(topLeft[2].y, 100);
    EXPECT_FLOAT_EQ(topLeft[2].u, 0);
    EXPECT_FLOAT_EQ(topLeft[2].v, 0);
    EXPECT_FLOAT_EQ(topLeft[1].u, 1.0f / 3);
    EXPECT_FLOAT_EQ(topLeft[1].v, 1.0f / 3);
    const Vertex* centre = cell(1, 1);
    EXPECT_FLOAT_EQ(centre[0].x, 10);
    EXPECT_FLOAT_EQ(centre[1].x, 190);
    EXPECT_FLOAT_EQ(centre[0].y, 10);
    EXPECT_FLOAT_EQ(centre[2].y, 90);
    EXPECT_FLOAT_EQ(centre[0].u, 1.0f / 3);
    EXPECT_FLOAT_EQ(centre[1].u, 2.0f / 3);
    const Vertex* bottomRight = cell(2, 2);
    EXPECT_FLOAT_EQ(bottomRight[1].x, 200);
    EXPECT_FLOAT_EQ(bottomRight[0].y, 0);
    EXPECT_FLOAT_EQ(bottomRight[1].u, 1);
    EXPECT_FLOAT_EQ(bottomRight[1].v, 1);
}

TEST_F(Scale9SpriteTest, SmallerThanTheCapsShrinksThemInProportion) {
    Scale9Sprite* s = Scale9Sprite::createWithTexture(uitest::solidTexture(40, 40), Rect(10, 10, 20, 20));
    s->setPreferredSize(Size(10, 40));
    Vertex v[36];
    s->buildVertices(AffineTransform::identity(), v);
    EXPECT_FLOAT_EQ(v[1].x, 5);      // left cap: half of the width
    EXPECT_FLOAT_EQ(v[4 + 1].x, 5);  // no centre
    EXPECT_FLOAT_EQ(v[8 + 1].x, 10);
}

TEST_F(Scale9SpriteTest, DrawsNineQuadsInOneSubmission) {
    Scale9Sprite* s = Scale9Sprite::createWithTexture(uitest::solidTexture(30, 30));
    s->setPreferredSize(Size(90, 90));
    auto r = createNullRenderer();
    r->setRecording(true);
    s->draw(*r, AffineTransform::identity());
    ASSERT_EQ(r->getRecords().size(), 1u);
    EXPECT_EQ(r->getRecords()[0].vertices.size(), 54u);
}
