#include "game/bodynode/CliffSensorNode.h"

#include <box2d/box2d.h>

#include "game/levelsvg/GameNode.h"

CliffSensorNode* CliffSensorNode::create() {
    auto* node = new CliffSensorNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool CliffSensorNode::initWithBody(b2Body* body, GameNode* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(0);
    setPreferredParent(2);
    setTouchable(false);
    if (!body) return true;
    destroyAllFixturesFromBody(body);
    b2PolygonShape box;
    box.SetAsBox(kHalfWidth, kHalfHeight);
    b2FixtureDef def;
    def.shape = &box;
    def.friction = 0.2f;
    def.restitution = 0;
    def.density = 0;
    def.isSensor = true;
    def.filter.categoryBits = kFilterCategoryDefault;
    def.filter.maskBits = kFilterMaskAll;
    def.filter.groupIndex = kFilterGroupDefault;
    body->CreateFixture(&def);
    body->SetTransform(body->GetPosition(), 0);
    body->SetType(b2_staticBody);
    return true;
}

void CliffSensorNode::touchedByHero() {
    if (!m_pBody) return;
    // Off and on again: the contact drops and reports anew while the car still overlaps the sensor.
    m_pBody->SetEnabled(false);
    if (m_pGame && m_pGame->m_eGameState == kGameStateRacing) m_pGame->CliffSensorNodeTouchedByHero();
    m_pBody->SetEnabled(true);
}
