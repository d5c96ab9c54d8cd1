#include "game/scene/FriendNode.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelTTF.h"

using namespace kengine;

FriendNode* FriendNode::create() { return createAutoreleased<FriendNode>(); }

bool FriendNode::init() {
    if (!Node::init()) return false;
    m_bindings.bind("m_pSelectedSprite", m_pSelectedSprite);
    m_bindings.bind("m_pNameLabel", m_pNameLabel);
    return true;
}

FriendNode* FriendNode::node(FacebookFriend* friendInfo) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("FriendNode", FriendNodeLoader::loader());
    LayoutReader reader(library);
    auto* card = dynamic_cast<FriendNode*>(reader.readNodeGraphFromFile("ccb/FriendNode.ccbi", nullptr));
    if (!card) {
        log("FriendNode: ccb/FriendNode.ccbi did not give a FriendNode");
        card = create();
        card->setContentSize(Size(180, 60));
    }
    card->m_pFriend = friendInfo;
    if (card->m_pNameLabel) {
        // A long name ends in an ellipsis inside its cell instead of running into the next one.
        const float room =
            card->getContentSize().width - card->m_pNameLabel->getPosition().x - kNameRightMargin;
        card->m_pNameLabel->setEllipsisWidth(std::max(room, 1.0f));
        if (friendInfo) card->m_pNameLabel->setString(friendInfo->getName());
    }
    return card;
}

void FriendNode::touched() { setSelected(!isSelected()); }

bool FriendNode::isSelected() const { return m_pSelectedSprite && m_pSelectedSprite->isVisible(); }

void FriendNode::setSelected(bool on) {
    if (m_pSelectedSprite) m_pSelectedSprite->setVisible(on);
}
