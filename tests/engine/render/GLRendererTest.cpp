// The GL renderer in an offscreen context (SDL offscreen driver, EGL + Mesa llvmpipe): pixels are read back
// and checked. Skipped with the reason when no such context can be made.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "RenderTestUtil.h"
#include "engine/platform/GLView.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "support/TestSupport.h"

using namespace kengine;
using rendertest::quad;

namespace {

const Color4F kBlue(0, 0, 1, 1);
const Color4B kRed(255, 0, 0, 255);

struct GLHarness {
    std::unique_ptr<GLView> view;
    std::unique_ptr<Renderer> renderer;
    std::string error;

    GLHarness(int w, int h, const Size& design) {
        GLViewConfig cfg;
        cfg.mode = DisplayMode::Offscreen;
        cfg.width = w;
        cfg.height = h;
        view = GLView::create(cfg, &error);
        if (!view) return;
        view->geometry().setDesignSize(design);
        renderer = createGLRenderer();
        if (!renderer) error = "createGLRenderer failed";
    }
    ~GLHarness() { renderer.reset(); }  // the context must outlive the renderer
    bool ok() const { return renderer != nullptr; }

    void begin(const Color4F& clear = kBlue) {
        Size fb = view->getDrawableSize();
        renderer->beginFrame(int(fb.width), int(fb.height), view->geometry().getViewport(),
                             view->geometry().getDesignSize(), clear);
    }
    Image frame(const std::function<void(Renderer&)>& draw, const Color4F& clear = kBlue) {
        begin(clear);
        draw(*renderer);
        renderer->endFrame();
        Image img;
        EXPECT_TRUE(renderer->readPixels(img));
        view->swapBuffers();
        return img;
    }
    // Pixel at a design point, read from a top-row-first frame.
    uint32_t at(const Image& img, float dx, float dy) const {
        const ViewGeometry& g = view->geometry();
        float fx = g.getViewport().origin.x + dx * g.getScale();
        float fy = g.getViewport().origin.y + dy * g.getScale();
        return img.pixelAt(int(fx), img.getHeight() - 1 - int(fy));
    }
};

#define REQUIRE_GL(h) \
    if (!(h).ok()) GTEST_SKIP() << "no offscreen GL context: " << (h).error

void drawQuad(Renderer& r, Texture2D* t, float x, float y, float w, float h, Color4B c,
              BlendMode blend = BlendMode::Alpha) {
    auto q = quad(x, y, w, h, c);
    r.drawQuad(t, q.data(), blend);
}

RefPtr<Texture2D> makeTexture(int w, int h, const std::vector<uint32_t>& rgbaTopFirst) {
    std::vector<uint8_t> bytes;
    for (uint32_t p : rgbaTopFirst)
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(p >> s));
    Image img;
    img.initWithRGBA(w, h, bytes.data());
    return Texture2D::createWithImage(img);
}

// Channels may differ by a rounding step between drivers.
::testing::AssertionResult near(uint32_t got, uint32_t want, int tol = 2) {
    for (int s = 24; s >= 0; s -= 8) {
        int a = int((got >> s) & 255), b = int((want >> s) & 255);
        if (std::abs(a - b) > tol) {
            char buf[64];
            snprintf(buf, sizeof buf, "got %08x, want %08x", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(GLRendererTest, QuadLandsWhereDesignSpaceSays) {
    // 1136x640 on 1280x720 scales by 1.125 and leaves a one-pixel bar on each side.
    GLHarness h(1280, 720, Size(1136, 640));
    REQUIRE_GL(h);
    EXPECT_STREQ(h.renderer->getName(), "gl");
    Image img = h.frame([](Renderer& r) { drawQuad(r, nullptr, 100, 100, 200, 100, kRed); });
    ASSERT_EQ(img.getWidth(), 1280);
    ASSERT_EQ(img.getHeight(), 720);
    EXPECT_EQ(h.at(img, 200, 150), 0xFF0000FFu);
    EXPECT_EQ(h.at(img, 102, 102), 0xFF0000FFu);
    EXPECT_EQ(h.at(img, 298, 198), 0xFF0000FFu);
    EXPECT_EQ(h.at(img, 98, 150), 0x0000FFFFu);
    EXPECT_EQ(h.at(img, 200, 202), 0x0000FFFFu);
    EXPECT_EQ(h.at(img, 1000, 600), 0x0000FFFFu);
    // Top row first: design y = 150 is in the lower part of the picture.
    EXPECT_EQ(img.pixelAt(226, 720 - 1 - 169), 0xFF0000FFu);
    EXPECT_EQ(img.pixelAt(226, 169), 0x0000FFFFu);
    EXPECT_EQ(img.pixelAt(0, 360), 0x000000FFu);
    EXPECT_EQ(img.pixelAt(1279, 360), 0x000000FFu);
}

TEST(GLRendererTest, LetterboxBarsStayBlackEvenUnderOversizedGeometry) {
    // 1024x768 on 1136x640: scale 0.833, the design area is 853 pixels wide, centred.
    GLHarness h(1136, 640, Size(1024, 768));
    REQUIRE_GL(h);
    Image img = h.frame([](Renderer& r) { drawQuad(r, nullptr, -300, 300, 1624, 100, kRed); });
    for (int y : {10, 320, 630}) {
        EXPECT_EQ(img.pixelAt(5, y), 0x000000FFu) << y;
        EXPECT_EQ(img.pixelAt(135, y), 0x000000FFu) << y;
        EXPECT_EQ(img.pixelAt(1000, y), 0x000000FFu) << y;
        EXPECT_EQ(img.pixelAt(1130, y), 0x000000FFu) << y;
        EXPECT_EQ(img.pixelAt(150, y), y == 320 ? 0xFF0000FFu : 0x0000FFFFu) << y;
        EXPECT_EQ(img.pixelAt(985, y), y == 320 ? 0xFF0000FFu : 0x0000FFFFu) << y;
    }
}

TEST(GLRendererTest, BatchingMatchesTheNullRendererAndDrawsEveryQuad) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    RefPtr<Texture2D> a = makeTexture(1, 1, {0x00FF00FF});
    RefPtr<Texture2D> b = makeTexture(1, 1, {0xFFFF00FF});
    struct Case {
        const char* name;
        std::function<void(Renderer&)> draw;
        int drawCalls;
    };
    const Case cases[] = {
        {"100 quads, one texture",
         [&](Renderer& r) {
             for (int i = 0; i < 100; ++i)
                 drawQuad(r, a.get(), float(i % 10) * 100, float(i / 10) * 60, 50, 30,
                          Color4B(255, 255, 0, 255));
         },
         1},
        {"texture changes A A B B A",
         [&](Renderer& r) {
             for (Texture2D* t : {a.get(), a.get(), b.get(), b.get(), a.get()})
                 drawQuad(r, t, 0, 0, 10, 10, kRed);
         },
         3},
        {"blend change splits",
         [&](Renderer& r) {
             drawQuad(r, a.get(), 0, 0, 10, 10, kRed);
             drawQuad(r, a.get(), 0, 0, 10, 10, kRed, BlendMode::Additive);
         },
         2},
        {"scissor splits, strips join quads",
         [&](Renderer& r) {
             drawQuad(r, nullptr, 0, 0, 10, 10, kRed);
             auto s = quad(20, 0, 10, 10, kRed);
             r.drawTriangleStrip(nullptr, s.data(), s.size(), BlendMode::Alpha);
             r.pushScissor(Rect(0, 0, 50, 50));
             drawQuad(r, nullptr, 0, 0, 10, 10, kRed);
             r.popScissor();
             drawQuad(r, nullptr, 0, 0, 10, 10, kRed);
         },
         3},
    };
    auto null = createNullRenderer();
    for (const Case& c : cases) {
        h.renderer->resetStats();
        h.frame(c.draw);
        EXPECT_EQ(h.renderer->getStats().drawCalls, c.drawCalls) << c.name;
        null->resetStats();
        null->beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640), kBlue);
        c.draw(*null);
        null->endFrame();
        EXPECT_EQ(null->getStats().drawCalls, c.drawCalls) << c.name << " (null)";
        EXPECT_EQ(null->getStats().triangles, h.renderer->getStats().triangles) << c.name;
    }

    // Every quad of the single batch is there (index offsets right), tinted by its vertex colour:
    // a green texel under a yellow tint stays green.
    Image img = h.frame(cases[0].draw);
    for (int i : {0, 1, 42, 99})
        EXPECT_EQ(h.at(img, float(i % 10) * 100 + 25, float(i / 10) * 60 + 15), 0x00FF00FFu) << "quad " << i;
    EXPECT_EQ(h.at(img, 75, 15), 0x0000FFFFu);
}

TEST(GLRendererTest, ScissorsClipAndNest) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    Image img = h.frame([](Renderer& r) {
        r.pushScissor(Rect(100, 100, 300, 200));
        r.pushScissor(Rect(200, 0, 1000, 150));  // intersection: x 200..400, y 100..150
        drawQuad(r, nullptr, 0, 0, 1136, 640, kRed);
        r.popScissor();
        drawQuad(r, nullptr, 0, 0, 1136, 640, Color4B(0, 255, 0, 255), BlendMode::Opaque);
        r.popScissor();
        drawQuad(r, nullptr, 1000, 500, 50, 50, Color4B(255, 255, 255, 255));
    });
    EXPECT_EQ(h.at(img, 300, 125), 0x00FF00FFu);  // green drawn over red inside the outer clip
    EXPECT_EQ(h.at(img, 150, 250), 0x00FF00FFu);
    EXPECT_EQ(h.at(img, 99, 250), 0x0000FFFFu);
    EXPECT_EQ(h.at(img, 401, 125), 0x0000FFFFu);
    EXPECT_EQ(h.at(img, 1025, 525), 0xFFFFFFFFu);  // unclipped again after the last pop

    Image red = h.frame([](Renderer& r) {
        r.pushScissor(Rect(200, 0, 1000, 150));
        r.pushScissor(Rect(100, 100, 300, 200));
        drawQuad(r, nullptr, 0, 0, 1136, 640, kRed);
        r.popScissor();
        r.popScissor();
    });
    EXPECT_EQ(h.at(red, 300, 125), 0xFF0000FFu);
    EXPECT_EQ(h.at(red, 150, 125), 0x0000FFFFu);
    EXPECT_EQ(h.at(red, 300, 155), 0x0000FFFFu);
    EXPECT_EQ(h.at(red, 300, 95), 0x0000FFFFu);
}

TEST(GLRendererTest, WrapModesOnANonPowerOfTwoTexture) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    // 3x2: top row red, green, blue; bottom row white.
    RefPtr<Texture2D> tex =
        makeTexture(3, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    const uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF;
    struct Case {
        TexWrap wrap;
        uint32_t stripes[6];
    };
    const Case cases[] = {{TexWrap::Repeat, {R, G, B, R, G, B}}, {TexWrap::Clamp, {R, G, B, B, B, B}}};
    for (const Case& c : cases) {
        TexParams p;
        p.minFilter = p.magFilter = TexFilter::Nearest;
        p.wrapS = p.wrapT = c.wrap;
        tex->setTexParameters(p);
        // u from 0 to 2 across 600 units: each texel column is 100 units wide.
        Image img = h.frame([&](Renderer& r) {
            auto q = quad(0, 100, 600, 200, Color4B(255, 255, 255, 255), 0, 2);
            r.drawQuad(tex.get(), q.data(), BlendMode::Opaque);
        });
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(h.at(img, float(i) * 100 + 50, 250), c.stripes[i])
                << (c.wrap == TexWrap::Repeat ? "repeat" : "clamp") << " stripe " << i;
        // v = 0 is the top row of the picture.
        EXPECT_EQ(h.at(img, 50, 150), 0xFFFFFFFFu);
    }
}

TEST(GLRendererTest, BlendModes) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    struct Case {
        BlendMode mode;
        Color4B color;
        uint32_t want;  // over the blue clear
    };
    const Case cases[] = {
        {BlendMode::Alpha, Color4B(255, 0, 0, 128), 0x80007FFF},
        {BlendMode::Premultiplied, Color4B(128, 0, 0, 128), 0x80007FFF},
        {BlendMode::Additive, Color4B(255, 0, 0, 128), 0x8000FFFF},
        {BlendMode::Opaque, Color4B(255, 0, 0, 128), 0xFF0000FF},
    };
    for (const Case& c : cases) {
        Image img = h.frame([&](Renderer& r) { drawQuad(r, nullptr, 0, 0, 100, 100, c.color, c.mode); });
        EXPECT_TRUE(near(h.at(img, 50, 50), c.want)) << int(c.mode);
    }
}

TEST(GLRendererTest, LongStripsHaveNoGapWhereTheyAreCut) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    // 70000 vertices along x from 0 to 1000: the cut at vertex 65535 falls near x = 936.
    std::vector<Vertex> strip(70000);
    for (size_t i = 0; i < strip.size(); ++i) {
        strip[i].x = float(i / 2) * 1000.0f / 34999.0f;
        strip[i].y = i % 2 ? 300.0f : 100.0f;
        strip[i].color = kRed;
    }
    Image img = h.frame(
        [&](Renderer& r) { r.drawTriangleStrip(nullptr, strip.data(), strip.size(), BlendMode::Opaque); });
    EXPECT_EQ(h.renderer->getStats().drawCalls, 2);
    for (float x = 930; x < 942; x += 1) EXPECT_EQ(h.at(img, x + 0.5f, 200), 0xFF0000FFu) << x;
    EXPECT_EQ(h.at(img, 10, 200), 0xFF0000FFu);
    EXPECT_EQ(h.at(img, 1010, 200), 0x0000FFFFu);
}

// GL keeps the uploaded copy, so a PNG's decoded pixels go; a lost context decodes them again.
TEST(GLRendererTest, UploadedPngTexturesDropTheirPixelsAndDecodeAgainForARedraw) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    testsupport::TempDir dir;
    const std::string path = dir.file("green.png");
    ASSERT_TRUE(makeTexture(2, 1, {0x00FF00FF, 0x00FF00FF})->getImage().savePNG(path));
    std::string png = testsupport::readFile(path);
    RefPtr<Texture2D> tex =
        Texture2D::createWithPNG(std::vector<unsigned char>(png.begin(), png.end()), path);
    ASSERT_TRUE(tex);
    auto drawIt = [&](Renderer& r) { drawQuad(r, tex.get(), 0, 0, 100, 100, Color4B(255, 255, 255, 255)); };
    EXPECT_EQ(h.at(h.frame(drawIt), 50, 50), 0x00FF00FFu);
    EXPECT_FALSE(tex->hasDecodedPixels());
    EXPECT_TRUE(tex->isOpaque());
    EXPECT_EQ(tex->getPixelsWide(), 2);

    h.renderer->invalidateDeviceObjects();
    EXPECT_EQ(h.at(h.frame(drawIt), 50, 50), 0x00FF00FFu);
    EXPECT_FALSE(tex->hasDecodedPixels());
    EXPECT_EQ(tex->getImage().pixelAt(1, 0), 0x00FF00FFu);
}

TEST(GLRendererTest, TexturesSurviveLostContextsAndReleasedOnesFreeTheirNames) {
    GLHarness h(1136, 640, Size(1136, 640));
    REQUIRE_GL(h);
    RefPtr<Texture2D> tex = makeTexture(1, 1, {0x00FF00FF});
    auto drawIt = [&](Renderer& r) { drawQuad(r, tex.get(), 0, 0, 100, 100, Color4B(255, 255, 255, 255)); };
    EXPECT_EQ(h.at(h.frame(drawIt), 50, 50), 0x00FF00FFu);
    EXPECT_TRUE(tex->hasCurrentGLName());

    h.renderer->invalidateDeviceObjects();
    EXPECT_FALSE(tex->hasCurrentGLName());
    EXPECT_EQ(h.at(h.frame(drawIt), 50, 50), 0x00FF00FFu);

    TextureCache::getInstance().reloadAllTextures();
    EXPECT_EQ(h.at(h.frame(drawIt), 50, 50), 0x00FF00FFu);
    EXPECT_TRUE(tex->hasCurrentGLName());

    GLuint name = tex->getGLName();
    ASSERT_TRUE(glIsTexture(name));
    tex.reset();
    AutoreleasePool::instance().clear();  // what the director does after every frame
    h.frame([](Renderer&) {});
    EXPECT_FALSE(glIsTexture(name));
}

TEST(GLRendererTest, AFullFrameRaisesNoGLErrors) {
    GLHarness h(640, 360, Size(1136, 640));
    REQUIRE_GL(h);
    RefPtr<Texture2D> tex = makeTexture(3, 1, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF});
    TexParams p;
    p.wrapS = TexWrap::Repeat;
    tex->setTexParameters(p);
    LogLevel saved = getLogLevel();
    setLogLevel(LogLevel::Debug);  // the renderer only checks glGetError when debug lines are wanted
    testsupport::LogCapture logs;
    h.frame([&](Renderer& r) {
        drawQuad(r, tex.get(), 0, 0, 100, 100, kRed, BlendMode::Premultiplied);
        r.pushScissor(Rect(10, 10, 500, 500));
        auto s = quad(0, 0, 300, 300, kRed, 0, 3);
        r.drawTriangleStrip(tex.get(), s.data(), s.size(), BlendMode::Additive);
        r.popScissor();
        drawQuad(r, nullptr, 0, 0, 100, 100, kRed, BlendMode::Opaque);
    });
    setLogLevel(saved);
    for (const std::string& line : logs.lines()) EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
}

TEST(GLRendererTest, CapturedFrameOutlivesTheBackBuffer) {
    GLHarness h(320, 200, Size(320, 200));
    REQUIRE_GL(h);
    Image none;
    EXPECT_FALSE(h.renderer->readPixels(none));  // no frame yet
    h.renderer->requestFrameCapture();
    h.begin();
    drawQuad(*h.renderer, nullptr, 0, 0, 160, 200, kRed);
    h.renderer->endFrame();
    // What a swap may leave behind in a real window.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Image img;
    ASSERT_TRUE(h.renderer->readPixels(img));
    EXPECT_EQ(img.pixelAt(10, 10), 0xFF0000FFu);
    EXPECT_EQ(img.pixelAt(300, 10), 0x0000FFFFu);
}

TEST(GLViewTest, NoneModeHasNoGLButKeepsGeometry) {
    GLViewConfig cfg;
    cfg.mode = DisplayMode::None;
    cfg.width = 800;
    cfg.height = 600;
    std::string error;
    auto view = GLView::create(cfg, &error);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->hasGL());
    EXPECT_EQ(view->getDrawableSize(), Size(800, 600));
    view->onResized(1600, 900);
    view->geometry().setDesignSize(Size(1136, 640));
    EXPECT_EQ(view->getFrameSize(), Size(1600, 900));
    EXPECT_FLOAT_EQ(view->geometry().getScale(), 900.0f / 640.0f);
    view->swapBuffers();  // harmless without a window
}
