// The visible-range search of the ground strips, as a race frame does it (the fill and the band, each
// once), on a 2 km and a 20 km outline with a shipped level's point spacing (about 81 px), the view in
// the middle of the level. "Linear" tests every quad (what drawing used to do); "Indexed" is the binary
// search drawing uses now.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "game/fillpolygon/TerrainSurface.h"
#include "game/fillpolygon/TexturedStrip.h"
#include "game/util/WorldScale.h"

using namespace kengine;

namespace {

struct Ground {
    RefPtr<TerrainPolygon> fill;
    RefPtr<TerrainSurface> band;
    TexturedStrip::Index fillIndex, bandIndex;
    Rect view;
};

Ground makeGround(float metres) {
    static bool pictures = [] {
        std::vector<uint8_t> px(64 * 64 * 4, 255);
        Image img;
        img.initWithRGBA(64, 64, px.data());
        TextureCache::getInstance().addTexture("bench_ground/fill.png", Texture2D::createWithImage(img));
        TextureCache::getInstance().addTexture("bench_ground/surface.png", Texture2D::createWithImage(img));
        return true;
    }();
    (void)pictures;
    std::vector<Vec2> outline;
    for (float x = 0; x < metres * PTM_RATIO; x += 81)
        outline.emplace_back(x, 400 * std::sin(x / 2000) + 60 * std::sin(x / 170));
    Ground g;
    g.fill = TerrainPolygon::create(outline, false, "bench_ground");
    g.band = TerrainSurface::create(outline, false, "bench_ground");
    g.fillIndex = TexturedStrip::buildIndex(g.fill->getVertices(), g.fill->getVertices().size(), 3);
    g.bandIndex = TexturedStrip::buildIndex(g.band->getVertices(), g.band->getVertices().size(), 0);
    const Vec2 mid = outline[outline.size() / 2];
    g.view = Rect(mid.x - 700, mid.y - 500, 1456, 820);  // a zoomed-out 1136 × 640 screen
    return g;
}

void search(benchmark::State& state, bool indexed) {
    const Ground g = makeGround(float(state.range(0)));
    size_t first = 0, last = 0;
    for (auto _ : state) {
        if (indexed) {
            TexturedStrip::visiblePairRange(g.fill->getVertices(), g.fillIndex, g.view, &first, &last);
            benchmark::DoNotOptimize(last);
            TexturedStrip::visiblePairRange(g.band->getVertices(), g.bandIndex, g.view, &first, &last);
        } else {
            TexturedStrip::visiblePairRange(g.fill->getVertices(), g.fill->getVertices().size(), g.view,
                                            &first, &last);
            benchmark::DoNotOptimize(last);
            TexturedStrip::visiblePairRange(g.band->getVertices(), g.band->getVertices().size(), g.view,
                                            &first, &last);
        }
        benchmark::DoNotOptimize(last);
    }
    state.counters["quads_drawn"] = double(last - first);
}

void BM_GroundVisibleRangeLinear(benchmark::State& state) { search(state, false); }
void BM_GroundVisibleRangeIndexed(benchmark::State& state) { search(state, true); }

BENCHMARK(BM_GroundVisibleRangeLinear)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroundVisibleRangeIndexed)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
