// The mouse wheel. Phones have none, so it is not a touch: the desktop host posts each wheel turn
// through the NotificationCenter under kMouseWheelNotification with a MouseWheelEvent, and whatever
// scrolls (scroll views) observes that name while it is on screen.
#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

#define kMouseWheelNotification "event_mouse_wheel"

namespace kengine {

class MouseWheelEvent : public Ref {
public:
    // location: the pointer in design units, y up. scroll: notches, x > 0 to the right, y > 0 away from
    // the user (already corrected for "natural" scrolling).
    static MouseWheelEvent* create(const Vec2& location, const Vec2& scroll) {
        return createAutoreleased<MouseWheelEvent>(location, scroll);
    }
    bool init(const Vec2& location, const Vec2& scroll) {
        m_location = location;
        m_scroll = scroll;
        return true;
    }
    const Vec2& getLocation() const { return m_location; }
    const Vec2& getScroll() const { return m_scroll; }

private:
    Vec2 m_location;
    Vec2 m_scroll;
};

}  // namespace kengine
