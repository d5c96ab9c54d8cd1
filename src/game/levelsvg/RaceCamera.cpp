/*
 * Eases the zoom towards a wanted scale and places the layer so that the followed point stays in
 * view, with both steps sharing m_fCameraScale.
 */
#include "game/levelsvg/RaceCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Director.h"
#include "engine/scene/Node.h"

using namespace kengine;

float RaceCamera::stepCameraScale(float current, float wanted, float dt) {
    if (!(wanted > 0) || !std::isfinite(wanted) || !std::isfinite(dt)) return current;
    float step = 0.15f * dt;
    // Landing on the target avoids overshoot: from 1.0 to 1.3 at 0.1 s a step adds 0.015.
    if (std::fabs(wanted - current) < step) return wanted;
    return wanted > current ? current + step : current - step;
}

Vec2 RaceCamera::cameraLayerPosition(const Vec2& follow, const Size& visible, const Vec2& origin,
                                     float scale) {
    float a = 0.25f * visible.width, b = 0.5f * visible.height;
    // Holds the view at the level's left and bottom edges: at 800 x 480, points left of 200 or
    // below 240 no longer scroll it.
    Vec2 c(std::max(follow.x, a), std::max(follow.y, b));
    return (Vec2(a - std::trunc(c.x), b - std::trunc(c.y)) + origin) * scale;
}

void RaceCamera::zoomTowards(Node* layer, float wanted, float dt) {
    m_fCameraScale = stepCameraScale(m_fCameraScale, wanted, dt);
    if (layer) layer->setScale(m_fCameraScale);
}

void RaceCamera::follow(Node* layer, const Vec2& point) const {
    if (!layer) return;
    Director* d = Director::getInstance();
    layer->setPosition(
        cameraLayerPosition(point, d->getVisibleSize(), d->getVisibleOrigin(), m_fCameraScale));
}
