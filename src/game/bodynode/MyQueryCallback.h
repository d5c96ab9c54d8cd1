// The drag test's world query: the first fixture of a dynamic body whose shape contains the point
// (metres). Static and kinematic bodies under the finger are passed over.
#pragma once

#include <box2d/box2d.h>

class MyQueryCallback : public b2QueryCallback {
public:
    explicit MyQueryCallback(const b2Vec2& point) : m_point(point) {}
    bool ReportFixture(b2Fixture* fixture) override;

    b2Vec2 m_point;
    b2Fixture* m_fixture = nullptr;  // the result, null until found
};
