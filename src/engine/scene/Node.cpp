#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/scene/Action.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scheduler.h"

namespace kengine {

Node* Node::create() { return createAutoreleased<Node>(); }

bool Node::init() { return true; }

Node::~Node() {
    Director* d = Director::getInstance();
    d->getScheduler()->unscheduleAllForTarget(this);
    d->getActionManager()->removeAllActionsFromTarget(this);
    for (Node* c : m_children) {
        c->m_parent = nullptr;
        c->release();
    }
}

void Node::setAnchorPoint(const Vec2& a) {
    m_anchorPoint = a;
    m_anchorPointInPoints = Vec2(m_contentSize.width * a.x, m_contentSize.height * a.y);
}

void Node::setContentSize(const Size& s) {
    m_contentSize = s;
    m_anchorPointInPoints = Vec2(s.width * m_anchorPoint.x, s.height * m_anchorPoint.y);
}

void Node::ignoreAnchorPointForPosition(bool ignore) { m_ignoreAnchorPointForPosition = ignore; }

void Node::setScale(float s) { m_scaleX = m_scaleY = s; }
void Node::setScale(float sx, float sy) {
    setScaleX(sx);
    setScaleY(sy);
}
void Node::setScaleX(float s) { m_scaleX = s; }
void Node::setScaleY(float s) { m_scaleY = s; }

uint8_t Node::getDisplayedOpacity() const {
    float o = m_opacity / 255.0f;
    for (const Node* p = m_parent; p; p = p->m_parent) {
        if (!p->m_cascadeOpacity) break;
        o *= p->m_opacity / 255.0f;
    }
    return static_cast<uint8_t>(std::lround(o * 255.0f));
}

// --- tree
void Node::addChild(Node* child) { addChild(child, child ? child->m_zOrder : 0, child ? child->m_tag : -1); }
void Node::addChild(Node* child, int z) { addChild(child, z, child ? child->m_tag : -1); }

void Node::addChild(Node* child, int z, int tag) {
    KASSERT(child != nullptr, "Node::addChild: child is null");
    if (!child) return;
    KASSERT(child->m_parent == nullptr, "Node::addChild: child already has a parent");
    if (child->m_parent) return;
    child->m_tag = tag;
    insertChild(child, z);
    if (m_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::insertChild(Node* child, int z) {
    static unsigned s_arrival = 0;
    child->retain();
    child->m_parent = this;
    child->m_zOrder = z;
    child->m_orderOfArrival = ++s_arrival;
    m_children.push_back(child);
    m_reorderDirty = true;
}

void Node::removeChild(Node* child, bool cleanup) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    if (m_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) child->cleanup();
    m_children.erase(it);
    child->m_parent = nullptr;
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    std::vector<Node*> children;
    children.swap(m_children);
    for (Node* c : children) {
        if (m_running) {
            c->onExitTransitionDidStart();
            c->onExit();
        }
        if (cleanup) c->cleanup();
        c->m_parent = nullptr;
        c->release();
    }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (m_parent) m_parent->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const {
    for (Node* c : m_children)
        if (c->m_tag == tag) return c;
    return nullptr;
}

void Node::reorderChild(Node* child, int z) {
    if (!child || child->m_parent != this) return;
    child->m_zOrder = z;
    m_reorderDirty = true;
}

void Node::setZOrder(int z) {
    if (m_parent)
        m_parent->reorderChild(this, z);
    else
        m_zOrder = z;
}

void Node::sortChildrenIfNeeded() {
    if (!m_reorderDirty) return;
    std::stable_sort(m_children.begin(), m_children.end(), [](const Node* a, const Node* b) {
        if (a->m_zOrder != b->m_zOrder) return a->m_zOrder < b->m_zOrder;
        return a->m_orderOfArrival < b->m_orderOfArrival;
    });
    m_reorderDirty = false;
}

void Node::setUserObject(Ref* obj) { m_userObject = obj; }

// --- lifecycle
void Node::onEnter() {
    m_running = true;
    auto children = m_children;  // a child's onEnter may add siblings
    for (Node* c : children) {
        RefPtr<Node> keep(c);
        if (c->m_parent == this) c->onEnter();
    }
    resumeSchedulerAndActions();
}

void Node::onEnterTransitionDidFinish() {
    auto children = m_children;
    for (Node* c : children) {
        RefPtr<Node> keep(c);
        if (c->m_parent == this) c->onEnterTransitionDidFinish();
    }
}

void Node::onExitTransitionDidStart() {
    auto children = m_children;
    for (Node* c : children) {
        RefPtr<Node> keep(c);
        if (c->m_parent == this) c->onExitTransitionDidStart();
    }
}

void Node::onExit() {
    pauseSchedulerAndActions();
    m_running = false;
    auto children = m_children;
    for (Node* c : children) {
        RefPtr<Node> keep(c);
        if (c->m_parent == this) c->onExit();
    }
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllSelectors();
    auto children = m_children;
    for (Node* c : children) c->cleanup();
}

// --- scheduling
void Node::scheduleUpdateWithPriority(int priority) {
    m_updateScheduled = true;
    Director::getInstance()->getScheduler()->scheduleUpdate(
        this, priority, !m_running, [this](float dt) { update(dt); });
}

void Node::unscheduleUpdate() {
    m_updateScheduled = false;
    Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

void Node::update(float) {}

void Node::schedule(std::function<void(float)> cb, const std::string& key, float interval, unsigned repeat,
                    float delay) {
    Director::getInstance()->getScheduler()->schedule(std::move(cb), this, key, interval, repeat, delay,
                                                      !m_running);
}

void Node::scheduleOnce(std::function<void(float)> cb, const std::string& key, float delay) {
    schedule(std::move(cb), key, 0, 0, delay);
}

void Node::unschedule(const std::string& key) { Director::getInstance()->getScheduler()->unschedule(key, this); }

bool Node::isScheduled(const std::string& key) const {
    return Director::getInstance()->getScheduler()->isScheduled(key, this);
}

void Node::unscheduleAllSelectors() {
    m_updateScheduled = false;
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
}

void Node::pauseSchedulerAndActions() {
    Director::getInstance()->getScheduler()->pauseTarget(this);
    Director::getInstance()->getActionManager()->pauseTarget(this);
}

void Node::resumeSchedulerAndActions() {
    Director::getInstance()->getScheduler()->resumeTarget(this);
    Director::getInstance()->getActionManager()->resumeTarget(this);
}

// --- actions
Action* Node::runAction(Action* action) {
    Director::getInstance()->getActionManager()->addAction(action, this, !m_running);
    return action;
}
void Node::stopAllActions() { Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this); }
void Node::stopAction(Action* a) { Director::getInstance()->getActionManager()->removeAction(a); }
void Node::stopActionByTag(int tag) { Director::getInstance()->getActionManager()->removeActionByTag(tag, this); }
Action* Node::getActionByTag(int tag) const {
    return Director::getInstance()->getActionManager()->getActionByTag(tag, const_cast<Node*>(this));
}
size_t Node::getNumberOfRunningActions() const {
    return Director::getInstance()->getActionManager()->numberOfRunningActionsInTarget(const_cast<Node*>(this));
}

// --- transforms
AffineTransform Node::nodeToParentTransform() const {
    float x = m_position.x, y = m_position.y;
    if (m_ignoreAnchorPointForPosition) {
        x += m_anchorPointInPoints.x;
        y += m_anchorPointInPoints.y;
    }
    // Rotation is clockwise in degrees, so the math angle is its negative.
    float rad = -degToRad(m_rotation);
    float c = 1, s = 0;
    if (m_rotation != 0) {
        c = std::cos(rad);
        s = std::sin(rad);
    }
    float ax = m_anchorPointInPoints.x, ay = m_anchorPointInPoints.y;
    if (ax != 0 || ay != 0) {
        x += c * -ax * m_scaleX + -s * -ay * m_scaleY;
        y += s * -ax * m_scaleX + c * -ay * m_scaleY;
    }
    return {c * m_scaleX, s * m_scaleX, -s * m_scaleY, c * m_scaleY, x, y};
}

AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    for (const Node* p = m_parent; p; p = p->m_parent) t = t.concat(p->nodeToParentTransform());
    return t;
}

Vec2 Node::convertToNodeSpace(const Vec2& w) const { return worldToNodeTransform().apply(w); }
Vec2 Node::convertToWorldSpace(const Vec2& n) const { return nodeToWorldTransform().apply(n); }
Vec2 Node::convertToNodeSpaceAR(const Vec2& w) const { return convertToNodeSpace(w) - m_anchorPointInPoints; }
Vec2 Node::convertToWorldSpaceAR(const Vec2& n) const { return convertToWorldSpace(n + m_anchorPointInPoints); }
Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const { return convertToNodeSpace(touch->getLocation()); }

Rect Node::boundingBox() const {
    return rectApplyTransform(Rect(0, 0, m_contentSize.width, m_contentSize.height), nodeToParentTransform());
}

// --- drawing
void Node::visit(Renderer& renderer, const AffineTransform& parentToWorld) {
    if (!m_visible) return;
    AffineTransform toWorld = nodeToParentTransform().concat(parentToWorld);
    sortChildrenIfNeeded();
    size_t i = 0;
    // Copy: drawing must not be disturbed by a child removing itself (it should not, but be safe).
    std::vector<Node*> children = m_children;
    for (Node* c : children) c->retain();
    for (; i < children.size() && children[i]->m_zOrder < 0; ++i) children[i]->visit(renderer, toWorld);
    draw(renderer, toWorld);
    for (; i < children.size(); ++i) children[i]->visit(renderer, toWorld);
    for (Node* c : children) c->release();
}

void Node::draw(Renderer&, const AffineTransform&) {}

}  // namespace kengine
