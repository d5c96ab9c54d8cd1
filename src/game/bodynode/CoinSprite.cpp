#include "game/bodynode/CoinSprite.h"

#include <cstdio>

#include "engine/layout/NodeLoader.h"
#include "game/util/GameUtil.h"

using namespace kengine;

CoinSprite::CoinSprite() { m_bindings.bind("m_pSprite", m_pSprite); }

CoinSprite* CoinSprite::create() { return createAutoreleased<CoinSprite>(); }

CoinSprite* CoinSprite::node(int value) {
    Node* root = GameUtil::layoutNodeInVisible("CoinSprite", NodeLoaderFor<CoinSprite>::loader(),
                                               "ccb/coin.ccbi", nullptr);
    auto* coin = dynamic_cast<CoinSprite*>(root);
    if (!coin) {
        coin = create();
        Sprite* picture = Sprite::create(pictureFor(value));
        if (picture) {
            coin->addChild(picture);
            coin->m_pSprite = picture;
        }
    }
    coin->m_nValue = value;
    return coin;
}

std::string CoinSprite::pictureFor(int value) {
    char name[32];
    snprintf(name, sizeof name, "coin_%d.png", value);
    return std::string("ui/") + name;
}

void CoinSprite::onEnter() {
    Node::onEnter();
    if (m_pSprite) m_pSprite->setTexture(pictureFor(m_nValue));
}

bool CoinSprite::onAssignMember(Ref*, const std::string& name, Node* node) {
    return m_bindings.assign(name, node);
}
