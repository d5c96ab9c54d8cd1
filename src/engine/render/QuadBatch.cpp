#include "engine/render/QuadBatch.h"

namespace kengine {

void QuadBatch::add(const Vec2 corners[4], float u0, float v0, float u1, float v1, Color4B color) {
    if (m_vertices.size() + 4 > Renderer::kMaxBatchVertices) flush();
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v1, v1, v0, v0};
    const uint16_t base = uint16_t(m_vertices.size());
    for (int k = 0; k < 4; ++k) {
        Vertex vx;
        vx.x = corners[k].x;
        vx.y = corners[k].y;
        vx.u = us[k];
        vx.v = vs[k];
        vx.color = color;
        m_vertices.push_back(vx);
    }
    // Two triangles sharing the bottom-right to top-left diagonal.
    const uint16_t tri[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                             uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)};
    m_indices.insert(m_indices.end(), tri, tri + 6);
}

void QuadBatch::flush() {
    if (!m_vertices.empty())
        m_renderer.drawTriangles(m_texture, m_vertices.data(), m_vertices.size(), m_indices.data(),
                                 m_indices.size(), m_blend);
    m_vertices.clear();
    m_indices.clear();
}

}  // namespace kengine
