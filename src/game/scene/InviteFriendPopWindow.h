// The friend invitation pop-up, opened from the lobby's Facebook button: the player's friends from the
// social plug-in in a vertically scrolling grid of three columns, every one ticked at first, a
// select-all switch, and a confirm button that sends the game's app request to the ticked friends. A
// request that reached at least one friend is remembered in the player record's flags and closes the
// pop-up. Modal (priority -128, takes every touch; the list at -131 sees touches first so it can take
// a drag over) and the back-key listener. Leaving hands the plug-in's delegate back to the lobby.
// Layout "ccb/InvitePopWindow.ccbi", custom class "InvitePopWindow", selectors "onCancelBtnClicked",
// "onConfirmBtnClicked".
#pragma once

#include <vector>

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"
#include "game/social/SocialPlugin.h"

namespace kengine {
class Sprite;
}
class FriendNode;
class LoadingLayer;
class ScrollView;

class InviteFriendPopWindow : public PopWindow, public FacebookDelegate {
public:
    static constexpr int kListTouchPriority = -131;
    static constexpr int kColumns = 3;
    static constexpr float kColumnWidth = 180.0f;
    static constexpr int kInvitedFlag = 4;  // MASK bit: an invitation was sent
    static constexpr const char* kMessage = "Join this cool game, my friend!";

    // Reads the layout and shows the waiting indicator until the friends arrive. Never null.
    static InviteFriendPopWindow* node();
    static InviteFriendPopWindow* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;
    bool ccTouchBegan(kengine::Touch* touch) override;
    void ccTouchEnded(kengine::Touch* touch) override;
    void ccTouchCancelled(kengine::Touch* touch) override;

    void fbFriendsCallback(int code, const char* message, const FacebookFriendList& friends) override;
    void fbSendRequestCallback(int code, const char* message, const FacebookFriendList& friends) override;
    void onConfirmBtnClicked();
    void onCancelBtnClicked();
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }

    int getFriendCount() const { return m_nFriendCount; }
    int getSelectedCount() const { return m_nSelectedCount; }
    FriendNode* getFriendNode(int index) const;
    ScrollView* getScrollView() const { return m_pScrollView.get(); }
    LoadingLayer* getWaitingIndicator() const { return m_pLoading.get(); }
    kengine::Sprite* getSelectAllMark() const { return m_pSelectedSprite.get(); }
    kengine::Node* getSelectAllNode() const { return m_pSelectAllNode.get(); }

private:
    int friendIndexAt(kengine::Touch* touch) const;
    bool isSelectAllOn() const;
    // Gives the plug-in's delegate back to the lobby underneath, or to nobody.
    void restoreDelegate();

    kengine::RefPtr<kengine::Node> m_pContainer;
    kengine::RefPtr<kengine::Node> m_pLoadingContainer;
    kengine::RefPtr<kengine::Node> m_pSelectAllNode;
    kengine::RefPtr<kengine::Sprite> m_pSelectedSprite;
    kengine::RefPtr<LoadingLayer> m_pLoading;
    kengine::RefPtr<ScrollView> m_pScrollView;
    std::vector<kengine::RefPtr<FriendNode>> m_vecFriends;
    int m_nFriendCount = 0;
    int m_nSelectedCount = 0;
    int m_nTouchedIndex = -1;
};

class InviteFriendPopWindowLoader : public kengine::NodeLoaderFor<InviteFriendPopWindow> {};
