#include <gtest/gtest.h>

#include "engine/render/QuadBatch.h"
#include "engine/render/Renderer.h"

using namespace kengine;

namespace {

TEST(QuadBatchTest, AQuadIsTwoTrianglesWithTheTextureUprightOnItsCorners) {
    auto r = createNullRenderer();
    r->setRecording(true);
    {
        QuadBatch batch(*r, nullptr, BlendMode::Additive);
        const Vec2 corners[4] = {{0, 0}, {10, 0}, {0, 20}, {10, 20}};
        batch.add(corners, 0.25f, 0.5f, 0.75f, 1.0f, Color4B(1, 2, 3, 4));
    }
    ASSERT_EQ(r->getRecords().size(), 1u);
    const DrawRecord& d = r->getRecords()[0];
    EXPECT_EQ(d.blend, BlendMode::Additive);
    ASSERT_EQ(d.vertices.size(), 6u);
    // Triangles BL-BR-TL and BR-TR-TL: the bottom corners take v1, the top ones v0.
    struct Want {
        float x, y, u, v;
    } want[6] = {{0, 0, 0.25f, 1}, {10, 0, 0.75f, 1}, {0, 20, 0.25f, 0.5f},
                 {10, 0, 0.75f, 1}, {10, 20, 0.75f, 0.5f}, {0, 20, 0.25f, 0.5f}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(d.vertices[k].x, want[k].x) << k;
        EXPECT_FLOAT_EQ(d.vertices[k].y, want[k].y) << k;
        EXPECT_FLOAT_EQ(d.vertices[k].u, want[k].u) << k;
        EXPECT_FLOAT_EQ(d.vertices[k].v, want[k].v) << k;
        EXPECT_EQ(d.vertices[k].color, Color4B(1, 2, 3, 4)) << k;
    }
}

TEST(QuadBatchTest, QuadsBeyondOneCallsVertexLimitGoToAnotherCallAndNothingIsDrawnWhenEmpty) {
    auto r = createNullRenderer();
    r->setRecording(true);
    const size_t perCall = Renderer::kMaxBatchVertices / 4;
    {
        QuadBatch empty(*r, nullptr, BlendMode::Alpha);
        empty.flush();
    }
    EXPECT_TRUE(r->getRecords().empty());
    {
        QuadBatch batch(*r, nullptr, BlendMode::Alpha);
        for (size_t i = 0; i < perCall + 1; ++i) {
            const float x = float(i);
            const Vec2 corners[4] = {{x, 0}, {x + 1, 0}, {x, 1}, {x + 1, 1}};
            batch.add(corners, 0, 0, 1, 1, Color4B(255, 255, 255, 255));
        }
    }
    ASSERT_EQ(r->getRecords().size(), 2u);
    EXPECT_EQ(r->getRecords()[0].vertices.size(), perCall * 6);
    ASSERT_EQ(r->getRecords()[1].vertices.size(), 6u);
    // The last quad keeps its own corners: indices restart with the new call.
    EXPECT_FLOAT_EQ(r->getRecords()[1].vertices[0].x, float(perCall));
}

}  // namespace
