#include "game/bodynode/CoinNode.h"

#include <box2d/box2d.h>

#include "game/bodynode/RaceWorld.h"
#include "game/bodynode/CoinSprite.h"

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

bool CoinNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BonusNode::initWithBody(body, game)) return false;
    m_pSprite = CoinSprite::node(m_nValue);
    placePicture(m_pSprite.get());
    return true;
}

void CoinNode::startDisappear(bool) { removeFromParentAndCleanup(true); }

void CoinNode::touchedByHero() {
    // Called on every update while the contact lasts; the value is paid once.
    if (!takeFirstTouch()) return;
    if (m_pGame) m_pGame->AddCoin(m_nValue);
    playTouched(m_pSprite.get());
}

void CoinNode::removeBodyNode() { queueBodyRemoval(); }

void CoinNode::removeSpriteImage() {
    releasePictureAndBody(m_pSprite.get());
    m_pSprite = nullptr;
}
