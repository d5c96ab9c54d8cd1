// Named notifications posted on the main thread to observers registered by (target, name).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kengine {

class Ref;

class NotificationCenter {
public:
    static NotificationCenter& getInstance();
    using Callback = std::function<void(Ref* object)>;
    void addObserver(const void* target, const std::string& name, Callback cb);
    void removeObserver(const void* target, const std::string& name);
    void removeAllObservers(const void* target);
    // Returns the number of observers called.
    int postNotification(const std::string& name, Ref* object = nullptr);

private:
    struct Observer {
        const void* target;
        std::string name;
        Callback cb;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Observer>> m_observers;
};

}  // namespace kengine
