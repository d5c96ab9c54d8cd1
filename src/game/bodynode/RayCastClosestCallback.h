// RayCastClosestCallback: a Box2D ray cast that keeps the closest hit on the ground — a terrain or one
// of the two plank bridges. Every other fixture (coins, cans, trees, the car, plain level shapes without
// a body node) is passed through, so coins and the finish line find the ground under whatever lies on it.
#pragma once

#include <box2d/box2d.h>

class RayCastClosestCallback : public b2RayCastCallback {
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override;

    bool m_bHit = false;
    b2Vec2 m_hitPoint{0, 0};  // world metres
    b2Vec2 m_hitNormal{0, 0};
    int m_nHitType = -1;  // body-node type of what was hit
};
