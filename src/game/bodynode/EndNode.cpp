#include "game/bodynode/EndNode.h"

#include <box2d/box2d.h>

#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/RaceWorld.h"
#include "game/bodynode/RayCastClosestCallback.h"

using namespace kengine;

EndNode* EndNode::create() {
    auto* node = new EndNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool EndNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    b2PolygonShape box;
    box.SetAsBox(kHalfWidth, kHalfHeight);
    becomeStaticSensor(body, box, true);
    if (body) storeEndPoint(body->GetPosition());
    scheduleUpdateWithPriority(10);
    return true;
}

void EndNode::storeEndPoint(const b2Vec2& p) {
    if (m_pGame) m_pGame->setLevelEnd(p.x, p.y);
    m_pixelPosition = Vec2(p.x * PTM_RATIO, p.y * PTM_RATIO);
}

void EndNode::touchedByHero() {
    if (!m_pBody) return;
    // Switching the sensor off and on drops the contact, so it reports again while the car overlaps it.
    m_pBody->SetEnabled(false);
    if (m_pGame && m_pGame->getGameState() == kGameStateRacing) m_pGame->EndNodeTouchedByHero();
    m_pBody->SetEnabled(true);
}

void EndNode::modifyEndNodePositionY() {
    if (m_bPositionFixed) return;
    // Set before the cast, so a failed cast is not retried every frame.
    m_bPositionFixed = true;
    if (!m_pBody || !m_pGame || !m_pGame->getWorld()) return;

    const b2Vec2 from = m_pBody->GetPosition();
    RayCastClosestCallback ground;
    m_pGame->getWorld()->RayCast(&ground, from, b2Vec2(from.x, from.y - 100.0f));
    if (!ground.m_bHit) {
        log("EndNode::modifyEndNodePositionY -- error!!");
        return;
    }
    const b2Vec2 dropped(ground.m_hitPoint.x, ground.m_hitPoint.y + kHeightOverGround);
    m_pBody->SetTransform(dropped, 0);
    storeEndPoint(dropped);

    if (m_pGame->getGameLayer()) {
        m_pFlag = Sprite::create(kFlagPicture);
        if (m_pFlag) {
            m_pFlag->setPosition(m_pixelPosition + Vec2(30, -26));
            m_pGame->getGameLayer()->addChild(m_pFlag, -10);
        }
    }
    log("----GameNode::modifyEndNodePositionY----");
}
