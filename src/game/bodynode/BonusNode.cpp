#include "game/bodynode/BonusNode.h"

#include <box2d/box2d.h>

bool BonusNode::initWithBody(b2Body* body, GameNode* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(0);
    setPreferredParent(2);
    setTouchable(false);
    if (!body) return true;
    destroyAllFixturesFromBody(body);

    b2PolygonShape box;
    b2CircleShape circle;
    b2FixtureDef def;
    def.friction = 0.2f;
    def.restitution = 0;
    def.density = 0;
    def.isSensor = true;
    def.filter.categoryBits = kFilterCategoryDefault;
    def.filter.maskBits = kFilterMaskAll;
    def.filter.groupIndex = kFilterGroupDefault;
    if (getBodyNodeType() == kBodyNodeTypeGas) {
        box.SetAsBox(kGasHalfWidth, kGasHalfHeight);
        def.shape = &box;
    } else {
        circle.m_radius = kCoinRadius;
        circle.m_p.SetZero();
        def.shape = &circle;
    }
    body->CreateFixture(&def);
    body->SetType(b2_staticBody);
    return true;
}

void BonusNode::startDisappear(bool remove) {
    if (remove)
        removeFromParentAndCleanup(true);
    else
        setVisible(false);
}
