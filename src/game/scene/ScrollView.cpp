#include "game/scene/ScrollView.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>

#include "engine/base/NotificationCenter.h"
#include "engine/input/MouseWheel.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

using namespace kengine;

namespace {
constexpr float kMinMoveInterval = 1.0f / 60.0f;
constexpr float kFrictionPerFrame = 0.04f;
constexpr float kPullPerFrame = 20.0f;
constexpr float kSpringTime = 0.2f;

double timeOfDay() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
}

// The fifth power of how much of a window is left beyond the edge. Clamped at 0: further than one window
// past the edge the finger simply stops moving the content, where the bare formula would reverse it.
float edgeResistance(float beyond, float window) {
    if (window <= 0) return 0;
    float base = std::max(0.0f, 1.0f - beyond / window);
    return std::pow(base, 5.0f);
}
}  // namespace

std::function<double()> ScrollView::s_timeOfDay = timeOfDay;

ScrollView* ScrollView::create(const Size& viewSize, Node* container) {
    auto* v = new ScrollView();
    if (v->initWithViewSize(viewSize, container)) return static_cast<ScrollView*>(v->autorelease());
    v->release();
    return nullptr;
}

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() { NotificationCenter::getInstance().removeAllObservers(this); }

bool ScrollView::initWithViewSize(const Size& viewSize, Node* container) {
    if (!Layer::init()) return false;
    m_pContainer = container ? container : static_cast<Node*>(Layer::create());
    setViewSize(viewSize);
    setTouchMode(TouchMode::OneByOne);
    Layer::setTouchEnabled(true);
    m_pTouches.clear();
    m_bBounceable = true;
    m_bClippingToBounds = true;
    m_nDirection = kScrollViewDirectionBoth;
    m_pContainer->ignoreAnchorPointForPosition(false);
    m_pContainer->setAnchorPoint(Vec2(0, 0));
    m_pContainer->setPosition(Vec2(0, 0));
    const Size& cs = m_pContainer->getContentSize();
    m_pContainer->setContentSize(
        Size(std::max(cs.width, viewSize.width), std::max(cs.height, viewSize.height)));
    addChild(m_pContainer.get(), 0, m_pContainer->getTag());
    m_fMinScale = m_fMaxScale = 1.0f;
    scheduleUpdate();
    return true;
}

void ScrollView::setViewSize(const Size& size) {
    m_tViewSize = size;
    Node::setContentSize(size);
}

void ScrollView::setContentSize(const Size& size) {
    // Layer::init sets a size before the container exists: that one is the view's own.
    if (!m_pContainer) {
        Node::setContentSize(size);
        return;
    }
    m_pContainer->setContentSize(size);
}

Size ScrollView::getContainerSize() const { return m_pContainer ? m_pContainer->getContentSize() : Size(); }

Vec2 ScrollView::minContainerOffset() const {
    if (!m_pContainer) return Vec2(0, 0);
    const Size& cs = m_pContainer->getContentSize();
    // A container smaller than the window has nowhere to scroll: both limits are 0 then.
    return Vec2(std::min(0.0f, m_tViewSize.width - cs.width * m_pContainer->getScaleX()),
                std::min(0.0f, m_tViewSize.height - cs.height * m_pContainer->getScaleY()));
}

void ScrollView::setContentOffset(const Vec2& offset, bool /*animated*/) {
    if (!m_pContainer) return;
    Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
    m_pContainer->setPosition(Vec2(std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)));
}

Vec2 ScrollView::getContentOffset() const { return m_pContainer ? m_pContainer->getPosition() : Vec2(); }

void ScrollView::addChild(Node* child, int zOrder, int tag) {
    if (!child) return;
    if (child == m_pContainer.get() || !m_pContainer) {
        Layer::addChild(child, zOrder, tag);
        return;
    }
    child->ignoreAnchorPointForPosition(false);
    child->setAnchorPoint(Vec2(0, 0));
    m_pContainer->addChild(child, zOrder, tag);
}

bool ScrollView::isNodeVisible(Node* node) const {
    if (!node || !m_pContainer) return false;
    Vec2 offset = getContentOffset();
    float sx = m_pContainer->getScaleX(), sy = m_pContainer->getScaleY();
    if (sx == 0 || sy == 0) return false;
    Rect visible(-offset.x / sx, -offset.y / sy, m_tViewSize.width / sx, m_tViewSize.height / sy);
    return visible.intersectsRect(node->boundingBox());
}

Rect ScrollView::getViewRect() const {
    Vec2 corner = convertToWorldSpace(Vec2(0, 0));
    float sx = getScaleX(), sy = getScaleY();
    for (Node* p = getParent(); p; p = p->getParent()) {
        sx *= p->getScaleX();
        sy *= p->getScaleY();
    }
    // A negative scale turns the window over; the rectangle stays the same area.
    float w = m_tViewSize.width * sx, h = m_tViewSize.height * sy;
    if (w < 0) {
        corner.x += w;
        w = -w;
    }
    if (h < 0) {
        corner.y += h;
        h = -h;
    }
    return Rect(corner.x, corner.y, w, h);
}

void ScrollView::setTouchEnabled(bool on) {
    Layer::setTouchEnabled(on);
    if (!on) {
        m_bDragging = false;
        m_bTouchDown = false;
        m_pTouches.clear();
    }
}

void ScrollView::pause() {
    if (!m_pContainer) return;
    m_pContainer->pauseSchedulerAndActions();
    for (Node* c : m_pContainer->getChildren()) c->pauseSchedulerAndActions();
}

void ScrollView::resume() {
    if (!m_pContainer) return;
    for (Node* c : m_pContainer->getChildren()) c->resumeSchedulerAndActions();
    m_pContainer->resumeSchedulerAndActions();
}

void ScrollView::onEnter() {
    Layer::onEnter();
    NotificationCenter::getInstance().addObserver(this, kMouseWheelNotification, [this](Ref* obj) {
        if (auto* e = dynamic_cast<MouseWheelEvent*>(obj)) onMouseWheel(e->getLocation(), e->getScroll());
    });
}

void ScrollView::onExit() {
    NotificationCenter::getInstance().removeObserver(this, kMouseWheelNotification);
    // A finger still down when the view leaves never sends its end here.
    m_pTouches.clear();
    m_bTouchDown = m_bDragging = false;
    Layer::onExit();
}

void ScrollView::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), false);
    m_registered = true;
}

bool ScrollView::isShownInScene() const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

bool ScrollView::isTracked(Touch* touch) const {
    return std::any_of(m_pTouches.begin(), m_pTouches.end(),
                       [touch](const RefPtr<Touch>& t) { return t.get() == touch; });
}

void ScrollView::removeTouch(Touch* touch) {
    m_pTouches.erase(std::remove_if(m_pTouches.begin(), m_pTouches.end(),
                                    [touch](const RefPtr<Touch>& t) { return t.get() == touch; }),
                     m_pTouches.end());
}

bool ScrollView::ccTouchBegan(Touch* touch) {
    if (!isShownInScene() || m_pTouches.size() > 2 || m_bDragging) return false;
    if (!getViewRect().containsPoint(touch->getLocation())) return false;
    if (isTracked(touch)) return false;
    m_pTouches.push_back(touch);
    if (m_pTouches.size() == 1) {
        m_tTouchPoint = m_tTouchStartPoint = convertTouchToNodeSpace(touch);
        m_bDragging = false;
        m_bTouchDown = true;
        m_tScrollVelocity = Vec2(0, 0);
        m_fTouchLength = 0;
        m_dLastMoveTime = s_timeOfDay();
    } else if (m_pTouches.size() == 2) {
        Touch* a = m_pTouches[0].get();
        Touch* b = m_pTouches[1].get();
        m_tTouchPoint = (convertTouchToNodeSpace(a) + convertTouchToNodeSpace(b)) * 0.5f;
        m_fTouchLength =
            m_pContainer->convertTouchToNodeSpace(a).distance(m_pContainer->convertTouchToNodeSpace(b));
        m_bTouchDown = false;
    }
    return true;
}

void ScrollView::ccTouchMoved(Touch* touch) {
    if (!isShownInScene() || !isTracked(touch)) return;
    // Two fingers would zoom, but both zoom limits are 1: the content neither scales nor moves.
    if (m_pTouches.size() != 1 || !m_bTouchDown) return;

    double now = s_timeOfDay();
    float dt = std::max(kMinMoveInterval, float(now - m_dLastMoveTime));
    m_dLastMoveTime = now;
    m_bDragging = true;

    Vec2 p = convertTouchToNodeSpace(touch);
    if (p.distance(m_tTouchStartPoint) > kTapSlop) {
        // The press is a drag now: the cards and buttons behind lose it (their cancel), the view keeps it.
        m_bStealing = true;
        Director::getInstance()->getTouchDispatcher()->cancelTouchForOthers(touch, this);
        m_bStealing = false;
    }

    Vec2 d = p - m_tTouchPoint;
    m_tTouchPoint = p;
    if (!getViewRect().containsPoint(touch->getLocation())) return;

    if (m_nDirection == kScrollViewDirectionHorizontal) d.y = 0;
    if (m_nDirection == kScrollViewDirectionVertical) d.x = 0;
    m_tScrollVelocity = d / dt * 2.0f;

    Vec2 pos = m_pContainer->getPosition();
    Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
    if (pos.x > hi.x && d.x > 0) d.x *= edgeResistance(pos.x - hi.x, m_tViewSize.width);
    if (pos.x < lo.x && d.x < 0) d.x *= edgeResistance(lo.x - pos.x, m_tViewSize.width);
    if (pos.y > hi.y && d.y > 0) d.y *= edgeResistance(pos.y - hi.y, m_tViewSize.height);
    if (pos.y < lo.y && d.y < 0) d.y *= edgeResistance(lo.y - pos.y, m_tViewSize.height);
    m_pContainer->setPosition(pos + d);
}

void ScrollView::ccTouchEnded(Touch* touch) {
    // Handled even while hidden: a touch left in the list would stop every later drag.
    if (!isTracked(touch)) return;
    if (m_pTouches.size() == 1 && m_bDragging) m_fSpringSpeedX = m_fSpringSpeedY = 0;
    removeTouch(touch);
    if (m_pTouches.empty()) {
        m_bTouchDown = false;
        m_bDragging = false;
    }
    // The velocity stays: the content coasts from here.
}

void ScrollView::ccTouchCancelled(Touch* touch) {
    if (m_bStealing || !isTracked(touch)) return;
    removeTouch(touch);
    if (m_pTouches.empty()) {
        m_bTouchDown = false;
        m_bDragging = false;
    }
}

void ScrollView::relocateAxis(float& p, float& v, float& spring, float lo, float hi, float dt) {
    float a;
    if (v != 0 && p > hi)
        a = (hi - p) * kPullPerFrame;
    else if (v != 0 && p < lo)
        a = (lo - p) * kPullPerFrame;
    else
        a = -v * kFrictionPerFrame;
    float nv = v + a;
    if (nv * v <= 0) nv = 0;
    v = nv;
    p += nv * dt;

    if (nv != 0) return;
    if (p >= lo && p <= hi) {
        spring = 0;
        return;
    }
    float edge = p > hi ? hi : lo;
    // A pull left over from before may point away from this edge; start a fresh one then.
    if (spring == 0 || (edge - p) * spring < 0) spring = (edge - p) / kSpringTime;
    p += dt * spring;
    if ((spring > 0 && p >= edge) || (spring < 0 && p <= edge)) {
        p = edge;
        spring = 0;
    }
}

void ScrollView::update(float dt) {
    if (m_bTouchDown || !m_pContainer) return;
    Vec2 p = m_pContainer->getPosition();
    Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
    relocateAxis(p.x, m_tScrollVelocity.x, m_fSpringSpeedX, lo.x, hi.x, dt);
    relocateAxis(p.y, m_tScrollVelocity.y, m_fSpringSpeedY, lo.y, hi.y, dt);
    if (p != m_pContainer->getPosition()) m_pContainer->setPosition(p);
}

void ScrollView::visit(Renderer& renderer, const AffineTransform& parentToWorld) {
    if (!isVisible()) return;
    if (!m_bClippingToBounds) {
        Layer::visit(renderer, parentToWorld);
        return;
    }
    // The window as it lands in the world through this frame's transforms (a scene in a transition may
    // be moved or scaled as a whole).
    AffineTransform toWorld = nodeToParentTransform().concat(parentToWorld);
    Rect window = rectApplyTransform(Rect(0, 0, m_tViewSize.width, m_tViewSize.height), toWorld);
    renderer.pushScissor(window);
    Layer::visit(renderer, parentToWorld);
    renderer.popScissor();
}

void ScrollView::onMouseWheel(const Vec2& location, const Vec2& scroll) {
    if (!isRunning() || !isShownInScene() || !isTouchEnabled() || m_bTouchDown || !m_pContainer) return;
    if (!getViewRect().containsPoint(location)) return;
    Vec2 offset = getContentOffset();
    switch (m_nDirection) {
        case kScrollViewDirectionHorizontal:
            // A plain wheel turned away from the user goes back towards the start of a row.
            offset.x += (scroll.y - scroll.x) * kWheelStep;
            break;
        case kScrollViewDirectionVertical:
            offset.y -= (scroll.y + scroll.x) * kWheelStep;
            break;
        default:
            offset.x -= scroll.x * kWheelStep;
            offset.y -= scroll.y * kWheelStep;
            break;
    }
    m_tScrollVelocity = Vec2(0, 0);
    m_fSpringSpeedX = m_fSpringSpeedY = 0;
    setContentOffset(offset);
}
