// TexturedStrip: what the ground fill and the surface band share — drawing a triangle strip of vertex
// pairs with a texture wrapped to repeat. Only the run of pairs whose quads can reach the view is
// submitted: a long level is mostly off screen, and the strip's geometry never changes.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Types.h"

namespace kengine {
class Renderer;
class Texture2D;
}  // namespace kengine

class TexturedStrip {
public:
    // The first and last pair (inclusive) of the first count vertices to draw so that every quad
    // between consecutive pairs that touches view (node space) is included. False when none does.
    static bool visiblePairRange(const std::vector<kengine::Vec2>& vertices, size_t count,
                                 const kengine::Rect& view, size_t* firstPair, size_t* lastPair);

    // The view (the visible design area) in the node's own space, as a bounding rectangle.
    static kengine::Rect viewInNodeSpace(const kengine::AffineTransform& nodeToWorld);

    // Sets linear filtering and repeat wrap on texture, then submits the visible part of the strip with
    // positions transformed by nodeToWorld. Nothing is drawn without a texture or vertices.
    static void draw(kengine::Renderer& renderer, kengine::Texture2D* texture,
                     const std::vector<kengine::Vec2>& vertices, const std::vector<kengine::Vec2>& texCoords,
                     size_t count, const kengine::AffineTransform& nodeToWorld);
};
