// Frame cost of the GL renderer in an offscreen context (EGL + llvmpipe): the numbers scale with the
// cores llvmpipe gets, so compare runs on one machine only.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <vector>

#include "engine/platform/GLView.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

using namespace kengine;

namespace {

struct Offscreen {
    std::unique_ptr<GLView> view;
    std::unique_ptr<Renderer> renderer;
    std::string error;
    Offscreen() {
        GLViewConfig cfg;
        cfg.mode = DisplayMode::Offscreen;
        view = GLView::create(cfg, &error);
        if (view) renderer = createGLRenderer();
        if (view && !renderer) error = "createGLRenderer failed";
    }
    ~Offscreen() { renderer.reset(); }
};

RefPtr<Texture2D> checker(int size, uint8_t shade) {
    std::vector<uint8_t> px(size_t(size * size * 4));
    for (int i = 0; i < size * size; ++i) {
        bool on = ((i % size) / 8 + (i / size) / 8) % 2;
        px[size_t(i) * 4 + 0] = on ? 255 : shade;
        px[size_t(i) * 4 + 1] = shade;
        px[size_t(i) * 4 + 2] = on ? shade : 255;
        px[size_t(i) * 4 + 3] = on ? 255 : 160;
    }
    Image img;
    img.initWithRGBA(size, size, px.data());
    return Texture2D::createWithImage(img);
}

void quad(Vertex q[4], float x, float y, float s) {
    const float xs[4] = {x, x + s, x, x + s}, ys[4] = {y, y, y + s, y + s};
    for (int i = 0; i < 4; ++i) {
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].u = float(i % 2);
        q[i].v = i < 2 ? 1.0f : 0.0f;
    }
}

// Renders frames of `quads` 64x64 blended quads spread over a 1136x640 frame, cycling through `textures`
// distinct textures (1 = one batch, quads = one draw call per quad).
void runQuads(benchmark::State& state, int quads, int textures) {
    Offscreen gl;
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    std::vector<RefPtr<Texture2D>> tex;
    for (int i = 0; i < textures; ++i) tex.push_back(checker(64, uint8_t(i * 37)));
    std::vector<Vertex> verts(size_t(quads) * 4);
    for (int i = 0; i < quads; ++i)
        quad(&verts[size_t(i) * 4], float((i * 53) % 1072), float((i * 31) % 576), 64);
    const Rect viewport(0, 0, 1136, 640);
    for (auto _ : state) {
        gl.renderer->beginFrame(1136, 640, viewport, Size(1136, 640), Color4F(0.1f, 0.2f, 0.6f, 1));
        for (int i = 0; i < quads; ++i)
            gl.renderer->drawQuad(tex[size_t(i % textures)].get(), &verts[size_t(i) * 4], BlendMode::Alpha);
        gl.renderer->endFrame();
        glFinish();
        gl.view->swapBuffers();
    }
    state.counters["drawCalls"] = double(gl.renderer->getStats().drawCalls) / double(state.iterations());
}

void BM_GL_500TexturedQuads_OneTexture(benchmark::State& state) { runQuads(state, 500, 1); }
void BM_GL_500TexturedQuads_500Textures(benchmark::State& state) { runQuads(state, 500, 500); }

// A terrain-like frame: a long fill strip and a surface band strip, then 200 sprites on top.
void BM_GL_TerrainStripsAndSprites(benchmark::State& state) {
    Offscreen gl;
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    RefPtr<Texture2D> fill = checker(64, 90), band = checker(32, 200), sprite = checker(64, 10);
    TexParams repeat;
    repeat.wrapS = repeat.wrapT = TexWrap::Repeat;
    fill->setTexParameters(repeat);
    band->setTexParameters(repeat);
    std::vector<Vertex> fillStrip, bandStrip;
    for (int i = 0; i <= 600; ++i) {
        float x = float(i) * 1136.0f / 600.0f, y = 200 + 60 * std::sin(float(i) * 0.05f);
        Vertex top, bottom;
        top.x = bottom.x = x;
        top.y = y;
        bottom.y = -1000;
        top.u = bottom.u = x / 64;
        top.v = y / 64;
        bottom.v = -1000.0f / 64;
        fillStrip.push_back(top);
        fillStrip.push_back(bottom);
        Vertex out = top, in = top;
        out.y = y + 10;
        in.y = y - 22;
        out.v = 0;
        in.v = 1;
        bandStrip.push_back(out);
        bandStrip.push_back(in);
    }
    std::vector<Vertex> verts(200 * 4);
    for (int i = 0; i < 200; ++i)
        quad(&verts[size_t(i) * 4], float((i * 53) % 1072), float((i * 31) % 576), 64);
    for (auto _ : state) {
        gl.renderer->beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640),
                                Color4F(0.1f, 0.2f, 0.6f, 1));
        gl.renderer->drawTriangleStrip(fill.get(), fillStrip.data(), fillStrip.size(), BlendMode::Opaque);
        gl.renderer->drawTriangleStrip(band.get(), bandStrip.data(), bandStrip.size(), BlendMode::Alpha);
        for (int i = 0; i < 200; ++i)
            gl.renderer->drawQuad(sprite.get(), &verts[size_t(i) * 4], BlendMode::Alpha);
        gl.renderer->endFrame();
        glFinish();
        gl.view->swapBuffers();
    }
    state.counters["drawCalls"] = double(gl.renderer->getStats().drawCalls) / double(state.iterations());
}

void BM_GL_ReadPixels(benchmark::State& state) {
    Offscreen gl;
    if (!gl.renderer) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    gl.renderer->beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640), Color4F(0.1f, 0.2f, 0.6f, 1));
    gl.renderer->endFrame();
    Image img;
    for (auto _ : state) benchmark::DoNotOptimize(gl.renderer->readPixels(img));
}

// The null renderer's cost per 500-quad frame: what --no-gl runs pay for drawing.
void BM_Null_500Quads(benchmark::State& state) {
    auto r = createNullRenderer();
    std::vector<Vertex> verts(500 * 4);
    for (int i = 0; i < 500; ++i) quad(&verts[size_t(i) * 4], float(i), float(i), 64);
    for (auto _ : state) {
        r->beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640), Color4F());
        for (int i = 0; i < 500; ++i) r->drawQuad(nullptr, &verts[size_t(i) * 4], BlendMode::Alpha);
        r->endFrame();
    }
}

}  // namespace

BENCHMARK(BM_GL_500TexturedQuads_OneTexture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GL_500TexturedQuads_500Textures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GL_TerrainStripsAndSprites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GL_ReadPixels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Null_500Quads)->Unit(benchmark::kMicrosecond);
