#include "game/bodynode/MyQueryCallback.h"

bool MyQueryCallback::ReportFixture(b2Fixture* fixture) {
    b2Body* body = fixture->GetBody();
    if (body->GetType() == b2_dynamicBody && fixture->TestPoint(m_point)) {
        m_fixture = fixture;
        return false;  // found: stop the query
    }
    return true;
}
