// Small builders shared by the renderer tests.
#pragma once

#include <vector>

#include "engine/render/Renderer.h"

namespace rendertest {

// Corners in drawQuad order (BL, BR, TL, TR); u0..u1 left to right, v = 0 at the top edge.
inline std::vector<kengine::Vertex> quad(float x, float y, float w, float h, kengine::Color4B c, float u0 = 0,
                                         float u1 = 1) {
    std::vector<kengine::Vertex> q(4);
    const float xs[4] = {x, x + w, x, x + w}, ys[4] = {y, y, y + h, y + h};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        q[size_t(i)].x = xs[i];
        q[size_t(i)].y = ys[i];
        q[size_t(i)].u = us[i];
        q[size_t(i)].v = vs[i];
        q[size_t(i)].color = c;
    }
    return q;
}

}  // namespace rendertest
