#include <gtest/gtest.h>

#include "RenderTestUtil.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

void begin(Renderer& r) {
    r.beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640), Color4F(0, 0, 0, 1));
}

RefPtr<Texture2D> makeTexture() {
    Image img;
    img.initWithRGBA(2, 2, nullptr);
    return Texture2D::createWithImage(img);
}

}  // namespace

TEST(NullRendererTest, RecordsQuadsExpandedAndStripsAsGiven) {
    auto r = createNullRenderer();
    EXPECT_FALSE(r->canReadPixels());
    RefPtr<Texture2D> tex = makeTexture();
    r->setRecording(true);
    begin(*r);
    auto q = rendertest::quad(10, 20, 30, 40, Color4B(1, 2, 3, 4), 0.25f, 0.75f);
    r->drawQuad(tex.get(), q.data(), BlendMode::Additive);
    std::vector<Vertex> strip = rendertest::quad(0, 0, 5, 5, Color4B(9, 9, 9, 9));
    strip.push_back(strip.back());
    strip.back().x = 99;
    r->pushScissor(Rect(1, 2, 3, 4));
    r->drawTriangleStrip(nullptr, strip.data(), strip.size(), BlendMode::Opaque);
    r->popScissor();
    r->endFrame();

    const auto& rec = r->getRecords();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].kind, DrawRecord::Kind::Triangles);
    EXPECT_EQ(rec[0].texture, tex.get());
    EXPECT_EQ(rec[0].blend, BlendMode::Additive);
    EXPECT_FALSE(rec[0].scissored);
    ASSERT_EQ(rec[0].vertices.size(), 6u);
    // BL, BR, TL then TL, BR, TR.
    const int expected[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        const Vertex& got = rec[0].vertices[size_t(i)];
        const Vertex& want = q[size_t(expected[i])];
        EXPECT_EQ(got.x, want.x) << i;
        EXPECT_EQ(got.y, want.y) << i;
        EXPECT_EQ(got.u, want.u) << i;
        EXPECT_EQ(got.v, want.v) << i;
        EXPECT_EQ(got.color, want.color) << i;
    }

    EXPECT_EQ(rec[1].kind, DrawRecord::Kind::Strip);
    EXPECT_EQ(rec[1].texture, nullptr);
    ASSERT_EQ(rec[1].vertices.size(), 5u);
    EXPECT_EQ(rec[1].vertices[4].x, 99);
    EXPECT_EQ(rec[1].vertices[2].y, 5);
    EXPECT_TRUE(rec[1].scissored);
    EXPECT_EQ(rec[1].scissor, Rect(1, 2, 3, 4));

    const RenderStats& s = r->getStats();
    EXPECT_EQ(s.submissions, 2);
    EXPECT_EQ(s.triangles, 2 + 3);
    EXPECT_EQ(s.scissorPushes, 1);
}

TEST(NullRendererTest, NestedScissorsIntersectAndEmptyOnesStayEmpty) {
    auto r = createNullRenderer();
    begin(*r);
    r->pushScissor(Rect(0, 0, 100, 100));
    r->pushScissor(Rect(50, 60, 100, 100));
    ASSERT_NE(r->currentScissor(), nullptr);
    EXPECT_EQ(*r->currentScissor(), Rect(50, 60, 50, 40));
    r->pushScissor(Rect(500, 500, 10, 10));
    EXPECT_EQ(r->currentScissor()->size, Size(0, 0));
    r->popScissor();
    r->popScissor();
    EXPECT_EQ(*r->currentScissor(), Rect(0, 0, 100, 100));
    r->popScissor();
    EXPECT_EQ(r->currentScissor(), nullptr);

    testsupport::LogCapture logs;
    r->popScissor();
    EXPECT_TRUE(logs.contains("Assert failed"));
}

TEST(NullRendererTest, BadIndicesAreReportedAndDropped) {
    auto r = createNullRenderer();
    r->setRecording(true);
    begin(*r);
    auto q = rendertest::quad(0, 0, 1, 1, Color4B());
    const uint16_t bad[3] = {0, 1, 4};
    testsupport::LogCapture logs;
    r->drawTriangles(nullptr, q.data(), q.size(), bad, 3, BlendMode::Alpha);
    r->endFrame();
    EXPECT_TRUE(logs.contains("index out of range"));
    EXPECT_TRUE(r->getRecords().empty());
    EXPECT_EQ(r->getStats().drawCalls, 0);
    EXPECT_EQ(r->getStats().triangles, 0);
}

TEST(NullRendererTest, LongStripsAreCutIntoBatchSizedPieces) {
    auto r = createNullRenderer();
    begin(*r);
    std::vector<Vertex> strip(70000);
    r->drawTriangleStrip(nullptr, strip.data(), strip.size(), BlendMode::Alpha);
    r->endFrame();
    EXPECT_EQ(r->getStats().drawCalls, 2);
    EXPECT_EQ(r->getStats().triangles, 69998);
}

namespace {
RefPtr<Texture2D> filledTexture(uint8_t alpha) {
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    px[4 * 5 + 3] = alpha;  // one pixel decides
    Image img;
    img.initWithRGBA(4, 4, px.data());
    return Texture2D::createWithImage(img);
}
}  // namespace

TEST(NullRendererTest, OpaqueDrawsNeedNoBlending) {
    RefPtr<Texture2D> opaque = filledTexture(255), holey = filledTexture(254);
    EXPECT_TRUE(opaque->isOpaque());
    EXPECT_FALSE(holey->isOpaque());
    struct Case {
        BlendMode requested;
        Texture2D* texture;
        uint8_t alpha;
        BlendMode want;
    } cases[] = {
        {BlendMode::Alpha, opaque.get(), 255, BlendMode::Opaque},
        {BlendMode::Premultiplied, opaque.get(), 255, BlendMode::Opaque},
        {BlendMode::Alpha, nullptr, 255, BlendMode::Opaque},  // plain colour
        {BlendMode::Alpha, opaque.get(), 254, BlendMode::Alpha},
        {BlendMode::Alpha, holey.get(), 255, BlendMode::Alpha},
        {BlendMode::Premultiplied, holey.get(), 255, BlendMode::Premultiplied},
        {BlendMode::Alpha, nullptr, 0, BlendMode::Alpha},
        {BlendMode::Additive, opaque.get(), 255, BlendMode::Additive},  // adds to what is below
        {BlendMode::Opaque, holey.get(), 10, BlendMode::Opaque},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effectiveBlend(c.requested, c.texture, c.alpha), c.want)
            << int(c.requested) << " " << (c.texture == opaque.get()) << " " << int(c.alpha);
}

TEST(NullRendererTest, SpritesAndColourLayersDrawOpaqueOnlyWhenNothingShowsThrough) {
    RefPtr<Texture2D> opaque = filledTexture(255), holey = filledTexture(0);
    RefPtr<Sprite> sky = Sprite::createWithTexture(opaque.get());
    RefPtr<Sprite> cloud = Sprite::createWithTexture(holey.get());
    RefPtr<Sprite> fading = Sprite::createWithTexture(opaque.get());
    fading->setOpacity(128);
    RefPtr<LayerColor> wall = LayerColor::create(Color4B(10, 20, 30, 255), 100, 100);
    RefPtr<LayerColor> tint = LayerColor::create(Color4B(10, 20, 30, 100), 100, 100);
    auto r = createNullRenderer();
    r->setRecording(true);
    begin(*r);
    for (Node* n :
         {static_cast<Node*>(sky.get()), static_cast<Node*>(cloud.get()), static_cast<Node*>(fading.get()),
          static_cast<Node*>(wall.get()), static_cast<Node*>(tint.get())})
        n->visit(*r, AffineTransform::identity());
    r->endFrame();
    std::vector<BlendMode> got;
    for (const DrawRecord& rec : r->getRecords()) got.push_back(rec.blend);
    EXPECT_EQ(got, (std::vector<BlendMode>{BlendMode::Opaque, BlendMode::Alpha, BlendMode::Alpha,
                                           BlendMode::Opaque, BlendMode::Alpha}));
}

TEST(NullRendererTest, DrawCallsAreCountedPerFrame) {
    auto r = createNullRenderer();
    RefPtr<Texture2D> a = makeTexture(), b = makeTexture();
    for (int frame = 0; frame < 3; ++frame) {
        begin(*r);
        EXPECT_EQ(r->getStats().drawCalls, 0) << frame;
        for (Texture2D* t : {a.get(), b.get(), a.get()}) {
            auto q = rendertest::quad(0, 0, 10, 10, Color4B());
            r->drawQuad(t, q.data(), BlendMode::Alpha);
        }
        r->endFrame();
        EXPECT_EQ(r->getStats().drawCalls, 3) << frame;
        EXPECT_EQ(r->getStats().submissions, 3) << frame;
    }
}

// Overdraw is the covered area inside the screen and the scissor, in screens, per picture and blend.
TEST(NullRendererTest, CoverageCountsTheVisibleAreaOfEachDrawInScreens) {
    auto r = createNullRenderer();
    RefPtr<Texture2D> tex = makeTexture();
    r->setCoverageCounting(true);
    for (int frame = 0; frame < 2; ++frame) {
        begin(*r);
        auto full = rendertest::quad(0, 0, 1136, 640, Color4B(255, 255, 255, 255));
        r->drawQuad(nullptr, full.data(), BlendMode::Opaque);
        auto halfOff =
            rendertest::quad(568, 0, 1136, 640, Color4B(255, 255, 255, 255));  // half past the edge
        r->drawQuad(tex.get(), halfOff.data(), BlendMode::Alpha);
        r->pushScissor(Rect(0, 0, 1136, 160));
        std::vector<Vertex> strip = rendertest::quad(0, 0, 1136, 640, Color4B(255, 255, 255, 255));
        r->drawTriangleStrip(tex.get(), strip.data(), strip.size(), BlendMode::Alpha);
        r->popScissor();
        r->endFrame();
    }
    EXPECT_EQ(r->getCoverageFrames(), 2);
    const auto& c = r->getCoverage();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c.at("(colour), opaque"), 2.0, 1e-4);
    EXPECT_NEAR(c.at("(text), blended"), 2 * (0.5 + 0.25), 1e-4);
    r->setCoverageCounting(true);
    EXPECT_TRUE(r->getCoverage().empty());
}
