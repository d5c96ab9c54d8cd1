#include "game/debug/PhysicsDebugNode.h"

#include <box2d/box2d.h>

#include "engine/scene/DrawNode.h"

using namespace kengine;

PhysicsDebugNode* PhysicsDebugNode::create(b2World* world) {
    auto* n = new PhysicsDebugNode();
    if (n->init(world)) return static_cast<PhysicsDebugNode*>(n->autorelease());
    n->release();
    return nullptr;
}

bool PhysicsDebugNode::init(b2World* world) {
    if (!Node::init()) return false;
    m_pWorld = world;
    m_pDrawNode = DrawNode::create();
    addChild(m_pDrawNode);
    m_drawer.SetFlags(b2Draw::e_shapeBit | b2Draw::e_jointBit);
    m_drawer.setTarget(m_pDrawNode);
    setVisible(false);
    return true;
}

PhysicsDebugNode::~PhysicsDebugNode() { m_drawer.setTarget(nullptr); }

void PhysicsDebugNode::setEnabled(bool on) {
    m_bEnabled = on;
    setVisible(on);
    if (!on && m_pDrawNode) m_pDrawNode->clear();
}

void PhysicsDebugNode::refresh() {
    m_pDrawNode->clear();
    if (!m_pWorld) return;
    // Attached only for this call, so the world never keeps a pointer to a drawer that may be gone.
    m_pWorld->SetDebugDraw(&m_drawer);
    m_pWorld->DebugDraw();
    m_pWorld->SetDebugDraw(nullptr);
}

void PhysicsDebugNode::visit(Renderer& renderer, const AffineTransform& parentToWorld) {
    if (!m_bEnabled) return;
    refresh();
    Node::visit(renderer, parentToWorld);
}
