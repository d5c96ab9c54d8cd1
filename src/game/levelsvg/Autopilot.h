// Autopilot: a simple built-in driver for demos, tests and benchmarks. It lives in the race scene as a
// node updated before the scene each frame and works the same pedals a player would (GameNode's
// pressPedal / releasePedal): it lets the car settle, starts the race with the accelerator, holds it,
// eases off when the nose climbs towards a backward flip, brakes to pull the nose down in the air or
// when a flip is close, backs off when the car is stuck, and keeps going until the run is over. It
// reads only simulated state, so with a fixed frame time a run is the same every time. When it ends
// the program at the end of the run, it also logs a progress line per second of race time and a
// closing line.
#pragma once

#include "engine/scene/Node.h"
#include "game/levelsvg/GameNodeTypes.h"

class GameNode;

class Autopilot : public kengine::Node {
public:
    // A driver for game, added to it as a child. quitWhenOver: end the program once the run is over.
    static Autopilot* create(GameNode* game, bool quitWhenOver);
    // The program's choice (the desktop --autopilot option): every race scene built gets a driver.
    static bool s_bEnabled;
    static bool s_bQuitWhenOver;
    // Adds a driver to a new race scene when enabled; returns it or null.
    static Autopilot* attachIfEnabled(GameNode* game);

    // What the driver sees of the car in one frame.
    struct View {
        float angle = 0;            // rad, counter-clockwise, in (-pi, pi]
        float angularVelocity = 0;  // rad/s
        float speedX = 0;           // m/s
        bool inAir = false;         // every wheel off the ground
        bool pedalling = false;     // the accelerator was held last frame
    };
    // The pedal for a frame (the rule, without the stuck check).
    static OperateState choosePedal(const View& v);

    void update(float dt) override;
    void onEnter() override;

    // Seconds the car is left to settle before the race starts.
    static constexpr float kSettleTime = 1.0f;

private:
    void setPedal(OperateState pedal);
    // One progress line (or the closing one) in the log.
    void report(bool final) const;

    GameNode* m_pGame = nullptr;  // the parent; not owned
    bool m_bQuitWhenOver = false;
    float m_fTime = 0;
    float m_fStuckTime = 0;
    float m_fBackOffTime = 0;
    float m_fOverTime = 0;
    OperateState m_eHeld = kOperateNone;
    int m_nReportedSecond = -1;
};
