#include "game/bodynode/BonusNode.h"

#include <box2d/box2d.h>

#include "engine/layout/LayoutAnimationManager.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/RaceWorld.h"

using namespace kengine;

bool BonusNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    if (getBodyNodeType() == kBodyNodeTypeGas) {
        b2PolygonShape box;
        box.SetAsBox(kGasHalfWidth, kGasHalfHeight);
        becomeStaticSensor(body, box, false);
    } else {
        b2CircleShape circle;
        circle.m_radius = kCoinRadius;
        circle.m_p.SetZero();
        becomeStaticSensor(body, circle, false);
    }
    return true;
}

void BonusNode::startDisappear(bool remove) {
    if (remove)
        removeFromParentAndCleanup(true);
    else
        setVisible(false);
}

void BonusNode::placePicture(Node* picture) {
    const b2Vec2 p = m_pBody ? m_pBody->GetPosition() : b2Vec2(0, 0);
    const Vec2 pixels(p.x * PTM_RATIO, p.y * PTM_RATIO);
    if (picture) {
        picture->setPosition(pixels);
        if (m_pGame && m_pGame->getGameLayer()) m_pGame->getGameLayer()->addChild(picture, 100);
    }
    if (m_pGame) m_pGame->addBonusNode(this, pixels);
}

bool BonusNode::takeFirstTouch() {
    if (m_bTouched) return false;
    m_bTouched = true;
    if (m_pBody) m_pBody->SetEnabled(false);
    return true;
}

void BonusNode::playTouched(Node* picture) {
    if (!picture) return;
    if (auto* am = dynamic_cast<LayoutAnimationManager*>(picture->getUserObject()))
        am->runAnimationsForSequenceNamed("TOUCHED");
}

void BonusNode::queueBodyRemoval() {
    if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
}

void BonusNode::releasePictureAndBody(Node* picture) {
    // Without a scene the world layer is being torn down itself and must not be changed under it.
    if (picture && m_pGame) picture->removeFromParentAndCleanup(true);
    if (m_pGame && m_pGame->getWorld() && m_pBody) {
        m_pGame->getWorld()->DestroyBody(m_pBody);
        m_pBody = nullptr;
    }
}
