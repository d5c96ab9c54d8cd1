#include "game/bodynode/RayCastCliffCallback.h"

#include "game/bodynode/BodyNode.h"

float RayCastCliffCallback::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                          float fraction) {
    BodyNode* node = BodyNode::fromBody(fixture->GetBody());
    if (!node || node->getBodyNodeType() != kBodyNodeTypeCliffSensor) return -1;
    m_bHit = true;
    m_hitPoint = point;
    m_hitNormal = normal;
    m_nHitType = kBodyNodeTypeCliffSensor;
    return fraction;
}
