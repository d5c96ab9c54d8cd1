#include "game/bodynode/BodyNode.h"

#include <box2d/box2d.h>

#include "engine/render/Texture2D.h"

using namespace kengine;

BodyNode* BodyNode::create() { return createAutoreleased<BodyNode>(); }

BodyNode::~BodyNode() {
    // A node that goes while its body lives must not leave the body pointing at freed memory. The scene
    // clears every node's body before it deletes the world, so m_pBody is never stale here.
    if (m_pBody && m_pBody->GetUserData().pointer == reinterpret_cast<uintptr_t>(this))
        m_pBody->GetUserData().pointer = 0;
}

bool BodyNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!Sprite::init()) return false;
    m_nReportContacts = 0;
    m_pBody = body;
    m_bTouchable = false;
    if (body) body->GetUserData().pointer = reinterpret_cast<uintptr_t>(this);
    m_pGame = game;
    m_nPreferredParent = 3;
    m_nProperties = kBodyNodePropertySyncPose;
    return true;
}

void BodyNode::setParameters(const BodyNodeParams&) {}
void BodyNode::startDisappear(bool) {}
void BodyNode::touchedByHero() {}
void BodyNode::setActive(bool) {}
void BodyNode::removeBodyNode() {}
void BodyNode::reset() {}

void BodyNode::becomeStaticSensor(b2Body* body, const b2Shape& shape, bool levelAngle) {
    setReportContacts(0);
    setPreferredParent(2);
    setTouchable(false);
    if (!body) return;
    destroyAllFixturesFromBody(body);
    b2FixtureDef def;
    def.shape = &shape;
    def.friction = 0.2f;
    def.restitution = 0;
    def.density = 0;
    def.isSensor = true;
    def.filter.categoryBits = kFilterCategoryDefault;
    def.filter.maskBits = kFilterMaskAll;
    def.filter.groupIndex = kFilterGroupDefault;
    body->CreateFixture(&def);
    if (levelAngle) body->SetTransform(body->GetPosition(), 0);
    body->SetType(b2_staticBody);
}

void BodyNode::destroyAllFixturesFromBody(b2Body* body) {
    if (!body) return;
    b2Fixture* f = body->GetFixtureList();
    while (f) {
        b2Fixture* next = f->GetNext();
        body->DestroyFixture(f);
        f = next;
    }
}
