// RaceCamera: the race's camera. It moves and scales the game layer so that the followed point (the car,
// or a watched ghost) stays at (0.25 w, 0.5 h) of the screen, and eases the zoom towards the one the car
// wants at 0.15 per second.
//
//   camera.zoomTowards(gameLayer, car->getSceneScale(), dt);
//   camera.follow(gameLayer, car->getPosition());
#pragma once

#include "engine/base/Types.h"

namespace kengine {
class Node;
}

class RaceCamera {
public:
    // The zoom after one frame towards wanted, at most 0.15 per second; a wanted zoom that is not a
    // positive number (a car whose speed is NaN) leaves it where it is.
    static float stepCameraScale(float current, float wanted, float dt);
    // The game layer's position that keeps follow (layer pixels) at (0.25 w, 0.5 h) of the visible
    // rectangle (origin, visible) at zoom scale; the camera never shows left of or below the level.
    static kengine::Vec2 cameraLayerPosition(const kengine::Vec2& follow, const kengine::Size& visible,
                                             const kengine::Vec2& origin, float scale);

    // One frame's zoom step, applied to layer.
    void zoomTowards(kengine::Node* layer, float wanted, float dt);
    // Places layer for the current zoom and the director's visible rectangle.
    void follow(kengine::Node* layer, const kengine::Vec2& point) const;
    // The current zoom, 1.0 at the start.
    float getScale() const { return m_fCameraScale; }

private:
    float m_fCameraScale = 1.0f;
};
