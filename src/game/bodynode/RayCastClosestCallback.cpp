#include "game/bodynode/RayCastClosestCallback.h"

#include "game/bodynode/BodyNode.h"

float RayCastClosestCallback::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                            float fraction) {
    BodyNode* node = BodyNode::fromBody(fixture->GetBody());
    if (!node) return -1;
    const int type = node->getBodyNodeType();
    if (!BodyNode::isGroundType(type)) return -1;
    m_bHit = true;
    m_hitPoint = point;
    m_hitNormal = normal;
    m_nHitType = type;
    // Clipping the ray to this hit keeps only closer ones from here on.
    return fraction;
}
