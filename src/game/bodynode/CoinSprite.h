// CoinSprite: the picture of a coin in the world, read from the layout file "ccb/coin.ccbi" (class
// "CoinSprite", one sprite member "m_pSprite", a "TOUCHED" timeline the coin plays when taken). When it
// enters the scene its sprite shows "ui/coin_<value>.png", so one layout serves every coin value.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

class CoinSprite : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    // The layout's root (autoreleased) with its value; without the layout file, a plain sprite of the
    // value's picture stands in (logged by the reader), so a coin always shows.
    static CoinSprite* node(int value);
    static CoinSprite* create();
    CoinSprite();

    void onEnter() override;

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref* target, const std::string& name, kengine::Node* node) override;

    int getValue() const { return m_nValue; }
    kengine::Sprite* getSprite() const { return m_pSprite.get(); }
    // "ui/coin_<value>.png".
    static std::string pictureFor(int value);

private:
    int m_nValue = 5;
    kengine::RefPtr<kengine::Sprite> m_pSprite;
    kengine::MemberBindings m_bindings;
};
