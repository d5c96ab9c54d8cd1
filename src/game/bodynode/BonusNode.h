// BonusNode: the common base of the two pickups (CoinNode, GasNode). It turns the body the terrain made
// into a static sensor whose shape depends on the kind: a tall thin box for a fuel can, so the car takes
// it at any height over the ground, and a circle for a coin. Never created by itself.
#pragma once

#include "game/bodynode/BodyNode.h"

class BonusNode : public BodyNode {
public:
    // Replaces the body's fixtures by the pickup's sensor and makes it static; false only when the base
    // initialisation fails.
    bool initWithBody(b2Body* body, GameNode* game) override;
    // Removes the node (with clean-up) when remove is true, otherwise only hides it.
    void startDisappear(bool remove) override;

    // Sensor sizes, metres.
    static constexpr float kCoinRadius = 1.05f;
    static constexpr float kGasHalfWidth = 0.6f;
    static constexpr float kGasHalfHeight = 4.0f;
};
