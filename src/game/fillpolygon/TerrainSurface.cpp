#include "game/fillpolygon/TerrainSurface.h"

#include <cmath>

#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"
#include "game/fillpolygon/TexturedStrip.h"

using namespace kengine;

namespace {
Vec2 rotated(const Vec2& v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}
}  // namespace

TerrainSurface* TerrainSurface::create(const std::vector<Vec2>& outline, bool flipped,
                                       const std::string& theme) {
    auto* node = new TerrainSurface();
    node->m_strTheme = theme;
    if (!node->init(outline, flipped)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool TerrainSurface::init(const std::vector<Vec2>& p, bool flipped) {
    if (!Node::init()) return false;
    m_vecVertices.clear();
    m_vecTexCoords.clear();
    m_nVertexCount = 0;
    m_index = TexturedStrip::Index();
    m_strTexturePath = texturePath();

    Texture2D* texture = TextureCache::getInstance().addImage(texturePath());
    const float w = texture ? float(texture->getPixelsWide()) : 0.0f;
    const float h = texture ? float(texture->getPixelsHigh()) : 0.0f;
    if (w <= 0 || h <= 0) {
        log("TerrainSurface: no surface picture %s", texturePath().c_str());
        return true;
    }

    const float angle = flipped ? float(M_PI_2) : -float(M_PI_2);
    const size_t n = p.size();
    float s = 0;
    auto append = [&](const Vec2& at, const Vec2& normal, float u) {
        m_vecVertices.push_back(at - normal * kOutset);
        m_vecTexCoords.emplace_back(u, 0.0f);
        m_vecVertices.push_back(at + normal * (h - kOutset));
        m_vecTexCoords.emplace_back(u, 1.0f);
        m_nVertexCount += 2;
    };

    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec2 d = p[i + 1] - p[i];
        const float len = d.length();
        // A zero-length segment has no direction; it adds no length either.
        if (len <= 0) continue;
        Vec2 normal = rotated(d, angle).normalized();
        if (i == 0 && n >= 3) {
            // The first segment has no predecessor: it takes the bisector of its own and the next normal.
            const Vec2 next = rotated(p[2] - p[1], angle).normalized();
            if (next.lengthSquared() > 0) {
                const float between = std::atan2(normal.cross(next), normal.dot(next));
                normal = rotated(normal, between * 0.5f).normalized();
            }
        }
        // The last segment joins the previous end pair directly, unless it is the only one.
        if (i + 2 != n || i == 0) append(p[i], normal, s / w);
        s += len;
        append(p[i + 1], normal, s / w);
    }
    m_index = TexturedStrip::buildIndex(m_vecVertices, size_t(m_nVertexCount), 0);
    return true;
}

void TerrainSurface::draw(Renderer& renderer, const AffineTransform& nodeToWorld) {
    if (m_nVertexCount == 0) return;
    Texture2D* texture = TextureCache::getInstance().addImage(m_strTexturePath);
    TexturedStrip::draw(renderer, texture, m_vecVertices, m_vecTexCoords, m_index, nodeToWorld);
}
