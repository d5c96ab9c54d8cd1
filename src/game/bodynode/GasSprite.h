// GasSprite: the picture of a fuel can in the world, read from the layout file "ccb/gas.ccbi" (class
// "GasSprite", one sprite member "m_pSprite", a "TOUCHED" timeline the can plays when taken).
#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

class GasSprite : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    // The layout's root (autoreleased); without the layout file, a plain can picture stands in.
    static GasSprite* node();
    static GasSprite* create();
    GasSprite();

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref* target, const std::string& name, kengine::Node* node) override;

    kengine::Sprite* getSprite() const { return m_pSprite.get(); }

    static constexpr const char* kPicture = "ui/gas_can.png";

private:
    kengine::RefPtr<kengine::Sprite> m_pSprite;
    kengine::MemberBindings m_bindings;
};
