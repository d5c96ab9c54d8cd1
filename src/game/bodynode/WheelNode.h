// WheelNode: the body node (type 8) on each wheel body of the hero car. It keeps the wheel's contacts,
// tells the car after each physics sub-step whether the wheel touches anything ground-like (terrain,
// bridges, trees, stones, drawbridges), hands every object it touches its touchedByHero(), and gives the
// wheel's radius. The car creates one per wheel and calls update(1/60) from its own sub-step loop; the
// node does not schedule itself.
#pragma once

#include "game/bodynode/BodyNode.h"
#include "game/bodynode/CarContact.h"

class WheelNode : public BodyNode {
public:
    static WheelNode* create();

    int getBodyNodeType() override { return kBodyNodeTypeWheel; }
    // Base set-up, then begin and end contacts, not touchable, in the air.
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void beginContact(b2Contact* contact) override;
    void endContact(b2Contact* contact) override;
    // While the race runs: the in-air flag from this sub-step's contacts, and touchedByHero() for every
    // object touched. In other states the flag keeps its value.
    void update(float dt) override;
    // Metres: the radius of the body's first fixture if it is a circle; otherwise reported, and 0.
    float getWheelRadius();

    // Whether the type counts as ground for a wheel (and for the car's body-free test).
    static bool isGroundLike(int type);

    CarContactTable m_contacts;
    bool m_bInAir = true;
};
