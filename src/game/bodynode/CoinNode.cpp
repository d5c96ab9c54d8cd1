#include "game/bodynode/CoinNode.h"

#include <box2d/box2d.h>

#include "engine/layout/LayoutAnimationManager.h"
#include "engine/scene/Layer.h"
#include "game/levelsvg/GameNode.h"
#include "game/scene/CoinSprite.h"

using namespace kengine;

CoinNode* CoinNode::create() {
    auto* node = new CoinNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

CoinNode::~CoinNode() { removeSpriteImage(); }

bool CoinNode::initWithBody(b2Body* body, GameNode* game) {
    if (!BonusNode::initWithBody(body, game)) return false;
    m_pSprite = CoinSprite::node(m_nValue);
    const b2Vec2 p = body ? body->GetPosition() : b2Vec2(0, 0);
    const Vec2 pixels(p.x * PTM_RATIO, p.y * PTM_RATIO);
    if (m_pSprite) {
        m_pSprite->setPosition(pixels);
        if (game && game->m_pGameLayer) game->m_pGameLayer->addChild(m_pSprite.get(), 100);
    }
    if (game) game->m_vecBonusPosInfo.push_back({this, pixels});
    return true;
}

void CoinNode::startDisappear(bool) { removeFromParentAndCleanup(true); }

void CoinNode::touchedByHero() {
    // The car calls this on every update while the contact lasts; the value is paid once.
    if (m_bTouched) return;
    m_bTouched = true;
    if (m_pBody) m_pBody->SetEnabled(false);
    if (m_pGame) m_pGame->AddCoin(m_nValue);
    if (m_pSprite) {
        if (auto* am = dynamic_cast<LayoutAnimationManager*>(m_pSprite->getUserObject()))
            am->runAnimationsForSequenceNamed("TOUCHED");
    }
}

void CoinNode::removeBodyNode() {
    if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
}

void CoinNode::removeSpriteImage() {
    // Without a scene the world layer is being torn down itself and must not be changed under it.
    if (m_pSprite && m_pGame) m_pSprite->removeFromParentAndCleanup(true);
    m_pSprite = nullptr;
    // The scene unbinds every node before its world goes, so a body still held here is alive.
    if (m_pGame && m_pGame->m_pWorld && m_pBody) {
        m_pGame->m_pWorld->DestroyBody(m_pBody);
        m_pBody = nullptr;
    }
}
