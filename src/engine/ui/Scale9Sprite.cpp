#include "engine/ui/Scale9Sprite.h"

#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"

namespace kengine {

Scale9Sprite* Scale9Sprite::create() { return createAutoreleased<Scale9Sprite>(); }

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& capInsets) {
    Texture2D* t = TextureCache::getInstance().addImage(file);
    return t ? createWithTexture(t, capInsets) : nullptr;
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets) {
    Texture2D* t = TextureCache::getInstance().addImage(file);
    if (!t) return nullptr;
    auto* s = new Scale9Sprite();
    if (s->initWithTexture(t, rect, capInsets)) return static_cast<Scale9Sprite*>(s->autorelease());
    s->release();
    return nullptr;
}

Scale9Sprite* Scale9Sprite::createWithTexture(Texture2D* texture, const Rect& capInsets) {
    if (!texture) return nullptr;
    auto* s = new Scale9Sprite();
    Rect whole(0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh()));
    if (s->initWithTexture(texture, whole, capInsets)) return static_cast<Scale9Sprite*>(s->autorelease());
    s->release();
    return nullptr;
}

bool Scale9Sprite::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

bool Scale9Sprite::initWithTexture(Texture2D* texture, const Rect& rect, const Rect& capInsets) {
    init();
    m_texture = texture;
    m_rect = rect;
    m_capInsets = capInsets;
    setContentSize(rect.size);
    return true;
}

bool Scale9Sprite::setTexture(const std::string& file) {
    Texture2D* t = TextureCache::getInstance().addImage(file);
    if (!t) return false;
    setTexture(t);
    return true;
}

void Scale9Sprite::setTexture(Texture2D* texture) {
    const bool hadSize = m_contentSize.width > 0 || m_contentSize.height > 0;
    m_texture = texture;
    m_rect = texture ? Rect(0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh())) : Rect();
    if (!hadSize) setContentSize(m_rect.size);
}

namespace {

// Splits a length into [first, middle, last] pieces for the source (s) and the destination (d).
// When the destination is shorter than both caps, the caps shrink in proportion and the middle vanishes.
void slice(float srcLen, float capStart, float capMid, float dstLen, float s[4], float d[4]) {
    float a = capStart, b = srcLen - capStart - capMid;
    if (capMid <= 0 && capStart <= 0) {  // zero insets: the middle third
        a = srcLen / 3.0f;
        b = srcLen / 3.0f;
    }
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    s[0] = 0;
    s[1] = a;
    s[2] = srcLen - b;
    s[3] = srcLen;
    float da = a, db = b;
    if (a + b > dstLen && a + b > 0) {
        da = dstLen * a / (a + b);
        db = dstLen - da;
    }
    d[0] = 0;
    d[1] = da;
    d[2] = dstLen - db;
    d[3] = dstLen;
}

}  // namespace

void Scale9Sprite::buildVertices(const AffineTransform& t, Vertex out[36]) const {
    float sx[4], dx[4], sy[4], dy[4];
    slice(m_rect.size.width, m_capInsets.origin.x, m_capInsets.size.width, m_contentSize.width, sx, dx);
    // Source rows run top down; destination rows bottom up, so row 0 of the source is the top row.
    slice(m_rect.size.height, m_capInsets.origin.y, m_capInsets.size.height, m_contentSize.height, sy, dy);
    float tw = 1, th = 1;
    if (m_texture) {
        tw = float(m_texture->getPixelsWide());
        th = float(m_texture->getPixelsHigh());
    }
    const Color4B c(m_color, getDisplayedOpacity());
    const float H = m_contentSize.height;
    int n = 0;
    for (int row = 0; row < 3; ++row) {      // row 0 = top
        for (int col = 0; col < 3; ++col) {  // col 0 = left
            float x0 = dx[col], x1 = dx[col + 1];
            float yTop = H - dy[row], yBottom = H - dy[row + 1];
            float u0 = (m_rect.origin.x + sx[col]) / tw, u1 = (m_rect.origin.x + sx[col + 1]) / tw;
            float v0 = (m_rect.origin.y + sy[row]) / th, v1 = (m_rect.origin.y + sy[row + 1]) / th;
            const Vec2 p[4] = {t.apply({x0, yBottom}), t.apply({x1, yBottom}), t.apply({x0, yTop}),
                               t.apply({x1, yTop})};
            const float us[4] = {u0, u1, u0, u1}, vs[4] = {v1, v1, v0, v0};
            for (int k = 0; k < 4; ++k, ++n) {
                out[n].x = p[k].x;
                out[n].y = p[k].y;
                out[n].u = us[k];
                out[n].v = vs[k];
                out[n].color = c;
            }
        }
    }
}

void Scale9Sprite::draw(Renderer& r, const AffineTransform& t) {
    if (!m_texture || getDisplayedOpacity() == 0) return;
    Vertex v[36];
    buildVertices(t, v);
    uint16_t idx[54];
    for (uint16_t q = 0; q < 9; ++q) {
        const uint16_t b = uint16_t(q * 4);
        const uint16_t tri[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 2)};
        for (int k = 0; k < 6; ++k) idx[q * 6 + k] = tri[k];
    }
    r.drawTriangles(m_texture.get(), v, 36, idx, 54, m_blend);
}

}  // namespace kengine
