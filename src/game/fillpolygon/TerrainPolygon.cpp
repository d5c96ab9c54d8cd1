#include "game/fillpolygon/TerrainPolygon.h"

#include <sys/time.h>

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"
#include "game/fillpolygon/TexturedStrip.h"

using namespace kengine;

namespace {
double wallSeconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
}
}  // namespace

TerrainPolygon* TerrainPolygon::create(const std::vector<Vec2>& outline, bool flipped,
                                       const std::string& theme) {
    auto* node = new TerrainPolygon();
    node->m_strTheme = theme;
    node->m_vecOutline = outline;
    if (!node->init(outline, flipped)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool TerrainPolygon::init(const std::vector<Vec2>& outline, bool flipped) {
    if (!Node::init()) return false;
    m_bFlipped = flipped;
    m_vecVertices.clear();
    m_vecTexCoords.clear();
    m_index = TexturedStrip::Index();
    m_strTexturePath = texturePath();

    m_pTexture = TextureCache::getInstance().addImage(texturePath());
    const int width = m_pTexture ? m_pTexture->getPixelsWide() : 0;
    if (width <= 0) {
        // Texture coordinates are divided by the picture's width; without one there is nothing to draw.
        log("TerrainPolygon: no fill picture %s", texturePath().c_str());
        m_pTexture = nullptr;
        return true;
    }

    const float depth = flipped ? -kDepth : kDepth;
    const double start = wallSeconds();

    std::vector<Vec2> ring = outline;
    if (ring.size() >= 2) {
        const Vec2 first = ring.front(), last = ring.back();
        ring.emplace_back(last.x, last.y - depth);
        ring.emplace_back(first.x, first.y - depth);
        ring.push_back(first);
        m_vecVertices.reserve(ring.size() * 2);
        for (const Vec2& q : ring) {
            m_vecVertices.push_back(q);
            m_vecVertices.emplace_back(q.x, q.y - depth);
        }
    }
    const float inv = 1.0f / float(width);
    m_vecTexCoords.reserve(m_vecVertices.size());
    for (const Vec2& v : m_vecVertices) m_vecTexCoords.push_back(v * inv);
    // The three closing pairs run back under the whole level; they are tested on their own.
    m_index = TexturedStrip::buildIndex(m_vecVertices, m_vecVertices.size(), 3);

    log("TerrainPolygon time passed is %f", wallSeconds() - start);
    return true;
}

void TerrainPolygon::draw(Renderer& renderer, const AffineTransform& nodeToWorld) {
    if (m_vecVertices.empty()) return;
    Texture2D* texture = TextureCache::getInstance().addImage(m_strTexturePath);
    TexturedStrip::draw(renderer, texture, m_vecVertices, m_vecTexCoords, m_index, nodeToWorld);
}

bool TerrainPolygon::coversViewBelow(float* designY) const {
    if (m_bFlipped || m_vecVertices.empty() || !isVisible()) return false;
    const Texture2D* texture = TextureCache::getInstance().textureForKey(m_strTexturePath);
    if (!texture || !texture->isOpaque()) return false;
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    const AffineTransform t = nodeToWorldTransform();
    // Only a camera that moves and zooms keeps "below a height" a straight line on screen.
    if (t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0) return false;
    const Rect view = TexturedStrip::viewInNodeSpace(t);
    size_t first = 0, last = 0;
    if (!TexturedStrip::visiblePairRange(m_vecVertices, m_index, view, &first, &last)) return false;
    // Pair k is (outline point, the same point kDepth lower); the quads between them fill the ground.
    if (m_vecVertices[2 * first].x > view.getMinX() || m_vecVertices[2 * last].x < view.getMaxX())
        return false;
    float top = m_vecVertices[2 * first].y, bottom = m_vecVertices[2 * first + 1].y;
    for (size_t k = first; k <= last; ++k) {
        if (k > first && m_vecVertices[2 * k].x < m_vecVertices[2 * k - 2].x) return false;
        top = std::min(top, m_vecVertices[2 * k].y);
        bottom = std::max(bottom, m_vecVertices[2 * k + 1].y);
    }
    if (bottom > view.getMinY()) return false;
    *designY = t.apply(Vec2(0, top)).y;
    return true;
}
