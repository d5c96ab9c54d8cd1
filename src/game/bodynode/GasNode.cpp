#include "game/bodynode/GasNode.h"

#include <box2d/box2d.h>

#include "game/bodynode/RaceWorld.h"
#include "game/bodynode/GasSprite.h"

using namespace kengine;

// A can holds 100 until the terrain sets its value from the theme's rules.
GasNode::GasNode() { m_nValue = 100; }

GasNode* GasNode::create() {
    auto* node = new GasNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

GasNode::~GasNode() { removeSpriteImage(); }

bool GasNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BonusNode::initWithBody(body, game)) return false;
    m_pSprite = GasSprite::node();
    placePicture(m_pSprite.get());
    return true;
}

void GasNode::startDisappear(bool) { removeFromParentAndCleanup(true); }

void GasNode::touchedByHero() {
    // Called on every update while the contact lasts; the fuel is given once.
    if (!takeFirstTouch()) return;
    if (m_pGame) m_pGame->AddGas(m_nValue);
    playTouched(m_pSprite.get());
}

void GasNode::removeBodyNode() { queueBodyRemoval(); }

void GasNode::removeSpriteImage() {
    releasePictureAndBody(m_pSprite.get());
    m_pSprite = nullptr;
}
