#include "engine/render/Renderer.h"

#include <algorithm>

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
    return true;
}

bool Renderer::acceptStrip(Texture2D* texture, const Vertex* v, size_t n, BlendMode blend) {
    ++m_stats.submissions;
    if (!v || n < 3) return false;
    m_stats.triangles += int(n - 2);
    record(DrawRecord::Kind::Strip, texture, v, n, nullptr, 0, blend, currentScissor());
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
