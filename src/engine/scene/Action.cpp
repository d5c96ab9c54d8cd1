#include "engine/scene/Action.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Node.h"

namespace kengine {

namespace {
template <class T>
T* autoreleased(T* a) {
    a->autorelease();
    return a;
}
float clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }
}  // namespace

bool ActionInterval::initWithDuration(float d) {
    // A zero duration would divide by zero; treat it as a tiny one, so the action finishes on its first step.
    m_duration = d <= 0 ? 1e-6f : d;
    m_elapsed = 0;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    m_elapsed = 0;
}

void ActionInterval::step(float dt) {
    // Actions start between frames, so the first step's dt is already time the action ran.
    m_elapsed += dt;
    update(clamp01(m_elapsed / std::max(m_duration, 1e-6f)));
}

// --- move
MoveTo* MoveTo::create(float d, const Vec2& to) {
    auto* a = new MoveTo();
    a->initWithDuration(d);
    a->m_end = to;
    return autoreleased(a);
}
void MoveTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_start = t->getPosition();
    m_delta = m_end - m_start;
}
void MoveTo::update(float t) {
    if (m_target) m_target->setPosition(m_start + m_delta * t);
}
MoveBy* MoveBy::create(float d, const Vec2& delta) {
    auto* a = new MoveBy();
    a->initWithDuration(d);
    a->m_delta = delta;
    return autoreleased(a);
}
void MoveBy::startWithTarget(Node* t) {
    Vec2 delta = m_delta;
    ActionInterval::startWithTarget(t);
    m_start = t->getPosition();
    m_delta = delta;
}

// --- scale
ScaleTo* ScaleTo::create(float d, float sx, float sy) {
    auto* a = new ScaleTo();
    a->initWithDuration(d);
    a->m_endX = sx;
    a->m_endY = sy;
    return autoreleased(a);
}
void ScaleTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_startX = t->getScaleX();
    m_startY = t->getScaleY();
    m_deltaX = m_endX - m_startX;
    m_deltaY = m_endY - m_startY;
}
void ScaleTo::update(float t) {
    if (m_target) m_target->setScale(m_startX + m_deltaX * t, m_startY + m_deltaY * t);
}
ScaleBy* ScaleBy::create(float d, float sx, float sy) {
    auto* a = new ScaleBy();
    a->initWithDuration(d);
    a->m_endX = sx;
    a->m_endY = sy;
    return autoreleased(a);
}
void ScaleBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_startX = t->getScaleX();
    m_startY = t->getScaleY();
    m_deltaX = m_startX * m_endX - m_startX;
    m_deltaY = m_startY * m_endY - m_startY;
}

// --- rotate
RotateTo* RotateTo::create(float d, float angle) {
    auto* a = new RotateTo();
    a->initWithDuration(d);
    a->m_dst = angle;
    return autoreleased(a);
}
void RotateTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_start = std::fmod(t->getRotation(), 360.0f);
    m_diff = m_dst - m_start;
    // The short way round.
    if (m_diff > 180) m_diff -= 360;
    if (m_diff < -180) m_diff += 360;
}
void RotateTo::update(float t) {
    if (m_target) m_target->setRotation(m_start + m_diff * t);
}
RotateBy* RotateBy::create(float d, float delta) {
    auto* a = new RotateBy();
    a->initWithDuration(d);
    a->m_delta = delta;
    return autoreleased(a);
}
void RotateBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_start = t->getRotation();
}
void RotateBy::update(float t) {
    if (m_target) m_target->setRotation(m_start + m_delta * t);
}

// --- fade and tint
FadeTo* FadeTo::create(float d, uint8_t opacity) {
    auto* a = new FadeTo();
    a->initWithDuration(d);
    a->m_to = opacity;
    return autoreleased(a);
}
void FadeTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_from = t->getOpacity();
}
void FadeTo::update(float t) {
    if (m_target) m_target->setOpacity(static_cast<uint8_t>(std::lround(m_from + (m_to - m_from) * t)));
}
FadeIn* FadeIn::create(float d) {
    auto* a = new FadeIn();
    a->initWithDuration(d);
    a->m_to = 255;
    return autoreleased(a);
}
FadeOut* FadeOut::create(float d) {
    auto* a = new FadeOut();
    a->initWithDuration(d);
    a->m_to = 0;
    return autoreleased(a);
}
TintTo* TintTo::create(float d, uint8_t r, uint8_t g, uint8_t b) {
    auto* a = new TintTo();
    a->initWithDuration(d);
    a->m_to = Color3B(r, g, b);
    return autoreleased(a);
}
void TintTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_from = t->getColor();
}
void TintTo::update(float t) {
    if (!m_target) return;
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    m_target->setColor(Color3B(mix(m_from.r, m_to.r), mix(m_from.g, m_to.g), mix(m_from.b, m_to.b)));
}
TintBy* TintBy::create(float d, int dr, int dg, int db) {
    auto* a = new TintBy();
    a->initWithDuration(d);
    a->m_dr = dr;
    a->m_dg = dg;
    a->m_db = db;
    return autoreleased(a);
}
void TintBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_from = t->getColor();
}
void TintBy::update(float t) {
    if (!m_target) return;
    auto add = [t](uint8_t a, int d) {
        long v = std::lround(a + d * t);
        return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    m_target->setColor(Color3B(add(m_from.r, m_dr), add(m_from.g, m_dg), add(m_from.b, m_db)));
}

DelayTime* DelayTime::create(float d) {
    auto* a = new DelayTime();
    a->initWithDuration(d);
    return autoreleased(a);
}

CallFunc* CallFunc::create(std::function<void()> fn) {
    auto* a = new CallFunc();
    a->m_fn = std::move(fn);
    return autoreleased(a);
}
void CallFunc::update(float) {
    if (m_fn) m_fn();
}

// --- composition
Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* a = new Sequence();
    float total = 0;
    for (auto* x : actions) {
        if (!x) continue;
        a->m_actions.emplace_back(x);
        total += x->getDuration();
    }
    a->initWithDuration(total);
    float acc = 0;
    for (auto& x : a->m_actions) {
        acc += x->getDuration();
        a->m_ends.push_back(total > 0 ? acc / total : 1.0f);
    }
    return autoreleased(a);
}
void Sequence::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_current = -1;
}
void Sequence::stop() {
    if (m_current >= 0 && m_current < static_cast<int>(m_actions.size())) m_actions[m_current]->stop();
    ActionInterval::stop();
}
void Sequence::update(float t) {
    int n = static_cast<int>(m_actions.size());
    if (n == 0) return;
    int target = 0;
    while (target < n - 1 && t >= m_ends[target]) ++target;
    if (m_current < 0) {
        m_current = 0;
        m_actions[0]->startWithTarget(m_target);
    }
    // Actions passed over in one step still finish (instant ones run) in order.
    while (m_current < target) {
        m_actions[m_current]->update(1.0f);
        m_actions[m_current]->stop();
        ++m_current;
        m_actions[m_current]->startWithTarget(m_target);
    }
    float begin = target == 0 ? 0 : m_ends[target - 1];
    float span = m_ends[target] - begin;
    m_actions[target]->update(span > 0 ? clamp01((t - begin) / span) : 1.0f);
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* a = new Spawn();
    float total = 0;
    for (auto* x : actions) {
        if (!x) continue;
        a->m_actions.emplace_back(x);
        total = std::max(total, x->getDuration());
    }
    a->initWithDuration(total);
    return autoreleased(a);
}
void Spawn::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    for (auto& x : m_actions) x->startWithTarget(t);
}
void Spawn::stop() {
    for (auto& x : m_actions) x->stop();
    ActionInterval::stop();
}
void Spawn::update(float t) {
    for (auto& x : m_actions) {
        float d = x->getDuration();
        float local = d > 0 ? clamp01(t * m_duration / d) : 1.0f;
        x->update(local);
    }
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
    auto* a = new Repeat();
    a->m_inner = action;
    a->m_times = times == 0 ? 1 : times;
    a->initWithDuration(action->getDuration() * a->m_times);
    return autoreleased(a);
}
void Repeat::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_total = 0;
    m_inner->startWithTarget(t);
}
void Repeat::stop() {
    m_inner->stop();
    ActionInterval::stop();
}
void Repeat::update(float t) {
    float pos = t * m_times;
    while (m_total < m_times && pos >= m_total + 1) {
        m_inner->update(1.0f);
        m_inner->stop();
        ++m_total;
        if (m_total < m_times) m_inner->startWithTarget(m_target);
    }
    if (m_total < m_times) m_inner->update(clamp01(pos - m_total));
}

RepeatForever* RepeatForever::create(ActionInterval* action) {
    auto* a = new RepeatForever();
    a->m_inner = action;
    return autoreleased(a);
}
void RepeatForever::startWithTarget(Node* t) {
    Action::startWithTarget(t);
    m_inner->startWithTarget(t);
}
void RepeatForever::stop() {
    m_inner->stop();
    Action::stop();
}
void RepeatForever::step(float dt) {
    m_inner->step(dt);
    if (m_inner->isDone()) {
        float over = m_inner->getElapsed() - m_inner->getDuration();
        m_inner->startWithTarget(m_target);
        m_inner->step(over);
    }
}

EaseAction* EaseAction::create(ActionInterval* inner, Kind kind, float rate) {
    auto* a = new EaseAction();
    a->m_inner = inner;
    a->m_kind = kind;
    a->m_rate = rate;
    a->initWithDuration(inner->getDuration());
    return autoreleased(a);
}
void EaseAction::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    m_inner->startWithTarget(t);
}
void EaseAction::stop() {
    m_inner->stop();
    ActionInterval::stop();
}
void EaseAction::update(float t) {
    float v = t;
    switch (m_kind) {
        case Kind::In: v = std::pow(t, m_rate); break;
        case Kind::Out: v = std::pow(t, 1.0f / m_rate); break;
        case Kind::InOut: {
            float u = t * 2;
            v = u < 1 ? 0.5f * std::pow(u, m_rate) : 1.0f - 0.5f * std::pow(2 - u, m_rate);
            break;
        }
        case Kind::SineIn: v = 1 - std::cos(t * kPi / 2); break;
        case Kind::SineOut: v = std::sin(t * kPi / 2); break;
        case Kind::SineInOut: v = -0.5f * (std::cos(kPi * t) - 1); break;
    }
    m_inner->update(v);
}

// --- manager
void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    auto e = std::make_shared<Entry>();
    e->target = target;
    e->action = action;
    m_entries.push_back(e);
    if (paused) pauseTarget(target);
    action->startWithTarget(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    for (auto& e : m_entries)
        if (e->target == target && !e->removed) {
            e->removed = true;
            e->action->stop();
        }
    m_paused.erase(std::remove(m_paused.begin(), m_paused.end(), target), m_paused.end());
}

void ActionManager::removeAction(Action* action) {
    for (auto& e : m_entries)
        if (e->action.get() == action && !e->removed) {
            e->removed = true;
            e->action->stop();
        }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    for (auto& e : m_entries)
        if (e->target == target && !e->removed && e->action->getTag() == tag) {
            e->removed = true;
            e->action->stop();
            return;
        }
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
    for (auto& e : m_entries)
        if (e->target == target && !e->removed && e->action->getTag() == tag) return e->action.get();
    return nullptr;
}

size_t ActionManager::numberOfRunningActionsInTarget(Node* target) const {
    size_t n = 0;
    for (auto& e : m_entries)
        if (e->target == target && !e->removed) ++n;
    return n;
}

void ActionManager::pauseTarget(Node* target) {
    if (std::find(m_paused.begin(), m_paused.end(), target) == m_paused.end()) m_paused.push_back(target);
}

void ActionManager::resumeTarget(Node* target) {
    m_paused.erase(std::remove(m_paused.begin(), m_paused.end(), target), m_paused.end());
}

void ActionManager::update(float dt) {
    auto entries = m_entries;
    for (auto& e : entries) {
        if (e->removed) continue;
        if (std::find(m_paused.begin(), m_paused.end(), e->target) != m_paused.end()) continue;
        RefPtr<Action> keep = e->action;  // the step may remove it
        keep->step(dt);
        if (!e->removed && keep->isDone()) {
            e->removed = true;
            keep->stop();
        }
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](auto& e) { return e->removed; }),
                    m_entries.end());
}

}  // namespace kengine
