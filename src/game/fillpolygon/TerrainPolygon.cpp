#include "game/fillpolygon/TerrainPolygon.h"

#include <sys/time.h>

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

    log("TerrainPolygon time passed is %f", wallSeconds() - start);
    return true;
}

void TerrainPolygon::draw(Renderer& renderer, const AffineTransform& nodeToWorld) {
    if (m_vecVertices.empty()) return;
    Texture2D* texture = TextureCache::getInstance().addImage(texturePath());
    TexturedStrip::draw(renderer, texture, m_vecVertices, m_vecTexCoords, m_vecVertices.size(), nodeToWorld);
}
