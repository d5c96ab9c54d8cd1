// The base of touchable controls (buttons, edit boxes): a node with an enabled flag and a state
// (normal, highlighted, disabled, selected) that takes touches through one targeted handler, registered
// while the control is in a running scene. Handlers are attached per control event.
#pragma once

#include <functional>
#include <vector>

#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Node.h"

namespace kengine {

enum class ControlState { Normal = 1, Highlighted = 2, Disabled = 4, Selected = 8 };

// Bit flags; handlers subscribe to any combination.
enum ControlEvent : unsigned {
    kControlEventTouchDown = 1 << 0,
    kControlEventTouchDragInside = 1 << 1,
    kControlEventTouchDragOutside = 1 << 2,
    kControlEventTouchDragEnter = 1 << 3,
    kControlEventTouchDragExit = 1 << 4,
    kControlEventTouchUpInside = 1 << 5,
    kControlEventTouchUpOutside = 1 << 6,
    kControlEventTouchCancel = 1 << 7,
    kControlEventValueChanged = 1 << 8,
};

using ControlCallback = std::function<void(Ref* sender, unsigned event)>;

class Control : public Node, public TouchDelegate {
public:
    bool init() override;

    virtual void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    virtual void setHighlighted(bool on);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    ControlState getState() const;

    // events: a mask of ControlEvent bits.
    void addHandler(unsigned events, ControlCallback cb);
    void removeAllHandlers() { m_handlers.clear(); }
    // Calls every handler subscribed to any of these events; the control is kept alive meanwhile.
    void sendActionsForControlEvents(unsigned events);

    // Targeted handler priority (lower gets touches first); takes effect at once when registered.
    void setTouchPriority(int priority);
    int getTouchPriority() const { return m_touchPriority; }
    void setTouchEnabled(bool on);
    bool isTouchEnabled() const { return m_touchEnabled; }

    // The touch lies inside the control's content rectangle.
    bool isTouchInside(Touch* touch) const;
    // Visible with every ancestor.
    bool hasVisibleParents() const;

    void onEnter() override;
    void onExit() override;

protected:
    virtual void needsLayout() {}

    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_selected = false;
    int m_touchPriority = 0;
    bool m_touchEnabled = true;
    bool m_registered = false;

private:
    void registerHandler();
    void unregisterHandler();
    std::vector<std::pair<unsigned, ControlCallback>> m_handlers;
};

}  // namespace kengine
