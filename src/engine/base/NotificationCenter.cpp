#include "engine/base/NotificationCenter.h"

#include <algorithm>

namespace kengine {

NotificationCenter& NotificationCenter::getInstance() {
    static NotificationCenter nc;
    return nc;
}

void NotificationCenter::addObserver(const void* target, const std::string& name, Callback cb) {
    for (auto& o : m_observers)
        if (o->target == target && o->name == name && !o->removed) return;
    m_observers.push_back(std::make_shared<Observer>(Observer{target, name, std::move(cb)}));
}

void NotificationCenter::removeObserver(const void* target, const std::string& name) {
    for (auto& o : m_observers)
        if (o->target == target && o->name == name) o->removed = true;
    m_observers.erase(
        std::remove_if(m_observers.begin(), m_observers.end(), [](auto& o) { return o->removed; }),
        m_observers.end());
}

void NotificationCenter::removeAllObservers(const void* target) {
    for (auto& o : m_observers)
        if (o->target == target) o->removed = true;
    m_observers.erase(
        std::remove_if(m_observers.begin(), m_observers.end(), [](auto& o) { return o->removed; }),
        m_observers.end());
}

int NotificationCenter::postNotification(const std::string& name, Ref* object) {
    auto observers = m_observers;
    int n = 0;
    for (auto& o : observers) {
        if (o->removed || o->name != name) continue;
        Callback cb = o->cb;
        cb(object);
        ++n;
    }
    return n;
}

}  // namespace kengine
