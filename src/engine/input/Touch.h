// One finger (or the mouse). Locations are in design units: "GL" locations have y up (the node space of
// a full-screen layer), "view" locations have y down.
#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace kengine {

class Touch : public Ref {
public:
    static Touch* create(int id, const Vec2& viewLocation, float designHeight);

    int getID() const { return m_id; }
    Vec2 getLocation() const { return toGL(m_point); }
    Vec2 getPreviousLocation() const { return toGL(m_prevPoint); }
    Vec2 getStartLocation() const { return toGL(m_startPoint); }
    Vec2 getLocationInView() const { return m_point; }
    Vec2 getPreviousLocationInView() const { return m_prevPoint; }
    Vec2 getStartLocationInView() const { return m_startPoint; }
    Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }

    // Called by the input translation as the finger moves.
    void setTouchInfo(const Vec2& viewLocation);
    bool init() { return true; }

private:
    Vec2 toGL(const Vec2& v) const { return {v.x, m_designHeight - v.y}; }
    int m_id = 0;
    Vec2 m_point, m_prevPoint, m_startPoint;
    float m_designHeight = 0;
};

}  // namespace kengine
