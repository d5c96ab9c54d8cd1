// The indexed visible-range search must give exactly what testing every quad gives, on the shapes the
// ground has: a wavy fill with its closing pairs and a band whose corners step back at sharp bends.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/Ref.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "game/fillpolygon/TerrainSurface.h"
#include "game/fillpolygon/TexturedStrip.h"

using namespace kengine;

namespace {

const char* kTheme = "scene/fixture_strip";

std::vector<Vec2> hills(int points, float step) {
    std::vector<Vec2> out;
    for (int i = 0; i < points; ++i) {
        const float x = float(i) * step;
        // Steep saw teeth every 7 points make the band's outer corners run backwards.
        out.emplace_back(x, 300 * std::sin(x / 900) + (i % 7 == 0 ? 120.0f : 0.0f));
    }
    return out;
}

void installPicture(const std::string& path, int w, int h, uint8_t alpha) {
    std::vector<uint8_t> px(size_t(w * h * 4), alpha);
    Image img;
    img.initWithRGBA(w, h, px.data());
    TextureCache::getInstance().addTexture(path, Texture2D::createWithImage(img));
}

class TexturedStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        installPicture(std::string(kTheme) + "/fill.png", 64, 64, 255);
        installPicture(std::string(kTheme) + "/surface.png", 64, 40, 128);
    }
    void TearDown() override {
        TextureCache::getInstance().removeTextureForKey(std::string(kTheme) + "/fill.png");
        TextureCache::getInstance().removeTextureForKey(std::string(kTheme) + "/surface.png");
        AutoreleasePool::instance().clear();
    }
};

void expectSameRanges(const std::vector<Vec2>& v, const TexturedStrip::Index& index, const char* what) {
    float right = 0, low = 0, high = 0;
    for (const Vec2& p : v) {
        right = std::max(right, p.x);
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    const Rect views[] = {
        Rect(-5000, -500, 1136, 640),        // left of the level
        Rect(-600, -300, 1136, 640),         // over the start
        Rect(2000, -300, 1136, 640),         // inside
        Rect(2000, 5000, 1136, 640),         // above the ground: nothing
        Rect(right - 500, -300, 1136, 640),  // over the end
        Rect(right + 10, -300, 1136, 640),   // right of the level
        Rect(3000, low - 2000, 100, 100),    // deep under the outline: only the fill reaches it
        Rect(0, low - 200000, right, 1000),  // under the whole fill: its closing quad
        Rect(-100, low, right + 200, high - low),
    };
    for (const Rect& view : views) {
        size_t f1 = 99, l1 = 99, f2 = 99, l2 = 99;
        const bool a = TexturedStrip::visiblePairRange(v, v.size(), view, &f1, &l1);
        const bool b = TexturedStrip::visiblePairRange(v, index, view, &f2, &l2);
        ASSERT_EQ(a, b) << what << " view x " << view.origin.x << " y " << view.origin.y;
        if (a) {
            EXPECT_EQ(f1, f2) << what << " view x " << view.origin.x << " y " << view.origin.y;
            EXPECT_EQ(l1, l2) << what << " view x " << view.origin.x << " y " << view.origin.y;
        }
    }
    // Sliding a screen along the whole level, a step at a time.
    for (float x = -1200; x < right + 100; x += 97) {
        size_t f1 = 0, l1 = 0, f2 = 0, l2 = 0;
        const Rect view(x, -200, 1136, 640);
        const bool a = TexturedStrip::visiblePairRange(v, v.size(), view, &f1, &l1);
        ASSERT_EQ(a, TexturedStrip::visiblePairRange(v, index, view, &f2, &l2)) << what << " at x " << x;
        if (a) { ASSERT_TRUE(f1 == f2 && l1 == l2) << what << " at x " << x; }
    }
}

}  // namespace

TEST_F(TexturedStripTest, IndexedSearchFindsWhatTestingEveryQuadFinds) {
    const std::vector<Vec2> outline = hills(1200, 12);
    RefPtr<TerrainPolygon> fill = TerrainPolygon::create(outline, false, kTheme);
    RefPtr<TerrainSurface> band = TerrainSurface::create(outline, false, kTheme);
    ASSERT_FALSE(fill->getVertices().empty());
    ASSERT_FALSE(band->getVertices().empty());
    expectSameRanges(fill->getVertices(),
                     TexturedStrip::buildIndex(fill->getVertices(), fill->getVertices().size(), 3), "fill");
    const TexturedStrip::Index bandIndex =
        TexturedStrip::buildIndex(band->getVertices(), band->getVertices().size(), 0);
    EXPECT_GT(bandIndex.backtrack, 0) << "the fixture should step back at its teeth";
    expectSameRanges(band->getVertices(), bandIndex, "band");
    RefPtr<TerrainPolygon> roof = TerrainPolygon::create(outline, true, kTheme);
    expectSameRanges(roof->getVertices(),
                     TexturedStrip::buildIndex(roof->getVertices(), roof->getVertices().size(), 3),
                     "hanging fill");
}

TEST_F(TexturedStripTest, TooFewVerticesGiveNoRange) {
    for (size_t n : {0, 1, 2, 3}) {
        std::vector<Vec2> v(n, Vec2(0, 0));
        TexturedStrip::Index index = TexturedStrip::buildIndex(v, n, 0);
        size_t f = 0, l = 0;
        EXPECT_FALSE(TexturedStrip::visiblePairRange(v, index, Rect(-10, -10, 20, 20), &f, &l)) << n;
    }
}

TEST_F(TexturedStripTest, AnOpaqueFillSaysWhereItCoversTheWholeView) {
    Director::getInstance()->setDesignResolutionSize(1136, 640);
    ASSERT_FLOAT_EQ(Director::getInstance()->getVisibleSize().width, 1136);
    ASSERT_FLOAT_EQ(Director::getInstance()->getVisibleOrigin().x, 0);
    struct Case {
        const char* what;
        std::vector<Vec2> outline;
        bool flipped;
        float tx, ty, scale;
        bool covers;
        float y;
    } cases[] = {
        {"flat ground across the view", {{-100, 100}, {600, 120}, {2000, 100}}, false, 0, 0, 1, true, 100},
        {"moved and zoomed by the camera",
         {{-100, 100}, {600, 120}, {3000, 100}},
         false,
         -50,
         30,
         0.5f,
         true,
         80},
        {"a dip lowers the line",
         {{-100, 100}, {300, 40}, {600, 120}, {2000, 100}},
         false,
         0,
         0,
         1,
         true,
         40},
        {"the level starts inside the view", {{200, 100}, {2000, 100}}, false, 0, 0, 1, false, 0},
        {"the level ends inside the view", {{-100, 100}, {900, 100}}, false, 0, 0, 1, false, 0},
        {"a hanging terrain", {{-100, 500}, {2000, 500}}, true, 0, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        RefPtr<TerrainPolygon> fill = TerrainPolygon::create(c.outline, c.flipped, kTheme);
        fill->setPosition(c.tx, c.ty);
        fill->setScale(c.scale);
        float y = -1;
        ASSERT_EQ(fill->coversViewBelow(&y), c.covers) << c.what;
        if (c.covers) { EXPECT_FLOAT_EQ(y, c.y) << c.what; }
    }
    // A fill picture with any see-through pixel covers nothing.
    installPicture(std::string(kTheme) + "/fill.png", 64, 64, 200);
    RefPtr<TerrainPolygon> glassy = TerrainPolygon::create({{-100, 100}, {2000, 100}}, false, kTheme);
    float y = -1;
    EXPECT_FALSE(glassy->coversViewBelow(&y));
}
