// CliffSensorNode: a sensor box (10 m × 4 m, type 12) where the ground drops away (level object
// "cliff"). Driving into it while racing is reported to the race scene, whose rules decide what a fall
// off a cliff means. Coins and fuel cans see it through RayCastCliffCallback and keep clear of it.
#pragma once

#include "game/bodynode/BodyNode.h"

class CliffSensorNode : public BodyNode {
public:
    static CliffSensorNode* create();

    bool initWithBody(b2Body* body, RaceWorld* game) override;
    void touchedByHero() override;
    int getBodyNodeType() override { return kBodyNodeTypeCliffSensor; }

    static constexpr float kHalfWidth = 5.0f, kHalfHeight = 2.0f;  // metres
};
