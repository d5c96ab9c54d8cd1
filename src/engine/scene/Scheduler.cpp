#include "engine/scene/Scheduler.h"

#include <algorithm>

namespace kengine {

void Scheduler::scheduleUpdate(const void* target, int priority, bool paused, Callback cb) {
    for (auto& e : m_updates) {
        if (e->target == target && !e->removed) {
            if (e->priority == priority) {
                e->cb = std::move(cb);
                return;
            }
            e->removed = true;  // re-scheduled with another priority
            m_needsCompaction = true;
        }
    }
    auto entry = std::make_shared<UpdateEntry>(UpdateEntry{target, priority, m_nextOrder++, std::move(cb)});
    auto pos = std::upper_bound(m_updates.begin(), m_updates.end(), entry,
                                [](const std::shared_ptr<UpdateEntry>& a, const std::shared_ptr<UpdateEntry>& b) {
                                    return a->priority < b->priority;
                                });
    if (m_updating) {
        // Never invalidate the vector being walked: the new entry runs from the next frame on.
        auto copy = m_updates;
        copy.insert(copy.begin() + (pos - m_updates.begin()), entry);
        m_updates.swap(copy);
    } else {
        m_updates.insert(pos, entry);
    }
    if (paused) m_paused[target] = true;
}

void Scheduler::unscheduleUpdate(const void* target) {
    for (auto& e : m_updates) {
        if (e->target == target && !e->removed) {
            e->removed = true;
            m_needsCompaction = true;
        }
    }
}

bool Scheduler::isUpdateScheduled(const void* target) const {
    for (auto& e : m_updates)
        if (e->target == target && !e->removed) return true;
    return false;
}

void Scheduler::schedule(Callback cb, const void* target, const std::string& key, float interval,
                         unsigned repeat, float delay, bool paused) {
    for (auto& t : m_timers) {
        if (t->target == target && t->key == key && !t->removed) {
            // Re-scheduling the same key changes its interval, as callers expect.
            t->interval = interval;
            t->cb = std::move(cb);
            return;
        }
    }
    auto t = std::make_shared<Timer>();
    t->target = target;
    t->key = key;
    t->cb = std::move(cb);
    t->interval = interval;
    t->delay = delay;
    t->repeat = repeat;
    t->useDelay = delay > 0;
    if (m_updating) {
        auto copy = m_timers;
        copy.push_back(t);
        m_timers.swap(copy);
    } else {
        m_timers.push_back(t);
    }
    if (paused) m_paused[target] = true;
}

void Scheduler::unschedule(const std::string& key, const void* target) {
    for (auto& t : m_timers) {
        if (t->target == target && t->key == key && !t->removed) {
            t->removed = true;
            m_needsCompaction = true;
        }
    }
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    for (auto& t : m_timers)
        if (t->target == target && t->key == key && !t->removed) return true;
    return false;
}

void Scheduler::unscheduleAllForTarget(const void* target) {
    unscheduleUpdate(target);
    for (auto& t : m_timers) {
        if (t->target == target && !t->removed) {
            t->removed = true;
            m_needsCompaction = true;
        }
    }
    m_paused.erase(target);
}

void Scheduler::unscheduleAll() {
    for (auto& e : m_updates) e->removed = true;
    for (auto& t : m_timers) t->removed = true;
    m_needsCompaction = true;
    m_paused.clear();
}

void Scheduler::pauseTarget(const void* target) { m_paused[target] = true; }
void Scheduler::resumeTarget(const void* target) { m_paused.erase(target); }
bool Scheduler::isTargetPaused(const void* target) const {
    auto it = m_paused.find(target);
    return it != m_paused.end() && it->second;
}

void Scheduler::update(float dt) {
    dt *= m_timeScale;
    m_updating = true;
    {
        auto updates = m_updates;  // holds the entries alive while callbacks run
        for (auto& e : updates) {
            if (e->removed || isTargetPaused(e->target)) continue;
            Callback cb = e->cb;  // the callback may unschedule (and so destroy) itself
            cb(dt);
        }
    }
    {
        auto timers = m_timers;
        // Small tolerance so a 0.05 s interval fires every third 1/60 s frame despite float rounding.
        const float eps = 1e-5f;
        for (auto& t : timers) {
            if (t->removed || isTargetPaused(t->target)) continue;
            t->elapsed += dt;
            bool fire = false;
            if (t->useDelay) {
                if (t->elapsed + eps >= t->delay) {
                    fire = true;
                    t->elapsed -= t->delay;
                    t->useDelay = false;
                }
            } else if (t->interval <= 0 || t->elapsed + eps >= t->interval) {
                fire = true;
                float passed = t->elapsed;
                t->elapsed = t->interval > 0 ? std::max(0.0f, t->elapsed - t->interval) : 0;
                (void)passed;
            }
            if (!fire) continue;
            Callback cb = t->cb;
            float reported = t->interval > 0 ? t->interval : dt;
            ++t->timesExecuted;
            bool last = t->repeat != kRepeatForever && t->timesExecuted > t->repeat;
            if (last) {
                t->removed = true;
                m_needsCompaction = true;
            }
            cb(reported);
        }
    }
    m_updating = false;
    if (m_needsCompaction) {
        m_updates.erase(std::remove_if(m_updates.begin(), m_updates.end(), [](auto& e) { return e->removed; }),
                        m_updates.end());
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [](auto& t) { return t->removed; }),
                       m_timers.end());
        m_needsCompaction = false;
    }
}

}  // namespace kengine
