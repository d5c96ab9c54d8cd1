// Textured quads of one texture and blend, gathered into as few draw calls as the renderer's batch takes:
// the glyphs of a bitmap-font page, the particles of an emitter.
//
//   QuadBatch batch(renderer, texture, BlendMode::Alpha);
//   batch.add(corners, u0, v0, u1, v1, color);   // once a quad; flushed when full and when it goes
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/Types.h"
#include "engine/render/Renderer.h"

namespace kengine {

class QuadBatch {
public:
    QuadBatch(Renderer& renderer, Texture2D* texture, BlendMode blend)
        : m_renderer(renderer), m_texture(texture), m_blend(blend) {}
    ~QuadBatch() { flush(); }
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // Corners bottom-left, bottom-right, top-left, top-right, in design space; u0..u1 runs across the
    // texture left to right and v0..v1 from the top row down, so v1 goes with the bottom corners.
    void add(const Vec2 corners[4], float u0, float v0, float u1, float v1, Color4B color);
    // Draws what is gathered (nothing when empty).
    void flush();

private:
    Renderer& m_renderer;
    Texture2D* m_texture;  // not owned
    BlendMode m_blend;
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
};

}  // namespace kengine
