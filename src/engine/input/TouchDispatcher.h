// Routes touches to handlers.
// Targeted handlers get one touch at a time: began goes to them in ascending priority (at equal priority
// the most recently registered first); a handler that returns true from began claims the touch and gets
// its moved/ended/cancelled; a claiming handler that swallows stops delivery of that touch to the rest.
// Standard handlers then get every touch not swallowed, as a set. A claimer may cancel a touch for every
// other receiver and keep it alone (scroll views taking over a drag). Registration changes made while a
// touch is being delivered take effect after that delivery.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "engine/input/Touch.h"

namespace kengine {

class TouchDelegate {
public:
    virtual ~TouchDelegate();
    // Targeted.
    virtual bool ccTouchBegan(Touch*) { return false; }
    virtual void ccTouchMoved(Touch*) {}
    virtual void ccTouchEnded(Touch*) {}
    virtual void ccTouchCancelled(Touch*) {}
    // Standard.
    virtual void ccTouchesBegan(const std::vector<Touch*>&) {}
    virtual void ccTouchesMoved(const std::vector<Touch*>&) {}
    virtual void ccTouchesEnded(const std::vector<Touch*>&) {}
    virtual void ccTouchesCancelled(const std::vector<Touch*>&) {}
};

class TouchDispatcher {
public:
    void addTargetedDelegate(TouchDelegate* d, int priority, bool swallowsTouches);
    void addStandardDelegate(TouchDelegate* d, int priority);
    void removeDelegate(TouchDelegate* d);
    void removeAllDelegates();
    void setPriority(int priority, TouchDelegate* d);
    bool isRegistered(const TouchDelegate* d) const;

    void setDispatchEvents(bool on) { m_dispatchEvents = on; }
    bool isDispatchEvents() const { return m_dispatchEvents; }

    void touchesBegan(const std::vector<Touch*>& touches);
    void touchesMoved(const std::vector<Touch*>& touches);
    void touchesEnded(const std::vector<Touch*>& touches);
    void touchesCancelled(const std::vector<Touch*>& touches);
    // True while a touch has begun and not yet ended or been cancelled (screens that refresh by
    // themselves wait until the finger is up, so a row is never swapped under it).
    bool hasTouchesDown() const { return !m_down.empty(); }

    // Sends cancelled for this touch to every other targeted claimer and standard handler, which then
    // no longer receive it; owner keeps getting its events.
    void cancelTouchForOthers(Touch* touch, TouchDelegate* owner);

private:
    enum class Phase { Began, Moved, Ended, Cancelled };
    struct Handler {
        TouchDelegate* delegate;
        int priority;
        bool swallows;
        bool targeted;
        std::set<Touch*> claimed;   // targeted: touches it claimed; standard: touches it was given
        bool removed = false;
    };
    void dispatch(const std::vector<Touch*>& touches, Phase phase);
    void insertHandler(std::shared_ptr<Handler> h);
    void applyPending();

    std::vector<std::shared_ptr<Handler>> m_targeted;
    std::vector<std::shared_ptr<Handler>> m_standard;
    std::vector<std::shared_ptr<Handler>> m_toAdd;
    int m_locked = 0;
    bool m_dispatchEvents = true;
    std::set<int> m_down;  // ids of the touches between began and ended/cancelled
};

}  // namespace kengine
