// Fuzz targets whose reader builds Box2D bodies step the world they built.
#pragma once

#include <box2d/box2d.h>

namespace fuzzsupport {

// Steps a world the way the race does: geometry Box2D refuses in a step (time of impact, edge
// collisions) shows there, not at creation.
inline void stepWorld(b2World& world, int steps) {
    for (int i = 0; i < steps; ++i) world.Step(1.0f / 60.0f, 10, 10);
}

}  // namespace fuzzsupport
