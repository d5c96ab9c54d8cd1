#include "game/fillpolygon/TexturedStrip.h"

#include <algorithm>

#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"

using namespace kengine;

namespace {

struct QuadBounds {
    float minX, maxX, minY, maxY;
};

QuadBounds quadBounds(const Vec2* q) {
    QuadBounds r{q[0].x, q[0].x, q[0].y, q[0].y};
    for (int i = 1; i < 4; ++i) {
        r.minX = std::min(r.minX, q[i].x);
        r.maxX = std::max(r.maxX, q[i].x);
        r.minY = std::min(r.minY, q[i].y);
        r.maxY = std::max(r.maxY, q[i].y);
    }
    return r;
}

bool touches(const QuadBounds& b, const Rect& view) {
    return !(b.maxX < view.origin.x || b.minX > view.origin.x + view.size.width || b.maxY < view.origin.y ||
             b.minY > view.origin.y + view.size.height);
}

}  // namespace

bool TexturedStrip::visiblePairRange(const std::vector<Vec2>& vertices, size_t count, const Rect& view,
                                     size_t* firstPair, size_t* lastPair) {
    const size_t pairs = std::min(count, vertices.size()) / 2;
    bool any = false;
    for (size_t k = 0; k + 1 < pairs; ++k) {
        if (!touches(quadBounds(&vertices[2 * k]), view)) continue;
        if (!any) *firstPair = k;
        *lastPair = k + 1;
        any = true;
    }
    return any;
}

TexturedStrip::Index TexturedStrip::buildIndex(const std::vector<Vec2>& vertices, size_t count,
                                               size_t tailQuads) {
    Index index;
    const size_t pairs = std::min(count, vertices.size()) / 2;
    index.quads = pairs >= 2 ? pairs - 1 : 0;
    index.indexedQuads = index.quads > tailQuads ? index.quads - tailQuads : 0;
    index.maxXUpTo.reserve(index.indexedQuads);
    index.minXUpTo.reserve(index.indexedQuads);
    for (size_t k = 0; k < index.indexedQuads; ++k) {
        const QuadBounds b = quadBounds(&vertices[2 * k]);
        const float maxX = k ? std::max(index.maxXUpTo.back(), b.maxX) : b.maxX;
        const float minX = k ? std::max(index.minXUpTo.back(), b.minX) : b.minX;
        index.maxXUpTo.push_back(maxX);
        index.minXUpTo.push_back(minX);
        index.backtrack = std::max(index.backtrack, minX - b.minX);
    }
    return index;
}

bool TexturedStrip::visiblePairRange(const std::vector<Vec2>& vertices, const Index& index, const Rect& view,
                                     size_t* firstPair, size_t* lastPair) {
    if (index.quads == 0 || vertices.size() < 2 * (index.quads + 1)) return false;
    const float x0 = view.origin.x, x1 = view.origin.x + view.size.width;
    // Quads before `from` end left of the view; from `to` on they all start right of it.
    const auto& maxX = index.maxXUpTo;
    const auto& minX = index.minXUpTo;
    const size_t from = size_t(std::lower_bound(maxX.begin(), maxX.end(), x0) - maxX.begin());
    const size_t to = size_t(std::upper_bound(minX.begin(), minX.end(), x1 + index.backtrack) - minX.begin());
    bool any = false;
    auto test = [&](size_t k) {
        if (!touches(quadBounds(&vertices[2 * k]), view)) return;
        if (!any) *firstPair = k;
        *lastPair = k + 1;
        any = true;
    };
    for (size_t k = from; k < to; ++k) test(k);
    for (size_t k = index.indexedQuads; k < index.quads; ++k) test(k);
    return any;
}

Rect TexturedStrip::viewInNodeSpace(const AffineTransform& nodeToWorld) {
    Director* director = Director::getInstance();
    const Vec2 origin = director->getVisibleOrigin();
    const Size size = director->getVisibleSize();
    const Rect visible(origin.x, origin.y, size.width, size.height);
    return rectApplyTransform(visible, nodeToWorld.inverted());
}

void TexturedStrip::draw(Renderer& renderer, Texture2D* texture, const std::vector<Vec2>& vertices,
                         const std::vector<Vec2>& texCoords, const Index& index,
                         const AffineTransform& nodeToWorld) {
    const size_t count = std::min({2 * (index.quads + 1), vertices.size(), texCoords.size()});
    if (!texture || index.quads == 0 || count < 4) return;

    TexParams params;
    params.minFilter = params.magFilter = TexFilter::Linear;
    params.wrapS = params.wrapT = TexWrap::Repeat;
    const TexParams& current = texture->getTexParameters();
    if (current.minFilter != params.minFilter || current.magFilter != params.magFilter ||
        current.wrapS != params.wrapS || current.wrapT != params.wrapT)
        texture->setTexParameters(params);

    size_t first = 0, last = 0;
    if (!visiblePairRange(vertices, index, viewInNodeSpace(nodeToWorld), &first, &last)) return;
    const size_t begin = 2 * first;
    const size_t end = std::min(count, 2 * last + 2);

    std::vector<Vertex> out(end - begin);
    for (size_t i = begin; i < end; ++i) {
        Vertex& v = out[i - begin];
        const Vec2 p = nodeToWorld.apply(vertices[i]);
        v.x = p.x;
        v.y = p.y;
        v.u = texCoords[i].x;
        v.v = texCoords[i].y;
    }
    renderer.drawTriangleStrip(texture, out.data(), out.size(),
                               effectiveBlend(BlendMode::Alpha, texture, 255));
}
