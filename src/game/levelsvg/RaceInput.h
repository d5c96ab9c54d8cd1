// RaceInput: the race's controls as state. It keeps the pedals held (oldest first, each once) and the
// one in effect, tells which pedal a touch position or a key stands for, and drags a touchable body
// with a mouse joint anchored on a static body at the world's origin. What a press means for the race
// (the first starts it, a tap while watching skips) and the pedal pictures are the scene's.
//
//   if (input.press(kOperateAccelerate)) car->playAnimation(kOperateAccelerate);
//   car->playAnimation(input.release(kOperateAccelerate));   // the brake, if still held, takes over
#pragma once

#include <vector>

#include "engine/input/KeyboardDispatcher.h"
#include "game/levelsvg/GameNodeTypes.h"

class b2Body;
class b2Joint;
class b2MouseJoint;
class b2World;
struct b2Vec2;

class RaceInput {
public:
    // Brake left of 0.35 w, accelerator right of 0.65 w, none between (x and w in pixels).
    static OperateState pedalForX(float x, float visibleWidth);
    // The pedal a key stands for: Right, Up, D and the right trigger accelerate; Left, Down, A and the
    // left trigger brake; any other key is none.
    static OperateState pedalForKey(kengine::KeyCode code);
    // The pedals whose keys are held now, brake first: with both held the accelerator ends in effect,
    // as when it was pressed last.
    static std::vector<OperateState> heldPedalKeys(const kengine::KeyboardDispatcher& keys);

    // The pedal takes effect; true when it was not held yet (the car and the HUD are to show it).
    // kOperateNone changes nothing.
    bool press(OperateState pedal);
    // The pedal is let go and the last one still held takes effect (none without one); returns it.
    OperateState release(OperateState pedal);
    // Every pedal let go.
    void releaseAll();
    OperateState getOperateState() const { return m_eOperateState; }
    // Held pedals, oldest first.
    const std::vector<OperateState>& getHeldPedals() const { return m_vecOperateStates; }

    // A new world: the drag's anchor is made in it and no drag runs.
    void attachWorld(b2World* world);
    // The world is going: its joint and anchor are forgotten, not destroyed.
    void detachWorld();
    // Starts a drag of the touchable body under point (metres), with the spring of a 5 Hz,
    // 0.7 damping-ratio drag on its mass; true when one began (none runs already, one is under it).
    bool beginDrag(const b2Vec2& point);
    void moveDrag(const b2Vec2& point);
    // Ends the drag; true when one ran.
    bool endDrag();
    // The world destroyed joint with its body: a drag on it is over.
    void jointDestroyed(const b2Joint* joint);
    b2MouseJoint* getMouseJoint() const { return m_pMouseJoint; }
    b2Body* getGroundBody() const { return m_pGroundBody; }

private:
    OperateState m_eOperateState = kOperateNone;
    std::vector<OperateState> m_vecOperateStates;
    b2World* m_pWorld = nullptr;  // not owned
    b2MouseJoint* m_pMouseJoint = nullptr;
    b2Body* m_pGroundBody = nullptr;
};
