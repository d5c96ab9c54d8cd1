#include "engine/input/KeyboardDispatcher.h"

#include <algorithm>

namespace kengine {

int KeyboardDispatcher::addListener(Listener l, const void* owner) {
    int id = m_nextId++;
    m_listeners.push_back(std::make_shared<Entry>(Entry{id, owner, std::move(l)}));
    return id;
}

void KeyboardDispatcher::removeListener(int id) {
    for (auto& e : m_listeners)
        if (e->id == id) e->removed = true;
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [](auto& e) { return e->removed; }),
                      m_listeners.end());
}

void KeyboardDispatcher::removeListenersOf(const void* owner) {
    for (auto& e : m_listeners)
        if (e->owner == owner) e->removed = true;
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [](auto& e) { return e->removed; }),
                      m_listeners.end());
}

void KeyboardDispatcher::noteState(const KeyEvent& e) {
    auto it = std::find(m_down.begin(), m_down.end(), e.code);
    if (e.pressed && it == m_down.end()) m_down.push_back(e.code);
    if (!e.pressed && it != m_down.end()) m_down.erase(it);
}

bool KeyboardDispatcher::dispatch(const KeyEvent& e) {
    noteState(e);
    auto listeners = m_listeners;  // a listener may remove itself or others
    for (auto& l : listeners) {
        if (l->removed) continue;
        Listener fn = l->fn;
        if (fn(e)) return true;
    }
    return false;
}

bool KeyboardDispatcher::isPressed(KeyCode c) const {
    if (std::find(m_down.begin(), m_down.end(), c) != m_down.end()) return true;
    return m_probe && m_probe(c);
}

}  // namespace kengine
