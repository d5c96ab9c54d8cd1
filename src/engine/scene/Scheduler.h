// Per-frame updates and interval timers, keyed by target (normally a Node).
// Update order each frame: update entries by ascending priority (equal priorities in the order they were
// scheduled), then interval timers in the order they were created. Entries added or removed while the
// scheduler runs take effect safely: a removed entry is never called again, an added one starts next frame.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kengine {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned kRepeatForever = 0xffffffffu;
    static constexpr int kPrioritySystem = -0x7fffffff;

    void scheduleUpdate(const void* target, int priority, bool paused, Callback cb);
    void unscheduleUpdate(const void* target);
    bool isUpdateScheduled(const void* target) const;

    // interval 0: every frame. repeat: calls after the first (kRepeatForever for no end). delay: before the first.
    void schedule(Callback cb, const void* target, const std::string& key, float interval, unsigned repeat,
                  float delay, bool paused);
    void unschedule(const std::string& key, const void* target);
    bool isScheduled(const std::string& key, const void* target) const;
    void unscheduleAllForTarget(const void* target);
    void unscheduleAll();

    void pauseTarget(const void* target);
    void resumeTarget(const void* target);
    bool isTargetPaused(const void* target) const;

    void setTimeScale(float s) { m_timeScale = s; }
    float getTimeScale() const { return m_timeScale; }

    void update(float dt);

private:
    struct UpdateEntry {
        const void* target;
        int priority;
        unsigned order;
        Callback cb;
        bool removed = false;
    };
    struct Timer {
        const void* target;
        std::string key;
        Callback cb;
        float interval, delay;
        unsigned repeat;
        unsigned timesExecuted = 0;
        float elapsed = 0;
        bool useDelay;
        bool removed = false;
    };
    std::vector<std::shared_ptr<UpdateEntry>> m_updates;  // sorted by (priority, order)
    std::vector<std::shared_ptr<Timer>> m_timers;
    std::map<const void*, bool> m_paused;
    unsigned m_nextOrder = 0;
    bool m_updating = false;
    bool m_needsCompaction = false;
    float m_timeScale = 1.0f;
};

}  // namespace kengine
