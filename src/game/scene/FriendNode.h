// One friend in the invitation pop-up's grid: the name and a check mark that a tap toggles.
// Layout "ccb/FriendNode.ccbi", custom class "FriendNode"; its content size is its cell.
#pragma once

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Node.h"
#include "game/social/SocialPlugin.h"

namespace kengine {
class LabelTTF;
class Sprite;
}  // namespace kengine

class FriendNode : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    static constexpr float kNameRightMargin = 8;  // between the name and the cell's right edge
    // Keeps the friend and shows its name. Never null.
    static FriendNode* node(FacebookFriend* friendInfo);
    static FriendNode* create();
    bool init() override;

    // Toggles the check mark.
    void touched();
    bool isSelected() const;
    void setSelected(bool on);

    FacebookFriend* getFriend() const { return m_pFriend.get(); }
    kengine::LabelTTF* getNameLabel() const { return m_pNameLabel.get(); }

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

private:
    kengine::RefPtr<FacebookFriend> m_pFriend;
    kengine::RefPtr<kengine::Sprite> m_pSelectedSprite;
    kengine::RefPtr<kengine::LabelTTF> m_pNameLabel;
    kengine::MemberBindings m_bindings;
};

class FriendNodeLoader : public kengine::NodeLoaderFor<FriendNode> {};
