#include "game/bodynode/GasSprite.h"

#include "engine/layout/NodeLoader.h"
#include "game/util/GameUtil.h"

using namespace kengine;

GasSprite::GasSprite() { m_bindings.bind("m_pSprite", m_pSprite); }

GasSprite* GasSprite::create() { return createAutoreleased<GasSprite>(); }

GasSprite* GasSprite::node() {
    Node* root = GameUtil::layoutNodeInVisible("GasSprite", NodeLoaderFor<GasSprite>::loader(),
                                               "ccb/gas.ccbi", nullptr);
    auto* can = dynamic_cast<GasSprite*>(root);
    if (!can) {
        can = create();
        if (Sprite* picture = Sprite::create(kPicture)) {
            can->addChild(picture);
            can->m_pSprite = picture;
        }
    }
    return can;
}

bool GasSprite::onAssignMember(Ref*, const std::string& name, Node* node) {
    return m_bindings.assign(name, node);
}
