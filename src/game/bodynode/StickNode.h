// StickNode: the body node (type 0) on the car part named "stick", whose contact with the ground or a
// plank bridge ends the run. It keeps its contacts, lets the coins and drawbridges it touches react as
// if the car touched them, asks the race scene for the car's death once, and when the scene has entered
// its ending state makes the car's welds go limp and breaks a second set of joints, so the car falls
// apart. The hero car creates it, gives it its joints and calls update(1/60) in each of its own physics
// sub-steps; after a revive the car calls reviveJoint().
#pragma once

#include <vector>

#include "game/bodynode/BodyNode.h"
#include "game/bodynode/CarContact.h"

class b2Joint;
class b2dJsonCar;

class StickNode : public BodyNode {
public:
    static StickNode* create();

    // Base set-up, then begin and end contacts, not touchable.
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void beginContact(b2Contact* contact) override;
    void endContact(b2Contact* contact) override;
    void touchedByHero() override {}
    void update(float dt) override;
    // Alive again: the next ground contact is a new death.
    void reviveJoint();

    // The joint named "stickJoint1" (softened to 2 Hz when the car falls apart; a weld, or nothing
    // happens). Not owned.
    void setStickJoint(b2Joint* joint) { m_pStickJoint = joint; }
    // Welds among these go limp (2 Hz) when the car falls apart.
    void setSoftenJoints(const std::vector<b2Joint*>& joints) { m_vecSoftenJoints = joints; }
    // Destroyed when the car falls apart, if there are at least two.
    void setBreakJoints(const std::vector<b2Joint*>& joints) { m_vecBreakJoints = joints; }
    // The loader that made the joints: softening keeps each weld's damping ratio and destroying goes
    // through it, so none of its tables keeps a destroyed joint. Not owned; null uses the world directly.
    void setCarLoader(b2dJsonCar* loader) { m_pCarLoader = loader; }

    // The frequency the welds get when the car falls apart.
    static constexpr float kSoftFrequencyHz = 2.0f;

    CarContactTable m_contacts;
    b2Joint* m_pStickJoint = nullptr;
    std::vector<b2Joint*> m_vecSoftenJoints;
    std::vector<b2Joint*> m_vecBreakJoints;
    bool m_bHitGround = false;
    bool m_bDead = false;
    bool m_bSoftenPending = false;

private:
    void fallApart();

    b2dJsonCar* m_pCarLoader = nullptr;
};
