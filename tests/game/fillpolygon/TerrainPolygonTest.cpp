#include <gtest/gtest.h>

#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

const char* kTheme = "scene/fixture_fill";

// A plain picture in the texture cache under the name the node asks for.
void installTexture(const std::string& path, int w, int h) {
    Image img;
    img.initWithRGBA(w, h, nullptr);
    TextureCache::getInstance().addTexture(path, Texture2D::createWithImage(img));
}

class TerrainPolygonTest : public ::testing::Test {
protected:
    void SetUp() override { installTexture(std::string(kTheme) + "/fill.png", 64, 64); }
    void TearDown() override {
        TextureCache::getInstance().removeTextureForKey(std::string(kTheme) + "/fill.png");
        AutoreleasePool::instance().clear();
    }
};

void expectPoints(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << "vertex " << i;
    }
}

}  // namespace

TEST_F(TerrainPolygonTest, FlatOutlineGivesTheClosedStripDownToTheDepth) {
    RefPtr<TerrainPolygon> fill = TerrainPolygon::create({{0, 100}, {480, 100}}, false, kTheme);
    ASSERT_TRUE(fill);
    const std::vector<Vec2> want = {{0, 100},       {0, -79900}, {480, 100},   {480, -79900}, {480, -79900},
                                    {480, -159900}, {0, -79900}, {0, -159900}, {0, 100},      {0, -79900}};
    expectPoints(fill->getVertices(), want);
    std::vector<Vec2> tex;
    for (const Vec2& v : want) tex.push_back(v / 64.0f);
    expectPoints(fill->getTexCoords(), tex);
    EXPECT_EQ(fill->getOutline().size(), 2u);
    EXPECT_EQ(fill->getTheme(), kTheme);
}

TEST_F(TerrainPolygonTest, FlippedFillReachesUpwards) {
    RefPtr<TerrainPolygon> fill = TerrainPolygon::create({{0, 100}, {480, 100}}, true, kTheme);
    ASSERT_TRUE(fill);
    EXPECT_TRUE(fill->isFlipped());
    const std::vector<Vec2> want = {{0, 100},      {0, 80100}, {480, 100},  {480, 80100}, {480, 80100},
                                    {480, 160100}, {0, 80100}, {0, 160100}, {0, 100},     {0, 80100}};
    expectPoints(fill->getVertices(), want);
}

TEST_F(TerrainPolygonTest, NothingToBuildGivesAnEmptyStrip) {
    struct Case {
        const char* what;
        std::vector<Vec2> outline;
        const char* theme;
    };
    const Case cases[] = {
        {"one point", {{5, 5}}, kTheme},
        {"no point", {}, kTheme},
        {"missing picture", {{0, 0}, {100, 0}, {200, 0}}, "scene/fixture_missing"},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture logs;
        RefPtr<TerrainPolygon> fill = TerrainPolygon::create(c.outline, false, c.theme);
        ASSERT_TRUE(fill) << c.what;
        EXPECT_TRUE(fill->getVertices().empty()) << c.what;
        EXPECT_TRUE(fill->getTexCoords().empty()) << c.what;
        auto r = createNullRenderer();
        r->setRecording(true);
        fill->draw(*r, AffineTransform::identity());
        EXPECT_TRUE(r->getRecords().empty()) << c.what;
    }
}

TEST_F(TerrainPolygonTest, BuildTimeIsLogged) {
    testsupport::LogCapture logs;
    RefPtr<TerrainPolygon> fill = TerrainPolygon::create({{0, 0}, {10, 0}}, false, kTheme);
    EXPECT_TRUE(logs.contains("TerrainPolygon time passed is "));
}

TEST_F(TerrainPolygonTest, DrawsOneRepeatingStripInWorldSpace) {
    RefPtr<TerrainPolygon> fill = TerrainPolygon::create({{0, 100}, {480, 100}}, false, kTheme);
    auto r = createNullRenderer();
    r->setRecording(true);
    AffineTransform moved;
    moved.tx = 30;
    moved.ty = 200;
    fill->draw(*r, moved);

    ASSERT_EQ(r->getRecords().size(), 1u);
    const DrawRecord& rec = r->getRecords()[0];
    EXPECT_EQ(rec.kind, DrawRecord::Kind::Strip);
    Texture2D* tex = TextureCache::getInstance().textureForKey(std::string(kTheme) + "/fill.png");
    EXPECT_EQ(rec.texture, tex);
    EXPECT_EQ(tex->getTexParameters().wrapS, TexWrap::Repeat);
    EXPECT_EQ(tex->getTexParameters().wrapT, TexWrap::Repeat);
    EXPECT_EQ(tex->getTexParameters().minFilter, TexFilter::Linear);
    EXPECT_EQ(tex->getTexParameters().magFilter, TexFilter::Linear);
    // The closing pairs lie far below the view and are left out; the outline's quad is drawn.
    ASSERT_GE(rec.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(rec.vertices[0].x, 30);
    EXPECT_FLOAT_EQ(rec.vertices[0].y, 300);
    EXPECT_FLOAT_EQ(rec.vertices[0].u, 0);
    EXPECT_FLOAT_EQ(rec.vertices[0].v, 100.0f / 64.0f);
    EXPECT_FLOAT_EQ(rec.vertices[2].x, 510);
    EXPECT_FLOAT_EQ(rec.vertices[1].y, 200 - 79900);
}
