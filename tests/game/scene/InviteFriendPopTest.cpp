// The friend invitation pop-up over the lobby with the local social plug-in: the grid, select-all, ticks,
// a drag that does not tick, the request and its verdicts, the flag bit, the delegate afterwards.
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelTTF.h"
#include "game/scene/FriendNode.h"
#include "game/scene/InviteFriendPopWindow.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/PvpSceneTestSupport.h"

using namespace kengine;
using namespace pvptest;

namespace {

// The pop-up's controls, design units at 1136 x 640 (y up); friend i in the first rows on screen.
const Vec2 kSendBtn(448, 132), kCancelBtn(688, 132), kSelectAll(408, 203);
Vec2 friendAt(int i) { return Vec2(388 + 180 * (i % 3), 450 - 60 * (i / 3)); }

class InviteFriendPopTest : public PvpSceneTest {
protected:
    void writeFriends(int n) {
        std::string json = "[";
        for (int i = 0; i < n; ++i)
            json += std::string(i ? "," : "") + "{\"id\":\"fb" + std::to_string(i) + "\",\"name\":\"Friend " +
                    std::to_string(i) + "\"}";
        ASSERT_TRUE(testsupport::writeFile(file(SocialPlugin::kFriendsFile), json + "]"));
    }
    InviteFriendPopWindow* open(int friends) {
        if (friends >= 0) writeFriends(friends);
        setPlayer(42, "Ann");
        startServer();
        lobby = enterLobby();
        pump();
        SocialPlugin::m_instance.setLoggedIn(true);
        tap(Vec2(150, 270));  // the lobby's invite button
        InviteFriendPopWindow* w = childOf<InviteFriendPopWindow>(lobby);
        EXPECT_NE(w, nullptr);
        if (w) { EXPECT_TRUE(w->getWaitingIndicator()->isVisible()); }
        frames(2);
        return w;
    }
    std::vector<bool> ticks(InviteFriendPopWindow* w) {
        std::vector<bool> out;
        for (int i = 0; i < w->getFriendCount(); ++i) out.push_back(w->getFriendNode(i)->isSelected());
        return out;
    }
    std::string requestsFile() {
        std::string path = file(SocialPlugin::kRequestsFile);
        return FileUtils::getInstance().isFileExist(path) ? testsupport::readFile(path) : "";
    }
    MultiLayer* lobby = nullptr;
};

TEST_F(InviteFriendPopTest, SevenFriendsFillThreeRowsAllTickedFirstRowOnTop) {
    InviteFriendPopWindow* w = open(7);
    ASSERT_NE(w->getScrollView(), nullptr);
    EXPECT_FALSE(w->getWaitingIndicator()->isVisible());
    EXPECT_EQ(w->getFriendCount(), 7);
    EXPECT_EQ(w->getSelectedCount(), 7);
    EXPECT_EQ(ticks(w), std::vector<bool>(7, true));
    EXPECT_TRUE(w->getSelectAllMark()->isVisible());
    ScrollView* view = w->getScrollView();
    EXPECT_EQ(view->getDirection(), kScrollViewDirectionVertical);
    EXPECT_FLOAT_EQ(view->getViewSize().width, 540);
    EXPECT_FLOAT_EQ(view->getViewSize().height, 240);
    // Three rows of 60 are less than the area: the container is the area's height.
    EXPECT_FLOAT_EQ(view->getContainer()->getContentSize().height, 240);
    FriendNode* f6 = w->getFriendNode(6);
    EXPECT_FLOAT_EQ(f6->getPosition().x, 0) << "first column";
    EXPECT_FLOAT_EQ(f6->getPosition().y, 240 - 3 * 60) << "third row";
    EXPECT_FLOAT_EQ(w->getFriendNode(5)->getPosition().x, 360);
    EXPECT_EQ(w->getFriendNode(6)->getNameLabel()->getString(), "Friend 6");
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), w);
    EXPECT_EQ(SocialPlugin::m_instance.getDelegate(), w);
}

TEST_F(InviteFriendPopTest, ALongNameEndsInAnEllipsisInsideItsCell) {
    ASSERT_TRUE(testsupport::writeFile(
        file(SocialPlugin::kFriendsFile),
        R"([{"id":"a","name":"Bartholomew Featherstonehaugh"},{"id":"b","name":"\u674e\u5c0f\u9f99\u674e\u5c0f\u9f99\u674e\u5c0f\u9f99"},{"id":"c","name":"Bo"}])"));
    InviteFriendPopWindow* w = open(-1);
    ASSERT_EQ(w->getFriendCount(), 3);
    for (int i = 0; i < 3; ++i) {
        FriendNode* f = w->getFriendNode(i);
        LabelTTF* name = f->getNameLabel();
        EXPECT_LE(name->getPosition().x + name->getContentSize().width,
                  f->getContentSize().width - FriendNode::kNameRightMargin)
            << name->getString();
    }
    EXPECT_EQ(w->getFriendNode(0)->getNameLabel()->getString(), "Bartholomew Featherstonehaugh")
        << "the name is kept; only its picture is cut";
    EXPECT_LT(w->getFriendNode(2)->getNameLabel()->getContentSize().width, 40) << "a short name is not cut";
}

TEST_F(InviteFriendPopTest, ManyFriendsScrollFromTheTop) {
    InviteFriendPopWindow* w = open(20);  // 7 rows of 60
    ScrollView* view = w->getScrollView();
    EXPECT_FLOAT_EQ(view->getContainer()->getContentSize().height, 420);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, 240 - 420);
    EXPECT_FLOAT_EQ(w->getFriendNode(0)->getPosition().y, 360);
}

TEST_F(InviteFriendPopTest, TicksFollowTapsAndTheSelectAllMarkFollowsTheCount) {
    InviteFriendPopWindow* w = open(7);
    tap(friendAt(4));
    EXPECT_FALSE(w->getFriendNode(4)->isSelected());
    EXPECT_EQ(w->getSelectedCount(), 6);
    EXPECT_FALSE(w->getSelectAllMark()->isVisible());
    tap(friendAt(4));
    EXPECT_TRUE(w->getFriendNode(4)->isSelected());
    EXPECT_EQ(w->getSelectedCount(), 7);
    EXPECT_TRUE(w->getSelectAllMark()->isVisible());

    // Select-all with everything ticked clears every tick; confirming then sends nothing.
    tap(kSelectAll);
    EXPECT_EQ(ticks(w), std::vector<bool>(7, false));
    EXPECT_EQ(w->getSelectedCount(), 0);
    EXPECT_FALSE(w->getSelectAllMark()->isVisible());
    tap(kSendBtn);
    frames(3);
    EXPECT_EQ(requestsFile(), "");
    EXPECT_FALSE(w->getWaitingIndicator()->isVisible());
    tap(kSelectAll);
    EXPECT_EQ(ticks(w), std::vector<bool>(7, true));
    EXPECT_EQ(w->getSelectedCount(), 7);
}

TEST_F(InviteFriendPopTest, ADragOverTheListDoesNotTickTheFriendUnderTheFinger) {
    InviteFriendPopWindow* w = open(20);
    drag(friendAt(1), friendAt(1) + Vec2(0, 40));
    EXPECT_TRUE(w->getFriendNode(1)->isSelected());
    EXPECT_EQ(w->getSelectedCount(), 20);
}

TEST_F(InviteFriendPopTest, ARequestThatReachedFriendsSetsTheFlagAndCloses) {
    InviteFriendPopWindow* w = open(3);
    tap(friendAt(1));                                    // untick the second: two recipients
    DBHandler::m_instance.getUserInfo()->nMask = 4 | 1;  // invited before, and another bit
    DBHandler::m_instance.updateUser(DBHandler::m_instance.getUserInfo());
    testsupport::LogCapture logs;
    RefPtr<InviteFriendPopWindow> keep(w);
    size_t sounds = buttonSounds();
    tap(kSendBtn);
    EXPECT_EQ(buttonSounds(), sounds) << "confirm plays no sound";
    EXPECT_TRUE(w->getWaitingIndicator()->isVisible());
    frames(2);
    EXPECT_TRUE(logs.contains("fbSendRequestCallback : 502, 2"));
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nMask, 5) << "the bit is set, not added";
    Json::Value line;
    ASSERT_TRUE(PvpAnswer::parseJson(requestsFile(), &line));
    EXPECT_EQ(line["kind"].asInt(), 2);
    EXPECT_EQ(line["message"].asString(), "Join this cool game, my friend!");
    EXPECT_EQ(line["to"].size(), 2u);
    EXPECT_EQ(line["to"][0].asString(), "fb0");
    EXPECT_EQ(line["to"][1].asString(), "fb2");
    EXPECT_EQ(line["title"].asString(), "");
    EXPECT_EQ(SocialPlugin::m_instance.getDelegate(), lobby) << "the delegate goes back to the lobby";
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), lobby);
}

TEST_F(InviteFriendPopTest, AnotherAnswerKeepsThePopupWithTheIndicatorHidden) {
    InviteFriendPopWindow* w = open(2);
    SocialPlugin::m_instance.scriptNextCode(SocialPlugin::Call::Request, 503, "later");
    tap(kSendBtn);
    frames(2);
    EXPECT_EQ(childOf<InviteFriendPopWindow>(lobby), w);
    EXPECT_FALSE(w->getWaitingIndicator()->isVisible());
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nMask & 4, 0);
    EXPECT_EQ(requestsFile(), "");
}

TEST_F(InviteFriendPopTest, FriendsThatDoNotArriveKeepTheIndicatorTurning) {
    SocialPlugin::m_instance.scriptNextCode(SocialPlugin::Call::Friends, 500);
    InviteFriendPopWindow* w = open(3);
    EXPECT_EQ(w->getScrollView(), nullptr);
    EXPECT_TRUE(w->getWaitingIndicator()->isVisible());
    // Cancel and the back key close it and give the delegate back.
    size_t sounds = buttonSounds();
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_EQ(childOf<InviteFriendPopWindow>(lobby), nullptr);
    EXPECT_EQ(SocialPlugin::m_instance.getDelegate(), lobby);
}

TEST_F(InviteFriendPopTest, WithoutAFriendsFileTheListIsEmpty) {
    InviteFriendPopWindow* w = open(-1);
    ASSERT_NE(w->getScrollView(), nullptr);
    EXPECT_EQ(w->getFriendCount(), 0);
    tap(kSendBtn);
    frames(2);
    EXPECT_EQ(requestsFile(), "");
    tap(kCancelBtn);
    EXPECT_EQ(childOf<InviteFriendPopWindow>(lobby), nullptr);
}

}  // namespace
