// Key presses from the keyboard and the gamepad, as engine key codes. Listeners are called in the order
// they registered; one returning true consumes the event. isPressed answers from the events seen so far
// and, when the host installs one, from a probe of the devices' own state (a key held down before the
// program saw its press).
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
    F2, F3, F5, F6, F11, F12,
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
    // Forgets which keys the events left held (a director reset between runs).
    void forgetHeldKeys() { m_down.clear(); }
    // Dispatches to the listeners; returns whether one consumed it.
    bool dispatch(const KeyEvent& e);
    // Records a press or release that the host handled itself (text editing), without listeners.
    void noteState(const KeyEvent& e);
    bool isPressed(KeyCode c) const;
    // The devices' state, asked by isPressed besides the events (null: events only).
    void setStateProbe(std::function<bool(KeyCode)> probe) { m_probe = std::move(probe); }

private:
    struct Entry {
        int id;
        const void* owner;
        Listener fn;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> m_listeners;
    std::vector<KeyCode> m_down;
    std::function<bool(KeyCode)> m_probe;
    int m_nextId = 1;
};

}  // namespace kengine
