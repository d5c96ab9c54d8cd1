#include "game/bodynode/StickNode.h"

#include <box2d/box2d.h>

#include <algorithm>

#include "engine/base/Log.h"
#include "game/bodynode/RaceWorld.h"
#include "game/rubestuff/b2dJsonCar.h"

StickNode* StickNode::create() { return kengine::createAutoreleased<StickNode>(); }

bool StickNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportBeginContact | kReportEndContact);
    setPreferredParent(2);
    setTouchable(false);
    return true;
}

void StickNode::beginContact(b2Contact* contact) {
    m_contacts.add(contact, m_pBody, "Hero: Box2d bug.(WheelNode::beginContact)",
                   "LevelSVG: Can't find an empty place in the contacts");
}

void StickNode::endContact(b2Contact* contact) { m_contacts.remove(contact, m_pBody); }

void StickNode::reviveJoint() {
    m_bHitGround = false;
    m_bDead = false;
    m_bSoftenPending = false;
}

void StickNode::update(float) {
    BodyNode* touched[CarContactTable::kSlots];
    int n = m_contacts.touchedNodes(touched, CarContactTable::kSlots);
    for (int i = 0; i < n; ++i) {
        int type = touched[i]->getBodyNodeType();
        // The stick collects coins and trips drawbridges like the car: they get an extra touch here.
        if (type == kBodyNodeTypeDrawBridge || type == kBodyNodeTypeCoin) touched[i]->touchedByHero();
        if (BodyNode::isGroundType(type) && !m_bDead && !m_bHitGround) m_bHitGround = true;
        touched[i]->touchedByHero();
    }
    if (!m_pGame) return;

    if (m_bHitGround && !m_bDead) {
        m_pGame->flagCracked();
        // The flags change before the death is reported: in a PvP race carDie() revives the car at once,
        // and the revive's reviveJoint() must find the stick dead to re-arm it for the next crash.
        m_bHitGround = false;
        m_bDead = true;
        m_bSoftenPending = true;
        if (m_pGame->getGameState() == kGameStateRacing) m_pGame->carDie();
    }

    if (m_bSoftenPending && m_pGame->getGameState() == kGameStateEnding) {
        m_bSoftenPending = false;
        fallApart();
    }
}

void StickNode::fallApart() {
    if (!m_pStickJoint || m_pStickJoint->GetType() != e_weldJoint) return;
    auto soften = [this](b2Joint* j) {
        if (m_pCarLoader)
            m_pCarLoader->getSprings().setFrequency(j, kSoftFrequencyHz);
        else
            JointSprings::applyWeld(static_cast<b2WeldJoint*>(j), kSoftFrequencyHz, 0);
        // Stiffness setters do not wake sleeping bodies.
        j->GetBodyA()->SetAwake(true);
        j->GetBodyB()->SetAwake(true);
    };
    soften(m_pStickJoint);
    for (b2Joint* j : m_vecSoftenJoints)
        if (j->GetType() == e_weldJoint && j != m_pStickJoint) soften(j);

    if (m_vecBreakJoints.size() >= 2) {
        b2World* world = m_pBody ? m_pBody->GetWorld() : nullptr;
        for (b2Joint* j : m_vecBreakJoints) {
            // Destroyed joints leave the soften list too, so nothing touches them again.
            m_vecSoftenJoints.erase(std::remove(m_vecSoftenJoints.begin(), m_vecSoftenJoints.end(), j),
                                    m_vecSoftenJoints.end());
            if (j == m_pStickJoint) m_pStickJoint = nullptr;
            if (m_pCarLoader && m_pCarLoader->destroyJoint(j)) continue;
            if (world) world->DestroyJoint(j);
        }
        if (m_pCarLoader) {
            // A gear joint goes with the joints it couples; drop whatever the loader no longer holds.
            const auto& alive = m_pCarLoader->getCreatedJoints();
            m_vecSoftenJoints.erase(
                std::remove_if(
                    m_vecSoftenJoints.begin(), m_vecSoftenJoints.end(),
                    [&](b2Joint* j) { return std::find(alive.begin(), alive.end(), j) == alive.end(); }),
                m_vecSoftenJoints.end());
        }
    }
    m_vecBreakJoints.clear();
}
