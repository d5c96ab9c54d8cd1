#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"

namespace kengine {

BlendMode effectiveBlend(BlendMode requested, const Texture2D* texture, uint8_t alpha) {
    if (requested != BlendMode::Alpha && requested != BlendMode::Premultiplied) return requested;
    if (alpha != 255 || (texture && !texture->isOpaque())) return requested;
    return BlendMode::Opaque;
}

void Renderer::drawQuad(Texture2D* texture, const Vertex quad[4], BlendMode blend) {
    // Corners BL, BR, TL, TR: two triangles sharing the BR-TL diagonal.
    static const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
    drawTriangles(texture, quad, 4, kQuadIndices, 6, blend);
}

void Renderer::record(DrawRecord::Kind kind, Texture2D* texture, const Vertex* v, size_t n,
                      const uint16_t* idx, size_t ni, BlendMode blend, const Rect* scissor) {
    if (!m_recording) return;
    DrawRecord r;
    r.kind = kind;
    r.texture = texture;
    r.blend = blend;
    if (kind == DrawRecord::Kind::Strip) {
        r.vertices.assign(v, v + n);
    } else {
        r.vertices.reserve(ni);
        for (size_t i = 0; i < ni; ++i) r.vertices.push_back(v[idx[i]]);
    }
    if (scissor) {
        r.scissored = true;
        r.scissor = *scissor;
    }
    m_records.push_back(std::move(r));
}

namespace {

struct P2 {
    float x, y;
};

// Area of a triangle clipped to a rectangle (Sutherland-Hodgman against its four sides).
double clippedArea(P2 a, P2 b, P2 c, float x0, float y0, float x1, float y1) {
    P2 buf[2][9];
    int n = 3;
    buf[0][0] = a;
    buf[0][1] = b;
    buf[0][2] = c;
    int cur = 0;
    for (int side = 0; side < 4 && n > 0; ++side) {
        auto inside = [&](const P2& p) {
            return side == 0 ? p.x >= x0 : side == 1 ? p.x <= x1 : side == 2 ? p.y >= y0 : p.y <= y1;
        };
        auto cross = [&](const P2& p, const P2& q) {
            float t = side < 2 ? ((side == 0 ? x0 : x1) - p.x) / (q.x - p.x)
                               : ((side == 2 ? y0 : y1) - p.y) / (q.y - p.y);
            return P2{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
        };
        const P2* in = buf[cur];
        P2* out = buf[1 - cur];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const P2& p = in[i];
            const P2& q = in[(i + 1) % n];
            const bool pin = inside(p), qin = inside(q);
            if (pin) out[m++] = p;
            if (pin != qin) out[m++] = cross(p, q);
        }
        n = m;
        cur = 1 - cur;
    }
    double twice = 0;
    for (int i = 0; i < n; ++i) {
        const P2& p = buf[cur][i];
        const P2& q = buf[cur][(i + 1) % n];
        twice += double(p.x) * q.y - double(q.x) * p.y;
    }
    return std::fabs(twice) * 0.5;
}

}  // namespace

void Renderer::setCoverageCounting(bool on) {
    m_countCoverage = on;
    if (on) {
        m_coverage.clear();
        m_coverageNames.clear();
        m_coverageFrames = 0;
    }
}

void Renderer::noteFrameStart(const Size& design) {
    m_coverageDesign = design;
    if (m_countCoverage) ++m_coverageFrames;
}

void Renderer::countCoverage(const Texture2D* texture, const Vertex* v, size_t n, const uint16_t* idx,
                             size_t ni, BlendMode blend) {
    const double screen = double(m_coverageDesign.width) * m_coverageDesign.height;
    if (screen <= 0) return;
    float x0 = 0, y0 = 0, x1 = m_coverageDesign.width, y1 = m_coverageDesign.height;
    if (const Rect* s = currentScissor()) {
        x0 = std::max(x0, s->getMinX());
        y0 = std::max(y0, s->getMinY());
        x1 = std::min(x1, s->getMaxX());
        y1 = std::min(y1, s->getMaxY());
    }
    if (x1 <= x0 || y1 <= y0) return;
    double area = 0;
    auto tri = [&](size_t a, size_t b, size_t c) {
        area += clippedArea({v[a].x, v[a].y}, {v[b].x, v[b].y}, {v[c].x, v[c].y}, x0, y0, x1, y1);
    };
    if (idx) {
        for (size_t i = 0; i + 2 < ni; i += 3) tri(idx[i], idx[i + 1], idx[i + 2]);
    } else {
        for (size_t i = 0; i + 2 < n; ++i) tri(i, i + 1, i + 2);
    }
    auto named = m_coverageNames.find(texture);
    if (named == m_coverageNames.end()) {
        std::string name = !texture ? "(colour)" : texture->getPath().empty() ? "(text)" : texture->getPath();
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) {
            // Keep the theme folder: scene/desert/fill.png and scene/forest/fill.png are different layers.
            const size_t parent = name.find_last_of('/', slash - 1);
            name = name.substr(parent == std::string::npos ? 0 : parent + 1);
        }
        named = m_coverageNames.emplace(texture, name).first;
    }
    m_coverage[named->second + (blend == BlendMode::Opaque ? ", opaque" : ", blended")] += area / screen;
}

bool Renderer::acceptTriangles(Texture2D* texture, const Vertex* v, size_t n, const uint16_t* idx, size_t ni,
                               BlendMode blend) {
    ++m_stats.submissions;
    ni -= ni % 3;
    if (!v || !idx || n == 0 || ni == 0) return false;
    for (size_t i = 0; i < ni; ++i) {
        if (idx[i] >= n) {
            KASSERT(false, "drawTriangles: index out of range");
            return false;
        }
    }
    m_stats.triangles += int(ni / 3);
    record(DrawRecord::Kind::Triangles, texture, v, n, idx, ni, blend, currentScissor());
    if (m_countCoverage) countCoverage(texture, v, n, idx, ni, blend);
    return true;
}

bool Renderer::acceptStrip(Texture2D* texture, const Vertex* v, size_t n, BlendMode blend) {
    ++m_stats.submissions;
    if (!v || n < 3) return false;
    m_stats.triangles += int(n - 2);
    record(DrawRecord::Kind::Strip, texture, v, n, nullptr, 0, blend, currentScissor());
    if (m_countCoverage) countCoverage(texture, v, n, nullptr, 0, blend);
    return true;
}

bool Renderer::continuesBatch(const Texture2D* texture, BlendMode blend, size_t vertexCount) {
    if (m_batchOpen && m_batchTexture == texture && m_batchBlend == blend &&
        m_batchVertices + vertexCount <= kMaxBatchVertices) {
        m_batchVertices += vertexCount;
        return true;
    }
    m_batchOpen = true;
    m_batchTexture = texture;
    m_batchBlend = blend;
    m_batchVertices = vertexCount;
    return false;
}

void Renderer::forEachStripChunk(size_t count, const std::function<void(size_t, size_t)>& fn) {
    if (count < 3) return;
    size_t first = 0;
    for (;;) {
        size_t n = std::min(kMaxBatchVertices, count - first);
        fn(first, n);
        if (first + n >= count) break;
        first += n - 2;
    }
}

void Renderer::pushScissorState(const Rect& r) {
    ++m_stats.scissorPushes;
    closeBatch();
    if (m_scissors.empty()) {
        m_scissors.push_back(r);
        return;
    }
    const Rect& c = m_scissors.back();
    float x0 = std::max(c.getMinX(), r.getMinX()), y0 = std::max(c.getMinY(), r.getMinY());
    float x1 = std::min(c.getMaxX(), r.getMaxX()), y1 = std::min(c.getMaxY(), r.getMaxY());
    m_scissors.push_back(Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)));
}

void Renderer::popScissorState() {
    KASSERT(!m_scissors.empty(), "popScissor without pushScissor");
    if (m_scissors.empty()) return;
    closeBatch();
    m_scissors.pop_back();
}

}  // namespace kengine
