// Key presses from the keyboard and the gamepad, as engine key codes. Listeners are called in the order
// they registered; one returning true consumes the event.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace kengine {

enum class KeyCode {
    Unknown,
    Left, Right, Up, Down,
    A, D, P, W, S,
    Escape, Backspace, Enter, Space, Delete, Home, End,
    F2, F3, F5, F11, F12,
    // Gamepad (SDL game controller) buttons and triggers.
    PadA, PadB, PadBack, PadStart, PadTriggerLeft, PadTriggerRight, PadLeft, PadRight,
};

struct KeyEvent {
    KeyCode code = KeyCode::Unknown;
    bool pressed = false;  // false = released
    bool repeat = false;
};

class KeyboardDispatcher {
public:
    using Listener = std::function<bool(const KeyEvent&)>;
    // Returns an id for removeListener. owner is only for bulk removal (may be null).
    int addListener(Listener l, const void* owner = nullptr);
    void removeListener(int id);
    void removeListenersOf(const void* owner);
    void removeAll() { m_listeners.clear(); }
    // Dispatches to the listeners; returns whether one consumed it.
    bool dispatch(const KeyEvent& e);
    bool isPressed(KeyCode c) const;

private:
    struct Entry {
        int id;
        const void* owner;
        Listener fn;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> m_listeners;
    std::vector<KeyCode> m_down;
    int m_nextId = 1;
};

}  // namespace kengine
