// Actions change a node over time: interval actions run for a duration with a normalised time t in
// [0, 1]; instant actions run once. The ActionManager steps every running action once per frame.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace kengine {

class Node;

class Action : public Ref {
public:
    virtual void startWithTarget(Node* target) { m_target = target; }
    virtual void stop() { m_target = nullptr; }
    virtual bool isDone() const { return true; }
    // dt seconds since the last step.
    virtual void step(float dt) = 0;
    // t in [0, 1].
    virtual void update(float t) { (void)t; }
    Node* getTarget() const { return m_target; }
    int getTag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

protected:
    Node* m_target = nullptr;  // not owned
    int m_tag = -1;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return m_duration; }
    void setDuration(float d) { m_duration = d; }

protected:
    float m_duration = 0;
};

class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float d);
    void startWithTarget(Node* target) override;
    bool isDone() const override { return m_elapsed >= m_duration; }
    void step(float dt) override;
    float getElapsed() const { return m_elapsed; }

protected:
    float m_elapsed = 0;
};

class ActionInstant : public FiniteTimeAction {
public:
    bool isDone() const override { return m_done; }
    void startWithTarget(Node* target) override { FiniteTimeAction::startWithTarget(target); m_done = false; }
    void step(float) override { update(1); m_done = true; }

protected:
    bool m_done = false;
};

class MoveTo : public ActionInterval {
public:
    static MoveTo* create(float d, const Vec2& to);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    Vec2 m_start, m_end, m_delta;
};

class MoveBy : public MoveTo {
public:
    static MoveBy* create(float d, const Vec2& delta);
    void startWithTarget(Node* t) override;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float d, float s) { return create(d, s, s); }
    static ScaleTo* create(float d, float sx, float sy);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    float m_endX = 1, m_endY = 1, m_startX = 1, m_startY = 1, m_deltaX = 0, m_deltaY = 0;
};

class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float d, float s) { return create(d, s, s); }
    static ScaleBy* create(float d, float sx, float sy);
    void startWithTarget(Node* t) override;
};

class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float d, float angle);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    float m_dst = 0, m_start = 0, m_diff = 0;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float d, float delta);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    float m_delta = 0, m_start = 0;
};

class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float d, uint8_t opacity);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    uint8_t m_to = 255, m_from = 255;
};

class FadeIn : public FadeTo {
public:
    static FadeIn* create(float d);
};

class FadeOut : public FadeTo {
public:
    static FadeOut* create(float d);
};

class TintTo : public ActionInterval {
public:
    static TintTo* create(float d, uint8_t r, uint8_t g, uint8_t b);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    Color3B m_to, m_from;
};

class TintBy : public ActionInterval {
public:
    static TintBy* create(float d, int dr, int dg, int db);
    void startWithTarget(Node* t) override;
    void update(float t) override;
protected:
    int m_dr = 0, m_dg = 0, m_db = 0;
    Color3B m_from;
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float d);
};

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> fn);
    void update(float t) override;
private:
    std::function<void()> m_fn;
};

class Sequence : public ActionInterval {
public:
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    static Sequence* create(FiniteTimeAction* a, FiniteTimeAction* b) { return create({a, b}); }
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
private:
    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    std::vector<float> m_ends;  // normalised end time of each action
    int m_current = -1;
};

class Spawn : public ActionInterval {
public:
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
private:
    std::vector<RefPtr<FiniteTimeAction>> m_actions;
};

class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned times);
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
    bool isDone() const override { return m_total >= m_times; }
private:
    RefPtr<FiniteTimeAction> m_inner;
    unsigned m_times = 1, m_total = 0;
};

class RepeatForever : public Action {
public:
    static RepeatForever* create(ActionInterval* action);
    void startWithTarget(Node* t) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override { return false; }
private:
    RefPtr<ActionInterval> m_inner;
};

// Rate-shaped easing of an inner interval action.
class EaseAction : public ActionInterval {
public:
    enum class Kind { In, Out, InOut, SineIn, SineOut, SineInOut };
    static EaseAction* create(ActionInterval* inner, Kind kind, float rate = 2.0f);
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
private:
    RefPtr<ActionInterval> m_inner;
    Kind m_kind = Kind::In;
    float m_rate = 2;
};
inline EaseAction* EaseIn(ActionInterval* a, float rate) { return EaseAction::create(a, EaseAction::Kind::In, rate); }
inline EaseAction* EaseOut(ActionInterval* a, float rate) { return EaseAction::create(a, EaseAction::Kind::Out, rate); }
inline EaseAction* EaseInOut(ActionInterval* a, float rate) {
    return EaseAction::create(a, EaseAction::Kind::InOut, rate);
}

// Runs every node's actions once per frame (scheduled with the system priority, before every update).
class ActionManager {
public:
    void addAction(Action* action, Node* target, bool paused);
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    Action* getActionByTag(int tag, Node* target) const;
    size_t numberOfRunningActionsInTarget(Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    void update(float dt);

private:
    struct Entry {
        Node* target;
        RefPtr<Action> action;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::vector<Node*> m_paused;
};

}  // namespace kengine
