#include "game/levelsvg/RaceInput.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <initializer_list>

#include "game/bodynode/BodyNode.h"
#include "game/bodynode/MyQueryCallback.h"

using kengine::KeyCode;

OperateState RaceInput::pedalForX(float x, float w) {
    if (x > 0.65f * w) return kOperateAccelerate;
    if (x < 0.35f * w) return kOperateBrake;
    return kOperateNone;
}

OperateState RaceInput::pedalForKey(KeyCode code) {
    switch (code) {
        case KeyCode::Right:
        case KeyCode::Up:
        case KeyCode::D:
        case KeyCode::PadTriggerRight:
            return kOperateAccelerate;
        case KeyCode::Left:
        case KeyCode::Down:
        case KeyCode::A:
        case KeyCode::PadTriggerLeft:
            return kOperateBrake;
        default:
            return kOperateNone;
    }
}

std::vector<OperateState> RaceInput::heldPedalKeys(const kengine::KeyboardDispatcher& keys) {
    auto held = [&keys](std::initializer_list<KeyCode> codes) {
        for (KeyCode c : codes)
            if (keys.isPressed(c)) return true;
        return false;
    };
    std::vector<OperateState> pedals;
    if (held({KeyCode::Left, KeyCode::Down, KeyCode::A, KeyCode::PadTriggerLeft}))
        pedals.push_back(kOperateBrake);
    if (held({KeyCode::Right, KeyCode::Up, KeyCode::D, KeyCode::PadTriggerRight}))
        pedals.push_back(kOperateAccelerate);
    return pedals;
}

bool RaceInput::press(OperateState pedal) {
    if (pedal == kOperateNone) return false;
    m_eOperateState = pedal;
    if (std::find(m_vecOperateStates.begin(), m_vecOperateStates.end(), pedal) != m_vecOperateStates.end())
        return false;
    m_vecOperateStates.push_back(pedal);
    return true;
}

OperateState RaceInput::release(OperateState pedal) {
    auto it = std::find(m_vecOperateStates.begin(), m_vecOperateStates.end(), pedal);
    if (it != m_vecOperateStates.end()) m_vecOperateStates.erase(it);
    m_eOperateState = m_vecOperateStates.empty() ? kOperateNone : m_vecOperateStates.back();
    return m_eOperateState;
}

void RaceInput::releaseAll() {
    m_eOperateState = kOperateNone;
    m_vecOperateStates.clear();
}

void RaceInput::attachWorld(b2World* world) {
    m_pWorld = world;
    m_pMouseJoint = nullptr;
    m_pGroundBody = nullptr;
    if (!world) return;
    b2BodyDef groundDef;
    m_pGroundBody = world->CreateBody(&groundDef);
}

void RaceInput::detachWorld() {
    m_pWorld = nullptr;
    m_pMouseJoint = nullptr;
    m_pGroundBody = nullptr;
}

bool RaceInput::beginDrag(const b2Vec2& point) {
    if (m_pMouseJoint || !m_pWorld) return false;
    b2AABB box;
    box.lowerBound = point - b2Vec2(0.001f, 0.001f);
    box.upperBound = point + b2Vec2(0.001f, 0.001f);
    MyQueryCallback callback(point);
    m_pWorld->QueryAABB(&callback, box);
    if (!callback.m_fixture) return false;
    b2Body* body = callback.m_fixture->GetBody();
    BodyNode* node = BodyNode::fromBody(body);
    if (!node || !node->getTouchable()) return false;

    // k = m w^2, c = 2 m z w.
    float mass = body->GetMass();
    float omega = 2.0f * b2_pi * 5.0f;
    b2MouseJointDef def;
    def.bodyA = m_pGroundBody;
    def.bodyB = body;
    def.target = point;
    def.maxForce = 500.0f * mass;
    def.stiffness = mass * omega * omega;
    def.damping = 2.0f * mass * 0.7f * omega;
    def.collideConnected = false;
    m_pMouseJoint = static_cast<b2MouseJoint*>(m_pWorld->CreateJoint(&def));
    body->SetAwake(true);
    return true;
}

void RaceInput::moveDrag(const b2Vec2& point) {
    if (m_pMouseJoint) m_pMouseJoint->SetTarget(point);
}

bool RaceInput::endDrag() {
    if (!m_pMouseJoint) return false;
    if (m_pWorld) m_pWorld->DestroyJoint(m_pMouseJoint);
    m_pMouseJoint = nullptr;
    return true;
}

void RaceInput::jointDestroyed(const b2Joint* joint) {
    if (joint == m_pMouseJoint) m_pMouseJoint = nullptr;
}
