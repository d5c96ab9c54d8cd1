#include "engine/input/TouchDispatcher.h"

#include <algorithm>

#include "engine/scene/Director.h"

namespace kengine {

TouchDelegate::~TouchDelegate() {
    // Last line of defence: a destroyed delegate must never be called.
    if (TouchDispatcher* d = Director::getInstance()->getTouchDispatcher()) d->removeDelegate(this);
}

void TouchDispatcher::insertHandler(std::shared_ptr<Handler> h) {
    auto& list = h->targeted ? m_targeted : m_standard;
    // Before every handler of equal or greater priority: the newest of equals comes first.
    auto pos = std::find_if(list.begin(), list.end(),
                            [&](const std::shared_ptr<Handler>& x) { return x->priority >= h->priority; });
    list.insert(pos, std::move(h));
}


void TouchDispatcher::addTargetedDelegate(TouchDelegate* d, int priority, bool swallows) {
    if (!d || isRegistered(d)) return;
    auto h = std::make_shared<Handler>(Handler{d, priority, swallows, true, {}});
    if (m_locked)
        m_toAdd.push_back(h);
    else
        insertHandler(h);
}

void TouchDispatcher::addStandardDelegate(TouchDelegate* d, int priority) {
    if (!d || isRegistered(d)) return;
    auto h = std::make_shared<Handler>(Handler{d, priority, false, false, {}});
    if (m_locked)
        m_toAdd.push_back(h);
    else
        insertHandler(h);
}

bool TouchDispatcher::isRegistered(const TouchDelegate* d) const {
    auto live = [d](const std::shared_ptr<Handler>& h) { return h->delegate == d && !h->removed; };
    return std::any_of(m_targeted.begin(), m_targeted.end(), live) ||
           std::any_of(m_standard.begin(), m_standard.end(), live) ||
           std::any_of(m_toAdd.begin(), m_toAdd.end(), live);
}

void TouchDispatcher::removeDelegate(TouchDelegate* d) {
    for (auto* list : {&m_targeted, &m_standard, &m_toAdd})
        for (auto& h : *list)
            if (h->delegate == d) h->removed = true;
    if (!m_locked) applyPending();
}

void TouchDispatcher::removeAllDelegates() {
    m_down.clear();  // a reset: no touch in progress reaches anyone any more
    for (auto* list : {&m_targeted, &m_standard, &m_toAdd})
        for (auto& h : *list) h->removed = true;
    if (!m_locked) applyPending();
}

void TouchDispatcher::setPriority(int priority, TouchDelegate* d) {
    for (auto* list : {&m_targeted, &m_standard}) {
        for (auto& h : *list) {
            if (h->delegate != d || h->removed) continue;
            auto copy = std::make_shared<Handler>(*h);
            copy->priority = priority;
            h->removed = true;
            if (m_locked)
                m_toAdd.push_back(copy);
            else {
                applyPending();
                insertHandler(copy);
            }
            return;
        }
    }
}

void TouchDispatcher::applyPending() {
    auto gone = [](const std::shared_ptr<Handler>& h) { return h->removed; };
    m_targeted.erase(std::remove_if(m_targeted.begin(), m_targeted.end(), gone), m_targeted.end());
    m_standard.erase(std::remove_if(m_standard.begin(), m_standard.end(), gone), m_standard.end());
    auto adds = std::move(m_toAdd);
    m_toAdd.clear();
    for (auto& h : adds)
        if (!h->removed) insertHandler(h);
}

void TouchDispatcher::dispatch(const std::vector<Touch*>& touches, Phase phase) {
    if (!m_dispatchEvents || touches.empty()) return;
    ++m_locked;
    std::vector<Touch*> rest = touches;  // not swallowed
    auto targeted = m_targeted;
    for (Touch* t : touches) {
        RefPtr<Touch> keep(t);
        for (auto& h : targeted) {
            if (h->removed) continue;
            bool claimed = false;
            if (phase == Phase::Began) {
                claimed = h->delegate->ccTouchBegan(t);
                if (claimed && !h->removed) h->claimed.insert(t);
            } else if (h->claimed.count(t)) {
                claimed = true;
                if (phase != Phase::Moved) h->claimed.erase(t);
                switch (phase) {
                    case Phase::Moved: h->delegate->ccTouchMoved(t); break;
                    case Phase::Ended: h->delegate->ccTouchEnded(t); break;
                    case Phase::Cancelled: h->delegate->ccTouchCancelled(t); break;
                    case Phase::Began: break;
                }
            }
            if (claimed && h->swallows) {
                rest.erase(std::remove(rest.begin(), rest.end(), t), rest.end());
                break;
            }
        }
    }
    if (!rest.empty()) {
        auto standard = m_standard;
        for (auto& h : standard) {
            if (h->removed) continue;
            std::vector<Touch*> mine;
            for (Touch* t : rest) {
                if (phase == Phase::Began) {
                    h->claimed.insert(t);
                    mine.push_back(t);
                } else if (h->claimed.count(t)) {
                    mine.push_back(t);
                    if (phase != Phase::Moved) h->claimed.erase(t);
                }
            }
            if (mine.empty()) continue;
            switch (phase) {
                case Phase::Began: h->delegate->ccTouchesBegan(mine); break;
                case Phase::Moved: h->delegate->ccTouchesMoved(mine); break;
                case Phase::Ended: h->delegate->ccTouchesEnded(mine); break;
                case Phase::Cancelled: h->delegate->ccTouchesCancelled(mine); break;
            }
        }
    }
    if (--m_locked == 0) applyPending();
}

void TouchDispatcher::touchesBegan(const std::vector<Touch*>& t) {
    for (Touch* touch : t) m_down.insert(touch->getID());
    dispatch(t, Phase::Began);
}
void TouchDispatcher::touchesMoved(const std::vector<Touch*>& t) { dispatch(t, Phase::Moved); }
void TouchDispatcher::touchesEnded(const std::vector<Touch*>& t) {
    for (Touch* touch : t) m_down.erase(touch->getID());
    dispatch(t, Phase::Ended);
}
void TouchDispatcher::touchesCancelled(const std::vector<Touch*>& t) {
    for (Touch* touch : t) m_down.erase(touch->getID());
    dispatch(t, Phase::Cancelled);
}

void TouchDispatcher::cancelTouchForOthers(Touch* touch, TouchDelegate* owner) {
    RefPtr<Touch> keep(touch);
    ++m_locked;
    auto targeted = m_targeted;
    for (auto& h : targeted) {
        if (h->removed || h->delegate == owner || !h->claimed.count(touch)) continue;
        h->claimed.erase(touch);
        h->delegate->ccTouchCancelled(touch);
    }
    auto standard = m_standard;
    for (auto& h : standard) {
        if (h->removed || h->delegate == owner || !h->claimed.count(touch)) continue;
        h->claimed.erase(touch);
        h->delegate->ccTouchesCancelled({touch});
    }
    if (--m_locked == 0) applyPending();
}

}  // namespace kengine
