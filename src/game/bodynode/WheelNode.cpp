#include "game/bodynode/WheelNode.h"

#include <box2d/box2d.h>

#include "engine/base/Log.h"
#include "game/bodynode/RaceWorld.h"

WheelNode* WheelNode::create() { return kengine::createAutoreleased<WheelNode>(); }

bool WheelNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportBeginContact | kReportEndContact);
    setPreferredParent(2);
    setTouchable(false);
    m_bInAir = true;
    return true;
}

bool WheelNode::isGroundLike(int type) {
    return (type >= kBodyNodeTypeTerrain && type <= kBodyNodeTypeStone) || type == kBodyNodeTypeDrawBridge;
}

void WheelNode::beginContact(b2Contact* contact) {
    m_contacts.add(contact, m_pBody, "Hero: Box2d bug.(WheelNode::beginContact)",
                   "LevelSVG: Can't find an empty place in the contacts");
}

void WheelNode::endContact(b2Contact* contact) { m_contacts.remove(contact, m_pBody); }

void WheelNode::update(float) {
    if (!m_pGame || m_pGame->getGameState() != kGameStateRacing) return;
    m_bInAir = true;
    BodyNode* touched[CarContactTable::kSlots];
    int n = m_contacts.touchedNodes(touched, CarContactTable::kSlots);
    for (int i = 0; i < n; ++i) {
        if (isGroundLike(touched[i]->getBodyNodeType())) m_bInAir = false;
        touched[i]->touchedByHero();
    }
}

float WheelNode::getWheelRadius() {
    b2Fixture* f = m_pBody ? m_pBody->GetFixtureList() : nullptr;
    if (f && f->GetType() == b2Shape::e_circle) return f->GetShape()->m_radius;
    KASSERT(false, "wheelNode's shape should be circle");
    return 0;
}
