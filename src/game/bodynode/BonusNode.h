// BonusNode: the common base of the two pickups (CoinNode, GasNode). It turns the body the terrain made
// into a static sensor whose shape depends on the kind: a tall thin box for a fuel can, so the car takes
// it at any height over the ground, and a circle for a coin. Never created by itself.
#pragma once

#include "game/bodynode/BodyNode.h"

class BonusNode : public BodyNode {
public:
    // Replaces the body's fixtures by the pickup's sensor and makes it static; false only when the base
    // initialisation fails.
    bool initWithBody(b2Body* body, RaceWorld* game) override;
    // Removes the node (with clean-up) when remove is true, otherwise only hides it.
    void startDisappear(bool remove) override;

    void setValue(int value) { m_nValue = value; }
    int getValue() const { return m_nValue; }
    bool isTouched() const { return m_bTouched; }

    // Sensor sizes, metres.
    static constexpr float kCoinRadius = 1.05f;
    static constexpr float kGasHalfWidth = 0.6f;
    static constexpr float kGasHalfHeight = 4.0f;

protected:
    // The steps both pickups share. The picture goes to the body's position in the world layer (z 100)
    // and the pickup into the scene's bonus list.
    void placePicture(kengine::Node* picture);
    // The car touches a pickup on every update while the contact lasts: true only the first time, when
    // the sensor is also switched off.
    bool takeFirstTouch();
    // Runs the picture's "TOUCHED" timeline when it has one.
    static void playTouched(kengine::Node* picture);
    void queueBodyRemoval();
    // The destructor's clean-up: the picture leaves the world layer, and the body is destroyed while the
    // scene's world lives (the scene unbinds every node before deleting its world).
    void releasePictureAndBody(kengine::Node* picture);

    int m_nValue = 0;
    bool m_bTouched = false;
};
