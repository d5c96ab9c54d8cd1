#include "engine/scene/Sprite.h"

#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"

namespace kengine {

Sprite* Sprite::create() { return createAutoreleased<Sprite>(); }

Sprite* Sprite::create(const std::string& filename) {
    Texture2D* t = TextureCache::getInstance().addImage(filename);
    return t ? createWithTexture(t) : nullptr;
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect) {
    Texture2D* t = TextureCache::getInstance().addImage(filename);
    return t ? createWithTexture(t, rect) : nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    auto* s = new Sprite();
    if (s->initWithTexture(texture)) return static_cast<Sprite*>(s->autorelease());
    s->release();
    return nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect) {
    auto* s = new Sprite();
    if (s->initWithTexture(texture, rect)) return static_cast<Sprite*>(s->autorelease());
    s->release();
    return nullptr;
}

bool Sprite::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

bool Sprite::initWithTexture(Texture2D* texture) {
    if (!texture) return false;
    return initWithTexture(texture,
                           Rect(0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh())));
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect) {
    init();
    m_texture = texture;
    setTextureRect(rect);
    return true;
}

void Sprite::setTexture(Texture2D* texture) {
    m_texture = texture;
    if (texture) setTextureRect(Rect(0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh())));
}

void Sprite::setTexture(const std::string& filename) {
    if (Texture2D* t = TextureCache::getInstance().addImage(filename)) setTexture(t);
}

void Sprite::setTextureRect(const Rect& rect) {
    m_rect = rect;
    setContentSize(rect.size);
}

void Sprite::buildQuad(const AffineTransform& t, Vertex q[4]) const {
    float w = m_contentSize.width, h = m_contentSize.height;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (m_texture) {
        float tw = float(m_texture->getPixelsWide()), th = float(m_texture->getPixelsHigh());
        if (tw > 0 && th > 0) {
            u0 = m_rect.getMinX() / tw;
            u1 = m_rect.getMaxX() / tw;
            v0 = m_rect.getMinY() / th;
            v1 = m_rect.getMaxY() / th;
        }
    }
    if (m_flipX) std::swap(u0, u1);
    if (m_flipY) std::swap(v0, v1);
    Color4B c(m_color, getDisplayedOpacity());
    Vec2 p[4] = {t.apply({0, 0}), t.apply({w, 0}), t.apply({0, h}), t.apply({w, h})};
    float us[4] = {u0, u1, u0, u1};
    float vs[4] = {v1, v1, v0, v0};
    for (int i = 0; i < 4; ++i) {
        q[i].x = p[i].x;
        q[i].y = p[i].y;
        q[i].u = us[i];
        q[i].v = vs[i];
        q[i].color = c;
    }
}

void Sprite::draw(Renderer& r, const AffineTransform& t) {
    if (!m_texture || getDisplayedOpacity() == 0) return;
    Vertex q[4];
    buildQuad(t, q);
    r.drawQuad(m_texture.get(), q, effectiveBlend(m_blend, m_texture.get(), q[0].color.a));
}

}  // namespace kengine
