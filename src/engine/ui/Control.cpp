#include "engine/ui/Control.h"

#include "engine/input/Touch.h"
#include "engine/scene/Director.h"

namespace kengine {

bool Control::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

void Control::setEnabled(bool on) {
    m_enabled = on;
    needsLayout();
}

void Control::setHighlighted(bool on) {
    m_highlighted = on;
    needsLayout();
}

void Control::setSelected(bool on) {
    m_selected = on;
    needsLayout();
}

ControlState Control::getState() const {
    if (!m_enabled) return ControlState::Disabled;
    if (m_highlighted) return ControlState::Highlighted;
    if (m_selected) return ControlState::Selected;
    return ControlState::Normal;
}

void Control::addHandler(unsigned events, ControlCallback cb) {
    if (cb && events) m_handlers.emplace_back(events, std::move(cb));
}

void Control::sendActionsForControlEvents(unsigned events) {
    RefPtr<Control> keep(this);
    // Copy: a handler may add or remove handlers.
    auto handlers = m_handlers;
    for (unsigned bit = 1; bit <= kControlEventValueChanged; bit <<= 1) {
        if (!(events & bit)) continue;
        for (auto& h : handlers)
            if (h.first & bit) h.second(this, bit);
    }
}

void Control::setTouchPriority(int priority) {
    if (priority == m_touchPriority) return;
    m_touchPriority = priority;
    if (m_registered) {
        unregisterHandler();
        registerHandler();
    }
}

void Control::setTouchEnabled(bool on) {
    if (on == m_touchEnabled) return;
    m_touchEnabled = on;
    if (!m_running) return;
    if (on)
        registerHandler();
    else
        unregisterHandler();
}

bool Control::isTouchInside(Touch* touch) const {
    const Vec2 local = convertToNodeSpace(touch->getLocation());
    return Rect(0, 0, m_contentSize.width, m_contentSize.height).containsPoint(local);
}

bool Control::hasVisibleParents() const {
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

void Control::registerHandler() {
    if (m_registered) return;
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, m_touchPriority, true);
    m_registered = true;
}

void Control::unregisterHandler() {
    if (!m_registered) return;
    Director::getInstance()->getTouchDispatcher()->removeDelegate(this);
    m_registered = false;
}

void Control::onEnter() {
    if (m_touchEnabled) registerHandler();
    Node::onEnter();
}

void Control::onExit() {
    unregisterHandler();
    Node::onExit();
}

}  // namespace kengine
