#include "game/scene/InviteFriendPopWindow.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/scene/Sprite.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/database/DBHandler.h"
#include "game/scene/FriendNode.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/ScrollView.h"

using namespace kengine;

namespace {
// The touch lies inside the node's own rectangle.
bool touchInside(Node* n, Touch* touch) {
    if (!n) return false;
    Vec2 p = n->convertTouchToNodeSpace(touch);
    const Size& s = n->getContentSize();
    return p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height;
}
}  // namespace

InviteFriendPopWindow* InviteFriendPopWindow::create() { return createAutoreleased<InviteFriendPopWindow>(); }

bool InviteFriendPopWindow::init() {
    if (!PopWindow::init()) return false;
    m_bindings.bind("m_pContainer", m_pContainer);
    m_bindings.bind("m_pLoadingContainer", m_pLoadingContainer);
    m_bindings.bind("m_pSelectAllNode", m_pSelectAllNode);
    m_bindings.bind("m_pSelectedSprite", m_pSelectedSprite);
    bindButton("onConfirmBtnClicked", [this] { onConfirmBtnClicked(); });
    bindButton("onCancelBtnClicked", [this] { onCancelBtnClicked(); });
    return true;
}

InviteFriendPopWindow* InviteFriendPopWindow::node() {
    auto* window =
        fromLayout<InviteFriendPopWindow>("InviteFriendPopWindow", "InvitePopWindow",
                                          InviteFriendPopWindowLoader::loader(), "ccb/InvitePopWindow.ccbi");
    window->m_pLoading = LoadingLayer::create(Size(120, 60), false);
    if (window->m_pLoadingContainer)
        window->m_pLoadingContainer->addChild(window->m_pLoading.get());
    else
        window->addChild(window->m_pLoading.get(), 2);
    return window;
}

void InviteFriendPopWindow::onEnter() {
    PopWindow::onEnter();
    SocialPlugin::m_instance.setDelegate(this);
    SocialPlugin::m_instance.getFriends(SocialPlugin::kFriendKindApp, 0, SocialPlugin::kMaxFriends);
}

void InviteFriendPopWindow::onExit() {
    // Whichever way it goes (cancel, back, a sent request, the lobby leaving), no answer may reach it.
    if (SocialPlugin::m_instance.getDelegate() == this) restoreDelegate();
    PopWindow::onExit();
}

void InviteFriendPopWindow::restoreDelegate() {
    auto* lobby = dynamic_cast<FacebookDelegate*>(getParent());
    SocialPlugin::m_instance.setDelegate(lobby);
}

void InviteFriendPopWindow::fbFriendsCallback(int code, const char*, const FacebookFriendList& friends) {
    if (code != SocialPlugin::kCodeFriendsOk) return;
    if (m_pScrollView) {
        m_pScrollView->removeFromParent();
        m_pScrollView = nullptr;
    }
    m_vecFriends.clear();
    for (const auto& f : friends) m_vecFriends.push_back(FriendNode::node(f.get()));
    m_nFriendCount = m_nSelectedCount = int(m_vecFriends.size());

    Size area = m_pContainer ? m_pContainer->getContentSize() : Size(kColumns * kColumnWidth, 240);
    float h = m_vecFriends.empty() ? 60.0f : m_vecFriends.front()->getContentSize().height;
    int rows = (m_nFriendCount + kColumns - 1) / kColumns;
    float height = std::max(rows * h, area.height);
    Node* container = Node::create();
    container->setContentSize(Size(area.width, height));
    for (int i = 0; i < m_nFriendCount; ++i) {
        FriendNode* card = m_vecFriends[size_t(i)].get();
        card->setSelected(true);
        card->setName("friend" + std::to_string(i));
        card->setPosition(Vec2(float(i % kColumns) * kColumnWidth, height - float(i / kColumns + 1) * h));
        container->addChild(card);
    }
    if (m_pSelectedSprite) m_pSelectedSprite->setVisible(true);
    m_pScrollView = ScrollView::create(area, container);
    m_pScrollView->setDirection(kScrollViewDirectionVertical);
    m_pScrollView->setClippingToBounds(true);
    m_pScrollView->setBounceable(true);
    m_pScrollView->setPosition(Vec2(0, 0));
    m_pScrollView->setContentOffset(Vec2(0, area.height - height), false);
    m_pScrollView->setTouchPriority(kListTouchPriority);
    if (m_pContainer)
        m_pContainer->addChild(m_pScrollView.get());
    else
        addChild(m_pScrollView.get(), 1);
    if (m_pLoading) m_pLoading->setVisible(false);
}

FriendNode* InviteFriendPopWindow::getFriendNode(int index) const {
    return index >= 0 && index < int(m_vecFriends.size()) ? m_vecFriends[size_t(index)].get() : nullptr;
}

int InviteFriendPopWindow::friendIndexAt(Touch* touch) const {
    if (!m_pScrollView || !m_pScrollView->getViewRect().containsPoint(touch->getLocation())) return -1;
    for (size_t i = 0; i < m_vecFriends.size(); ++i)
        if (touchInside(m_vecFriends[i].get(), touch)) return int(i);
    return -1;
}

bool InviteFriendPopWindow::isSelectAllOn() const {
    return m_pSelectedSprite && m_pSelectedSprite->isVisible();
}

bool InviteFriendPopWindow::ccTouchBegan(Touch* touch) {
    m_nTouchedIndex = friendIndexAt(touch);
    if (touchInside(m_pSelectAllNode.get(), touch) && m_pSelectedSprite) {
        m_nSelectedCount = m_nFriendCount;
        m_pSelectedSprite->setVisible(!m_pSelectedSprite->isVisible());
        for (const auto& f : m_vecFriends) f->setSelected(isSelectAllOn());
        if (!isSelectAllOn()) m_nSelectedCount = 0;
    }
    return true;
}

void InviteFriendPopWindow::ccTouchCancelled(Touch*) {
    // The list took the touch over for a drag.
    m_nTouchedIndex = -1;
}

void InviteFriendPopWindow::ccTouchEnded(Touch* touch) {
    FriendNode* card = getFriendNode(m_nTouchedIndex);
    m_nTouchedIndex = -1;
    if (!card || !touchInside(card, touch)) return;
    card->touched();
    m_nSelectedCount += card->isSelected() ? 1 : -1;
    if (m_pSelectedSprite) m_pSelectedSprite->setVisible(m_nSelectedCount == m_nFriendCount);
}

void InviteFriendPopWindow::onConfirmBtnClicked() {
    std::vector<std::string> ids;
    for (const auto& f : m_vecFriends) {
        if (!f->isSelected() || !f->getFriend()) continue;
        log("%s", f->getFriend()->getFacebookId().c_str());
        ids.push_back(f->getFriend()->getFacebookId());
    }
    if (ids.empty()) return;
    SocialPlugin::m_instance.sendRequest(SocialPlugin::kRequestKindApp, kMessage, ids, "", "");
    if (m_pLoading) m_pLoading->setVisible(true);
}

void InviteFriendPopWindow::fbSendRequestCallback(int code, const char*, const FacebookFriendList& friends) {
    log("fbSendRequestCallback : %d, %d", code, int(friends.size()));
    if (m_pLoading) m_pLoading->setVisible(false);
    if (code != SocialPlugin::kCodeRequestSent || friends.empty()) return;
    UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
    user->nMask |= kInvitedFlag;  // a flag bit: a second invitation must not carry into other bits
    DBHandler::m_instance.updateUser(user);
    RefPtr<InviteFriendPopWindow> keep(this);  // removing it may drop the last reference
    removeFromParent();
}

void InviteFriendPopWindow::onCancelBtnClicked() {
    RefPtr<InviteFriendPopWindow> keep(this);
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    restoreDelegate();
    removeFromParent();
}
