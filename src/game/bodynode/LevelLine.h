// LevelLine: the straight line a level draws for a bridge, a drawbridge, a tree or an icicle — the first
// fixture of the level body, which must be an edge. Its two ends are read in world metres (body
// position plus the edge's vertices).
#pragma once

#include <box2d/box2d.h>

class LevelLine {
public:
    // False (logged with who) when the body has no fixture or its first fixture is not an edge.
    static bool read(b2Body* body, const char* who, b2Vec2* a, b2Vec2* b);
};
