#include "engine/scene/Layer.h"

#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace kengine {

Layer* Layer::create() { return createAutoreleased<Layer>(); }

bool Layer::init() {
    setContentSize(Director::getInstance()->getWinSize());
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreAnchorPointForPosition(true);
    return true;
}

void Layer::setTouchEnabled(bool on) {
    if (m_touchEnabled == on) return;
    m_touchEnabled = on;
    if (!m_running) return;
    if (on)
        registerWithTouchDispatcher();
    else
        unregisterFromTouchDispatcher();
}

void Layer::setTouchMode(TouchMode m) {
    if (m_touchMode == m) return;
    m_touchMode = m;
    if (m_registered) {
        unregisterFromTouchDispatcher();
        registerWithTouchDispatcher();
    }
}

void Layer::setTouchPriority(int p) {
    if (m_touchPriority == p) return;
    m_touchPriority = p;
    if (m_registered) {
        unregisterFromTouchDispatcher();
        registerWithTouchDispatcher();
    }
}

void Layer::registerWithTouchDispatcher() {
    TouchDispatcher* d = Director::getInstance()->getTouchDispatcher();
    if (m_touchMode == TouchMode::OneByOne)
        d->addTargetedDelegate(this, m_touchPriority, m_swallowsTouches);
    else
        d->addStandardDelegate(this, m_touchPriority);
    m_registered = true;
}

void Layer::unregisterFromTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->removeDelegate(this);
    m_registered = false;
}

void Layer::onEnter() {
    if (m_touchEnabled) registerWithTouchDispatcher();
    Node::onEnter();
}

void Layer::onExit() {
    if (m_registered) unregisterFromTouchDispatcher();
    Node::onExit();
}

LayerColor* LayerColor::create(const Color4B& c) {
    auto* l = new LayerColor();
    if (l->init(c)) return static_cast<LayerColor*>(l->autorelease());
    l->release();
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& c, float w, float h) {
    auto* l = new LayerColor();
    if (l->init(c, w, h)) return static_cast<LayerColor*>(l->autorelease());
    l->release();
    return nullptr;
}

bool LayerColor::init(const Color4B& c) {
    Size s = Director::getInstance()->getWinSize();
    return init(c, s.width, s.height);
}

bool LayerColor::init(const Color4B& c, float w, float h) {
    Layer::init();
    setContentSize(Size(w, h));
    m_color = Color3B(c.r, c.g, c.b);
    m_opacity = c.a;
    return true;
}

void LayerColor::draw(Renderer& r, const AffineTransform& t) {
    Color4B c(m_color, getDisplayedOpacity());
    if (c.a == 0) return;
    float w = m_contentSize.width, h = m_contentSize.height;
    Vertex q[4];
    Vec2 p[4] = {t.apply({0, 0}), t.apply({w, 0}), t.apply({0, h}), t.apply({w, h})};
    for (int i = 0; i < 4; ++i) {
        q[i].x = p[i].x;
        q[i].y = p[i].y;
        q[i].color = c;
    }
    r.drawQuad(nullptr, q, effectiveBlend(BlendMode::Alpha, nullptr, c.a));
}

}  // namespace kengine
