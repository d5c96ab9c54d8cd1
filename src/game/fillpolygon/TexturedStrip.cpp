#include "game/fillpolygon/TexturedStrip.h"

#include <algorithm>

#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"

using namespace kengine;

bool TexturedStrip::visiblePairRange(const std::vector<Vec2>& vertices, size_t count, const Rect& view,
                                     size_t* firstPair, size_t* lastPair) {
    const size_t pairs = std::min(count, vertices.size()) / 2;
    const float x0 = view.origin.x, x1 = view.origin.x + view.size.width;
    const float y0 = view.origin.y, y1 = view.origin.y + view.size.height;
    bool any = false;
    for (size_t k = 0; k + 1 < pairs; ++k) {
        const Vec2* q = &vertices[2 * k];  // the quad's four corners
        float minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
        for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, q[i].x);
            maxX = std::max(maxX, q[i].x);
            minY = std::min(minY, q[i].y);
            maxY = std::max(maxY, q[i].y);
        }
        if (maxX < x0 || minX > x1 || maxY < y0 || minY > y1) continue;
        if (!any) *firstPair = k;
        *lastPair = k + 1;
        any = true;
    }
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
                         const std::vector<Vec2>& texCoords, size_t count,
                         const AffineTransform& nodeToWorld) {
    count = std::min({count, vertices.size(), texCoords.size()});
    if (!texture || count < 3) return;

    TexParams params;
    params.minFilter = params.magFilter = TexFilter::Linear;
    params.wrapS = params.wrapT = TexWrap::Repeat;
    const TexParams& current = texture->getTexParameters();
    if (current.minFilter != params.minFilter || current.magFilter != params.magFilter ||
        current.wrapS != params.wrapS || current.wrapT != params.wrapT)
        texture->setTexParameters(params);

    size_t first = 0, last = 0;
    if (!visiblePairRange(vertices, count, viewInNodeSpace(nodeToWorld), &first, &last)) return;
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
    renderer.drawTriangleStrip(texture, out.data(), out.size(), BlendMode::Alpha);
}
