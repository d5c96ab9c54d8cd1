// RayCastCliffCallback: a Box2D ray cast that sees only cliff sensors (body-node type 12). The terrain
// uses it to end a row of coins at a cliff and to move a fuel can off a cliff's edge.
#pragma once

#include <box2d/box2d.h>

class RayCastCliffCallback : public b2RayCastCallback {
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override;

    bool m_bHit = false;
    b2Vec2 m_hitPoint{0, 0};  // world metres
    b2Vec2 m_hitNormal{0, 0};
    int m_nHitType = -1;
};
