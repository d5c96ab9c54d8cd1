#include "engine/ui/ProgressTimer.h"

#include <algorithm>

#include "engine/render/Texture2D.h"
#include "engine/scene/Sprite.h"

namespace kengine {

namespace {
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
}  // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    if (!sprite) return nullptr;
    auto* p = new ProgressTimer();
    if (p->initWithSprite(sprite)) return static_cast<ProgressTimer*>(p->autorelease());
    p->release();
    return nullptr;
}

bool ProgressTimer::initWithSprite(Sprite* sprite) {
    Node::init();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setSprite(sprite);
    return true;
}

void ProgressTimer::setSprite(Sprite* sprite) {
    m_sprite = sprite;
    setContentSize(sprite ? sprite->getContentSize() : Size());
}

void ProgressTimer::setPercentage(float p) { m_percentage = std::min(100.0f, std::max(0.0f, p)); }

void ProgressTimer::setMidpoint(const Vec2& m) { m_midpoint = Vec2(clamp01(m.x), clamp01(m.y)); }

void ProgressTimer::setBarChangeRate(const Vec2& r) { m_barChangeRate = Vec2(clamp01(r.x), clamp01(r.y)); }

void ProgressTimer::setColor(const Color3B& c) {
    Node::setColor(c);
    if (m_sprite) m_sprite->setColor(c);
}

void ProgressTimer::setOpacity(uint8_t o) {
    Node::setOpacity(o);
    if (m_sprite) m_sprite->setOpacity(o);
}

Rect ProgressTimer::visibleUnitRect() const {
    const float alpha = m_percentage / 100.0f;
    // Half the shown extent per axis: a changing axis shows alpha of the whole, a fixed one all of it.
    const Vec2 half((1.0f - m_barChangeRate.x + alpha * m_barChangeRate.x) * 0.5f,
                    (1.0f - m_barChangeRate.y + alpha * m_barChangeRate.y) * 0.5f);
    Vec2 lo = m_midpoint - half, hi = m_midpoint + half;
    // Slide the window back inside the unit square, keeping its extent.
    auto fit = [](float& a, float& b) {
        if (a < 0) {
            b -= a;
            a = 0;
        }
        if (b > 1) {
            a -= b - 1;
            b = 1;
        }
        a = std::max(0.0f, a);
    };
    fit(lo.x, hi.x);
    fit(lo.y, hi.y);
    return Rect(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y);
}

bool ProgressTimer::buildQuad(const AffineTransform& t, Vertex q[4]) const {
    if (!m_sprite) return false;
    const Rect unit = visibleUnitRect();
    if (unit.size.width <= 0 || unit.size.height <= 0) return false;
    const Size size = m_contentSize;
    const Rect tr = m_sprite->getTextureRect();
    float tw = 1, th = 1;
    if (Texture2D* tex = m_sprite->getTexture()) {
        tw = float(tex->getPixelsWide());
        th = float(tex->getPixelsHigh());
    }
    // Unit (nx, ny), y up, to texture coordinates inside the sprite's rectangle (v down).
    auto uv = [&](float nx, float ny, float& u, float& v) {
        if (m_sprite->isFlipX()) nx = 1 - nx;
        if (m_sprite->isFlipY()) ny = 1 - ny;
        u = (tr.origin.x + nx * tr.size.width) / tw;
        v = (tr.origin.y + (1 - ny) * tr.size.height) / th;
    };
    const float xs[4] = {unit.getMinX(), unit.getMaxX(), unit.getMinX(), unit.getMaxX()};
    const float ys[4] = {unit.getMinY(), unit.getMinY(), unit.getMaxY(), unit.getMaxY()};
    const Color4B c(m_sprite->getColor(),
                    uint8_t(unsigned(getDisplayedOpacity()) * m_sprite->getOpacity() / 255));
    for (int i = 0; i < 4; ++i) {
        const Vec2 p = t.apply(Vec2(xs[i] * size.width, ys[i] * size.height));
        q[i].x = p.x;
        q[i].y = p.y;
        uv(xs[i], ys[i], q[i].u, q[i].v);
        q[i].color = c;
    }
    return true;
}

void ProgressTimer::draw(Renderer& r, const AffineTransform& t) {
    if (!m_sprite || !m_sprite->getTexture()) return;
    Vertex q[4];
    if (!buildQuad(t, q) || q[0].color.a == 0) return;
    r.drawQuad(m_sprite->getTexture(), q, m_sprite->getBlendMode());
}

}  // namespace kengine
