// TexturedStrip: what the ground fill and the surface band share — drawing a triangle strip of vertex
// pairs with a texture wrapped to repeat. Only the run of pairs whose quads can reach the view is
// submitted: a long level is mostly off screen, and the strip's geometry never changes, so the strip
// keeps a search index built once and finds that run by binary search along x (the outline runs left
// to right), whatever the level's length.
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
    // Built once per strip. Quad k lies between pairs k and k + 1.
    struct Index {
        std::vector<float> maxXUpTo;  // the largest x of quads 0..k
        std::vector<float> minXUpTo;  // the largest left edge among quads 0..k
        // How far any indexed quad's left edge lies left of an earlier one's (bends in the band, which
        // push the outer corners back a little).
        float backtrack = 0;
        size_t quads = 0;         // quads in the strip
        size_t indexedQuads = 0;  // quads [0, indexedQuads) are indexed; the rest are tested one by one
    };

    // The index of the first count vertices; the last tailQuads quads stay out of it (the fill's closing
    // quads run back along the whole level under it).
    static Index buildIndex(const std::vector<kengine::Vec2>& vertices, size_t count, size_t tailQuads);

    // The first and last pair (inclusive) of the first count vertices to draw so that every quad
    // between consecutive pairs that touches view (node space) is included. False when none does.
    // This one tests every quad; the indexed one gives the same answer in logarithmic time.
    static bool visiblePairRange(const std::vector<kengine::Vec2>& vertices, size_t count,
                                 const kengine::Rect& view, size_t* firstPair, size_t* lastPair);
    static bool visiblePairRange(const std::vector<kengine::Vec2>& vertices, const Index& index,
                                 const kengine::Rect& view, size_t* firstPair, size_t* lastPair);

    // The view (the visible design area) in the node's own space, as a bounding rectangle.
    static kengine::Rect viewInNodeSpace(const kengine::AffineTransform& nodeToWorld);

    // Sets linear filtering and repeat wrap on texture, then submits the visible part of the strip with
    // positions transformed by nodeToWorld. Nothing is drawn without a texture or vertices. An opaque
    // texture is drawn without blending.
    static void draw(kengine::Renderer& renderer, kengine::Texture2D* texture,
                     const std::vector<kengine::Vec2>& vertices, const std::vector<kengine::Vec2>& texCoords,
                     const Index& index, const kengine::AffineTransform& nodeToWorld);
};
