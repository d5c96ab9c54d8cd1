#include "game/bodynode/LevelLine.h"

#include "engine/base/Log.h"

bool LevelLine::read(b2Body* body, const char* who, b2Vec2* a, b2Vec2* b) {
    if (!body) return false;
    // The head of the body's fixture list; a level line is a path of one segment.
    b2Fixture* first = body->GetFixtureList();
    if (!first || first->GetType() != b2Shape::e_edge) {
        kengine::log("%s: the level object's first shape is not a line; it is left as drawn", who);
        return false;
    }
    const auto* edge = static_cast<const b2EdgeShape*>(first->GetShape());
    const b2Vec2 p = body->GetPosition();
    *a = p + edge->m_vertex1;
    *b = p + edge->m_vertex2;
    return true;
}
