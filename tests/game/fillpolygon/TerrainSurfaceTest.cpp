#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "game/fillpolygon/TerrainSurface.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

const char* kTheme = "scene/fixture_band";

void installTexture(const std::string& path, int w, int h) {
    Image img;
    img.initWithRGBA(w, h, nullptr);
    TextureCache::getInstance().addTexture(path, Texture2D::createWithImage(img));
}

class TerrainSurfaceTest : public ::testing::Test {
protected:
    void use(int w, int h) { installTexture(std::string(kTheme) + "/surface.png", w, h); }
    void TearDown() override {
        TextureCache::getInstance().removeTextureForKey(std::string(kTheme) + "/surface.png");
        AutoreleasePool::instance().clear();
    }
};

}  // namespace

TEST_F(TerrainSurfaceTest, HorizontalBandStandsTenOutAndReachesHeightMinusTenIn) {
    use(128, 32);
    struct Case {
        bool flipped;
        float out, in;  // y of the outer and inner vertex of each pair
    };
    for (const Case& c : {Case{false, 10, -22}, Case{true, -10, 22}}) {
        RefPtr<TerrainSurface> band = TerrainSurface::create({{0, 0}, {100, 0}, {200, 0}}, c.flipped, kTheme);
        ASSERT_TRUE(band);
        // First segment: start and end pair; last segment: its end pair only.
        const float xs[] = {0, 0, 100, 100, 200, 200};
        ASSERT_EQ(band->getVertexCount(), 6);
        ASSERT_EQ(band->getVertices().size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(band->getVertices()[i].x, xs[i], 1e-4) << i;
            EXPECT_NEAR(band->getVertices()[i].y, i % 2 == 0 ? c.out : c.in, 1e-4) << i;
            EXPECT_FLOAT_EQ(band->getTexCoords()[i].y, i % 2 == 0 ? 0.0f : 1.0f) << i;
        }
    }
}

TEST_F(TerrainSurfaceTest, TextureRunsAlongTheOutlineByArcLength) {
    use(128, 32);
    RefPtr<TerrainSurface> band = TerrainSurface::create({{0, 0}, {200, 0}, {256, 0}}, false, kTheme);
    const float us[] = {0, 0, 200.0f / 128, 200.0f / 128, 256.0f / 128, 256.0f / 128};
    ASSERT_EQ(band->getTexCoords().size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(band->getTexCoords()[i].x, us[i]) << i;
}

TEST_F(TerrainSurfaceTest, FirstSegmentTakesTheBisectorAndBendsShareAPosition) {
    use(128, 32);
    // Flat, then 45 degrees up: the first normal lies half-way between (0,-1) and (0.707,-0.707).
    RefPtr<TerrainSurface> band =
        TerrainSurface::create({{0, 0}, {100, 0}, {200, 100}, {300, 100}}, false, kTheme);
    const auto& v = band->getVertices();
    ASSERT_EQ(band->getVertexCount(), 10);
    const float a = float(M_PI) / 8;  // 22.5 degrees
    const Vec2 n0(std::sin(a), -std::cos(a));
    EXPECT_NEAR(v[0].x, -10 * n0.x, 1e-3);
    EXPECT_NEAR(v[0].y, -10 * n0.y, 1e-3);
    EXPECT_NEAR(v[3].x, 100 + 22 * n0.x, 1e-3);
    EXPECT_NEAR(v[3].y, 22 * n0.y, 1e-3);
    // Second segment starts where the first ended, with its own normal.
    const Vec2 n1(std::sqrt(0.5f), -std::sqrt(0.5f));
    EXPECT_NEAR(v[4].x, 100 - 10 * n1.x, 1e-3);
    EXPECT_NEAR(v[4].y, -10 * n1.y, 1e-3);
    EXPECT_NEAR(v[7].x, 200 + 22 * n1.x, 1e-3);
    // The last segment has no start pair: its end pair follows directly.
    EXPECT_NEAR(v[8].x, 300, 1e-3);
    EXPECT_NEAR(v[8].y, 110, 1e-3);
    EXPECT_NEAR(v[9].y, 78, 1e-3);
}

TEST_F(TerrainSurfaceTest, DegenerateOutlinesStayFinite) {
    use(64, 32);
    struct Case {
        const char* what;
        std::vector<Vec2> outline;
        int vertexCount;
    };
    const Case cases[] = {
        {"no point", {}, 0},
        {"one point", {{1, 1}}, 0},
        // A lone segment uses its own normal for both ends.
        {"two points", {{0, 0}, {50, 0}}, 4},
        // The last kept point may repeat the one before it; that segment adds nothing.
        {"repeated last point", {{0, 0}, {100, 0}, {200, 0}, {200, 0}}, 8},
        {"repeated inner point", {{0, 0}, {100, 0}, {100, 0}, {200, 0}}, 6},
    };
    for (const Case& c : cases) {
        RefPtr<TerrainSurface> band = TerrainSurface::create(c.outline, false, kTheme);
        ASSERT_TRUE(band) << c.what;
        EXPECT_EQ(band->getVertexCount(), c.vertexCount) << c.what;
        EXPECT_EQ(band->getVertices().size(), size_t(c.vertexCount)) << c.what;
        for (const Vec2& p : band->getVertices()) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.what;
        }
    }
    RefPtr<TerrainSurface> two = TerrainSurface::create({{0, 0}, {50, 0}}, false, kTheme);
    EXPECT_NEAR(two->getVertices()[0].y, 10, 1e-4);
    EXPECT_NEAR(two->getVertices()[3].y, -22, 1e-4);
}

TEST_F(TerrainSurfaceTest, MissingPictureGivesNoBandAndNoDraw) {
    testsupport::LogCapture logs;
    RefPtr<TerrainSurface> band =
        TerrainSurface::create({{0, 0}, {100, 0}, {200, 0}}, false, "scene/fixture_none");
    ASSERT_TRUE(band);
    EXPECT_EQ(band->getVertexCount(), 0);
    auto r = createNullRenderer();
    r->setRecording(true);
    band->draw(*r, AffineTransform::identity());
    EXPECT_TRUE(r->getRecords().empty());
}

TEST_F(TerrainSurfaceTest, DrawSubmitsOnlyTheQuadsThatReachTheView) {
    use(128, 32);
    // 100 segments of 100 px: the 1136-px view at the origin sees the first dozen.
    std::vector<Vec2> outline;
    for (int i = 0; i <= 100; ++i) outline.emplace_back(float(i * 100), 300.0f);
    RefPtr<TerrainSurface> band = TerrainSurface::create(outline, false, kTheme);
    ASSERT_EQ(band->getVertexCount(), 4 * 99 + 2);

    auto r = createNullRenderer();
    r->setRecording(true);
    band->draw(*r, AffineTransform::identity());
    ASSERT_EQ(r->getRecords().size(), 1u);
    const auto& drawn = r->getRecords()[0].vertices;
    EXPECT_EQ(drawn.front().x, band->getVertices().front().x);
    float maxX = 0;
    for (const Vertex& v : drawn) maxX = std::max(maxX, v.x);
    EXPECT_GE(maxX, 1136.0f);
    EXPECT_LT(maxX, 1500.0f);

    // Scrolled far along, the strip starts just left of the view and ends just right of it.
    r->setRecording(true);
    AffineTransform scrolled;
    scrolled.tx = -5000;
    band->draw(*r, scrolled);
    ASSERT_EQ(r->getRecords().size(), 1u);
    float minX = 1e9f;
    maxX = -1e9f;
    for (const Vertex& v : r->getRecords()[0].vertices) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
    }
    EXPECT_LE(minX, 0.0f);
    EXPECT_GT(minX, -300.0f);
    EXPECT_GE(maxX, 1136.0f);
    EXPECT_LT(maxX, 1500.0f);

    // A single segment wider than the view, with no vertex inside it, is still drawn.
    RefPtr<TerrainSurface> wide =
        TerrainSurface::create({{-5000, 300}, {-4000, 300}, {6000, 300}, {7000, 300}}, false, kTheme);
    r->setRecording(true);
    wide->draw(*r, AffineTransform::identity());
    EXPECT_EQ(r->getRecords().size(), 1u);
}
