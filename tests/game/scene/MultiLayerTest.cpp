// The head-to-head lobby against a scripted game server: what entering sends and in which order, the
// list it builds, the rows' downloads and checks before a race, the new-version pop-up, the buttons at
// their fixed positions and what leaving leaves behind.
#include "engine/scene/Transition.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/InputNamePopWindow.h"
#include "game/scene/InviteFriendPopWindow.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/MapNode.h"
#include "game/scene/PvpItemNode.h"
#include "game/scene/PvpSceneTestSupport.h"
#include "game/scene/UIBackGroundLayer.h"
#include "game/scene/UpgradePopWindow.h"

using namespace kengine;
using namespace pvptest;

namespace {

// The lobby's buttons, design units at 1136 x 640 (y up).
const Vec2 kBackBtn(150, 566), kNewBtn(150, 400), kInviteBtn(150, 270), kRankBtn(150, 150);
Vec2 playButtonOfRow(int i) { return Vec2(1016, 560 - 160 * i); }

using MultiLayerTest = PvpSceneTest;

Node* named(Node* n, const std::string& name) {
    if (n->getName() == name) return n;
    for (Node* c : n->getChildren())
        if (Node* found = named(c, name)) return found;
    return nullptr;
}
Vec2 centreOf(Node* n) {
    return n->convertToWorldSpace(Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
}

TEST_F(MultiLayerTest, APlayerWithoutANameSeesTheNamePopupAndNothingIsSent) {
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    EXPECT_NE(childOf<InputNamePopWindow>(lobby), nullptr);
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(lobby->isWaiting());
    EXPECT_FALSE(PlatFormUtil::isBannerShown());
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), childOf<InputNamePopWindow>(lobby));
    EXPECT_NE(childOf<UIBackGroundLayer>(lobby), nullptr) << "the drifting menu sky";
}

TEST_F(MultiLayerTest, TheButtonsSitAtTheirDocumentedPointsUnderTheirNames) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(
        answerOf({entry(1, 0, true, true), entry(2, 0, true, true), entry(3, 0, false, false)}));
    SocialPlugin::m_instance.setLoggedIn(true);
    tap(kInviteBtn);
    frames(2);
    lobby->addChild(InputNamePopWindow::node(), MultiLayer::kPopupZOrder);  // beside the invitation
    Scene* scene = Director::getInstance()->getRunningScene();
    struct Case {
        const char* name;
        Vec2 at;
    } cases[] = {
        {"lobbyBack", kBackBtn},
        {"lobbyNewMatch", kNewBtn},
        {"lobbyInvite", kInviteBtn},
        {"lobbyRank", kRankBtn},
        {"pvpPlay0", playButtonOfRow(0)},
        {"pvpPlay1", playButtonOfRow(1)},
        {"pvpWaiting2", playButtonOfRow(2)},
        {"nameBox", Vec2(568, 360)},
        {"nameOk", Vec2(438, 202)},
        {"nameCancel", Vec2(698, 202)},
        {"inviteSend", Vec2(448, 132)},
        {"inviteCancel", Vec2(688, 132)},
        {"inviteSelectAll", Vec2(408, 203)},
    };
    for (const Case& c : cases) {
        Node* n = named(scene, c.name);
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_NEAR(centreOf(n).x, c.at.x, 0.5) << c.name;
        EXPECT_NEAR(centreOf(n).y, c.at.y, 0.5) << c.name;
    }
    EXPECT_NE(named(scene, "lobbyWaiting"), nullptr);
}

TEST_F(MultiLayerTest, QueuedReplaysGoOutOneByOneBeforeTheQuery) {
    setPlayer(42, "Ann");
    queue(5, 0, 41.2f);
    queue(6, 1, -1.0f);
    int listsSeen = -1;
    uploadAnswer = [&](const Json::Value& up) { return Answer{200, hexOf(statusOne(up))}; };
    queryAnswer = [&] { return Answer{200, hexOf(answerOf({entry(7, 0, true, true)}, 4))}; };
    startServer();
    MultiLayer* lobby = enterLobby();
    EXPECT_TRUE(lobby->isWaiting());
    listsSeen = lobby->getRowCount();
    pump();
    std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("upload 5_0 ", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1].rfind("upload 6_1 ", 0), 0u) << seen[1];
    EXPECT_EQ(seen[2], "query");
    EXPECT_NE(seen[0], "upload 5_0 0") << "the replay's bytes went out";
    EXPECT_EQ(listsSeen, 0);
    EXPECT_EQ(lobby->getRowCount(), 1);
    EXPECT_FALSE(lobby->isWaiting());
    EXPECT_TRUE(DBHandler::m_instance.queryAllUnsentPvpRep().empty());
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nWin, 4);
}

TEST_F(MultiLayerTest, AFailedUploadIsSaidKeptOrDroppedAndNeverStallsTheList) {
    setPlayer(42, "Ann");
    struct Case {
        const char* what;
        int code;                // the upload's answer; 0: nothing listens
        std::string retryAfter;  // its Retry-After
        int listedRound;         // the query lists match 5 at this round (its turn), -1: not at all
        bool dropped;
        std::string message;
        float pause, secondPause;  // the queue's pause after the first and the second failure
    } cases[] = {
        {"no connection", 0, "", 0, false, "The server cannot be reached, retrying", 5, 10},
        {"404, the match gone", 404, "", -1, true, "The server refused a run: it is dropped", 0, 0},
        {"404, the match still listed", 404, "", 0, false, "The server refused a run (404), retrying", 5, 10},
        {"409, the match past that round", 409, "", 1, true, "The server refused a run: it is dropped", 0, 0},
        {"422, the match gone", 422, "", -1, true, "The server refused a run: it is dropped", 0, 0},
        {"429 with Retry-After", 429, "120", 0, false, "The server is busy, retrying", 120, 120},
        {"500", 500, "", 0, false, "The server has a problem (500), retrying", 5, 10},
        {"200 that does not take it", 200, "", 0, false, "The server's answer cannot be used, retrying", 5,
         10},
    };
    std::string listed;
    std::atomic<int> code{0};
    std::string retryAfter;
    uploadAnswer = [&](const Json::Value& up) {
        if (code == 200) return Answer{200, hexOf("{\"pvpId\":5, \"round\":0, \"status\":0}")};
        (void)up;
        return Answer{code, "no", retryAfter};
    };
    queryAnswer = [&] { return Answer{200, hexOf(listed)}; };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBHandler::m_instance.removeUnsentPVPRep("5_0");
        UploadReplay::m_instance.reset();
        queue(5, 0, 41.2f);
        code = c.code;
        retryAfter = c.retryAfter;
        listed =
            c.listedRound < 0 ? answerOf({}) : answerOf({entry(5, c.listedRound, true, c.listedRound > 0)});
        setServerBaseUrlOverride(c.code == 0 ? "http://127.0.0.1:1/kestrun/" : serverUrl());
        size_t before = requests().size();
        testsupport::LogCapture logs;
        MultiLayer* lobby = enterLobby();
        pump();
        std::vector<std::string> all = requests();
        std::vector<std::string> seen(all.begin() + long(before), all.end());
        if (c.code != 0) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].rfind("upload 5_0 ", 0), 0u);
            EXPECT_EQ(seen[1], "query") << "the list is asked for all the same";
            EXPECT_EQ(lobby->getRowCount(), c.listedRound < 0 ? 0 : 1);
        }
        EXPECT_FALSE(lobby->isWaiting()) << "no spinner left";
        EXPECT_EQ(lobby->getStatusText(), c.message);
        EXPECT_EQ(DBHandler::m_instance.isRepUnsent("5_0"), !c.dropped);
        if (c.dropped) {
            EXPECT_TRUE(logs.contains("the run 5_0 is dropped: the server refused it with " +
                                      std::to_string(c.code)));
            continue;
        }
        EXPECT_NEAR(lobby->getUploadPause(), c.pause, 0.6f);

        // Not again before the pause is over (only the list is asked for), then again, with a longer pause.
        before = requests().size();
        float waited = 0, last = lobby->getUploadPause(), leftBefore = last;
        bool again = false;
        while (!again && waited < c.pause + 12) {
            Director::getInstance()->mainLoop(0.25f);
            waited += 0.25f;
            if (anyBusy()) pump();
            again = lobby->getUploadPause() > last;
            leftBefore = last;
            last = lobby->getUploadPause();
        }
        ASSERT_TRUE(again);
        EXPECT_LE(leftBefore, 0.01f) << "sent again only once the pause was over";
        EXPECT_NEAR(lobby->getUploadPause(), c.secondPause, 0.6f);
        all = requests();
        if (c.code != 0) {
            // Queries while it pauses, then the run again, then the list.
            ASSERT_GE(all.size(), before + 2);
            for (size_t i = before; i + 2 < all.size(); ++i) EXPECT_EQ(all[i], "query") << i;
            EXPECT_EQ(all[all.size() - 2].rfind("upload 5_0 ", 0), 0u);
            EXPECT_EQ(all.back(), "query");
        }
        EXPECT_TRUE(DBHandler::m_instance.isRepUnsent("5_0")) << "a run the server may still want is kept";
    }
}

TEST_F(MultiLayerTest, AGameStartedWhileTheServerIsDownSaysSoAndAsksAgainLessOften) {
    setPlayer(42, "Ann");
    setServerBaseUrlOverride("http://127.0.0.1:1/kestrun/");
    MultiLayer* lobby = enterLobby();
    pump();
    EXPECT_FALSE(lobby->isWaiting());
    EXPECT_EQ(lobby->getStatusText(), "The server cannot be reached, retrying");
    // 5 s doubling after each failure, at most 60 s.
    float waits[] = {10, 20, 40, 60, 60};
    for (float w : waits) {
        EXPECT_NEAR(lobby->getRefreshIn(), w, 0.5f);
        advance(lobby->getRefreshIn() + 0.25f);
    }
}

// The server keeps a keyed player's name for its key: a save without it (or with another) is told why
// the lobby stays empty, and New Match opens the name pop-up, since a new name is the way on.
TEST_F(MultiLayerTest, A401SaysTheSaveLostTheKeyAndNewMatchOffersANewName) {
    setPlayer(42, "Ann");
    bool registered = false;
    queryAnswer = [&] {
        return registered ? Answer{200, hexOf(answerOf({}))} : Answer{401, "the player's key is missing"};
    };
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    EXPECT_FALSE(lobby->isWaiting());
    EXPECT_EQ(lobby->getStatusText(),
              "This save lost the key to your name: tap New Match to choose a new name");
    EXPECT_NEAR(lobby->getRefreshIn(), 10, 0.5f) << "asked again later, like after any failure";
    ASSERT_TRUE(DBHandler::m_instance.setPlayerKey(42, std::string(64, 'd')));
    advance(lobby->getRefreshIn() + 0.25f);
    pump();
    EXPECT_EQ(lobby->getStatusText(),
              "The server refused this save's key to your name: tap New Match to choose a new name");

    size_t before = requests().size();
    tap(kNewBtn);
    InputNamePopWindow* popup = childOf<InputNamePopWindow>(lobby);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(requests().size(), before) << "no match request under the refused key";
    registered = true;
    ASSERT_NE(EditBox::getFocused(), nullptr);
    EditBox::getFocused()->insertText("Cy");
    tap(Vec2(438, 202));  // the pop-up's OK
    pump();
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), nullptr);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 317);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Cy");
    EXPECT_EQ(requests().back(), "query") << "the new player's list at once";
    EXPECT_EQ(lobby->getStatusText(), "");
}

TEST_F(MultiLayerTest, TheOpenLobbyAsksAgainByItselfAndUpdatesItsRowsInPlace) {
    setPlayer(42, "Ann");
    std::mutex m;
    std::vector<Json::Value> listed;
    for (int i = 0; i < 6; ++i) listed.push_back(entry(100 + i, 1, false, false));
    auto list = [&](std::vector<Json::Value> l) {
        std::lock_guard<std::mutex> lock(m);
        listed = std::move(l);
    };
    queryAnswer = [&] {
        std::lock_guard<std::mutex> lock(m);
        return Answer{200, hexOf(answerOf(listed))};
    };
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    ASSERT_EQ(lobby->getRowCount(), 6);
    PvpItemNode* first = lobby->getRow(0);
    lobby->getScrollView()->setContentOffset(Vec2(0, -160), false);  // scrolled half way down
    float offset = lobby->getScrollView()->getContentOffset().y;

    // The opponent raced: match 100 is the player's turn now, one round counted.
    std::vector<Json::Value> next = listed;
    next[0] = entry(100, 2, true, false);
    next[0]["win"] = 3;
    list(next);
    size_t asked = requests().size();
    advance(MultiLayer::kRefreshInterval - 1);
    EXPECT_EQ(requests().size(), asked) << "not before 5 s";
    advance(1.5f);
    EXPECT_EQ(requests().size(), asked + 1);
    EXPECT_EQ(requests().back(), "query");
    ASSERT_EQ(lobby->getRowCount(), 6);
    EXPECT_EQ(lobby->getRow(0), first) << "the same row, updated in place";
    EXPECT_TRUE(first->getPlayButton()->isVisible());
    EXPECT_EQ(first->getWinLabel()->getString(), "3");
    EXPECT_EQ(first->getEntry().nRound, 2);
    EXPECT_FLOAT_EQ(lobby->getScrollView()->getContentOffset().y, offset);

    // Never under a finger: a touch that is down holds the refresh until it is up.
    auto* td = Director::getInstance()->getTouchDispatcher();
    RefPtr<Touch> finger = Touch::create(1, Vec2(700, kWinH - 300), kWinH);
    td->touchesBegan({finger.get()});
    asked = requests().size();
    advance(MultiLayer::kRefreshInterval + 2);
    EXPECT_EQ(requests().size(), asked);
    td->touchesEnded({finger.get()});
    advance(0.5f);
    EXPECT_EQ(requests().size(), asked + 1);

    // A new match rebuilds the list, as far from its top as it was.
    next.push_back(entry(200, 0, true, true));
    list(next);
    float fromTop = lobby->getScrollView()->getContentOffset().y - (kWinH - 960);
    advance(MultiLayer::kRefreshInterval + 0.5f);
    ASSERT_EQ(lobby->getRowCount(), 7);
    EXPECT_FLOAT_EQ(lobby->getScrollView()->getContentOffset().y - (kWinH - 1120), fromTop);
}

TEST_F(MultiLayerTest, NewMatchWithNobodyYetSaysAnOpponentIsLookedForUntilTheMatchIsListed) {
    setPlayer(42, "Ann");
    std::atomic<bool> paired{false};
    queryAnswer = [&] {
        return Answer{200, hexOf(answerOf(paired ? std::vector<Json::Value>{entry(9, 0, true, true)}
                                                 : std::vector<Json::Value>{}))};
    };
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    ASSERT_NE(lobby->getLookingLabel(), nullptr);
    EXPECT_FALSE(lobby->getLookingLabel()->isVisible());
    tap(kNewBtn);
    pump();
    EXPECT_TRUE(lobby->isLookingForOpponent());
    EXPECT_TRUE(lobby->getLookingLabel()->isVisible());
    EXPECT_EQ(lobby->getLookingLabel()->getString(), "Looking for an opponent...");
    advance(MultiLayer::kRefreshInterval + 0.5f);
    EXPECT_TRUE(lobby->isLookingForOpponent()) << "still nobody";
    paired = true;  // the house (or a second player) took the waiting match
    advance(MultiLayer::kRefreshInterval + 0.5f);
    EXPECT_EQ(lobby->getRowCount(), 1);
    EXPECT_FALSE(lobby->isLookingForOpponent());
    EXPECT_FALSE(lobby->getLookingLabel()->isVisible());
}

TEST_F(MultiLayerTest, TheListHangsFromTheTopOfAViewRightOfTheButtons) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    struct Case {
        int rows;
        float containerHeight, row0Y, offsetY, backgroundY;
    } cases[] = {
        {0, 640, 0, 0, 640},
        {2, 640, 480, 0, 320},
        {6, 960, 800, -320, 0},
    };
    for (const Case& c : cases) {
        std::vector<Json::Value> entries;
        for (int i = 0; i < c.rows; ++i) entries.push_back(entry(100 + i, 0, true, true));
        lobby->pvpQueryResult(answerOf(entries, 7));
        SCOPED_TRACE(c.rows);
        ASSERT_EQ(lobby->getRowCount(), c.rows);
        ScrollView* view = lobby->getScrollView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getParent(), lobby->getScrollContainer());
        EXPECT_EQ(lobby->getScrollContainer()->getChildren().size(), 1u) << "the old list is gone";
        EXPECT_FLOAT_EQ(view->getPosition().x, 310);
        EXPECT_FLOAT_EQ(view->getViewSize().width, kWinW - 320);
        EXPECT_FLOAT_EQ(view->getViewSize().height, kWinH);
        EXPECT_EQ(view->getDirection(), kScrollViewDirectionVertical);
        EXPECT_TRUE(view->isClippingToBounds());
        EXPECT_FLOAT_EQ(view->getContainer()->getContentSize().height, c.containerHeight);
        EXPECT_FLOAT_EQ(view->getContentOffset().y, c.offsetY);
        if (c.rows > 0) {
            EXPECT_FLOAT_EQ(lobby->getRow(0)->getContentSize().height, 160);
            EXPECT_FLOAT_EQ(lobby->getRow(0)->getPosition().y, c.row0Y);
            EXPECT_FLOAT_EQ(lobby->getRow(c.rows - 1)->getPosition().y, c.containerHeight - 160 * c.rows);
        }
        Scale9Sprite* bg = nullptr;
        for (Node* n : view->getContainer()->getChildren())
            if (auto* s = dynamic_cast<Scale9Sprite*>(n)) bg = s;
        ASSERT_NE(bg, nullptr);
        EXPECT_FLOAT_EQ(bg->getContentSize().height, 160.0f * c.rows);
        EXPECT_FLOAT_EQ(bg->getPosition().y, c.backgroundY);
        EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nWin, 7) << "the win count is stored";
    }
    // An answer that is not a match list leaves the list and the count.
    lobby->showWaiting(true);
    lobby->pvpQueryResult("not json");
    EXPECT_EQ(lobby->getRowCount(), 6);
    EXPECT_FALSE(lobby->isWaiting());
}

TEST_F(MultiLayerTest, ARowShowsTheOpponentTheCountsAndPlayOnlyOnThePlayersTurn) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(answerOf({entry(1, 0, true, true, 9, "Bo"), entry(2, 1, false, false, 8, "Cy")}));
    PvpItemNode* mine = lobby->getRow(0);
    PvpItemNode* theirs = lobby->getRow(1);
    EXPECT_EQ(mine->getNameLabel()->getString(), "Bo");
    EXPECT_EQ(theirs->getNameLabel()->getString(), "Cy");
    EXPECT_EQ(mine->getWinLabel()->getString(), "2");
    EXPECT_EQ(mine->getLossLabel()->getString(), "1");
    EXPECT_TRUE(mine->getPlayButton()->isVisible());
    EXPECT_FALSE(mine->getWaitingLabel()->isVisible());
    EXPECT_FALSE(theirs->getPlayButton()->isVisible());
    EXPECT_TRUE(theirs->getWaitingLabel()->isVisible());
    tap(playButtonOfRow(1));  // nothing there to press
    EXPECT_TRUE(m_races.empty());
}

TEST_F(MultiLayerTest, ADragThatStartsOnAPlayButtonScrollsTheListAndPlaysNothing) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    std::vector<Json::Value> entries;
    for (int i = 0; i < 6; ++i) entries.push_back(entry(100 + i, 0, true, true));
    lobby->pvpQueryResult(answerOf(entries));
    float before = lobby->getScrollView()->getContentOffset().y;
    drag(playButtonOfRow(0), playButtonOfRow(0) + Vec2(0, 100));
    EXPECT_GT(lobby->getScrollView()->getContentOffset().y, before + 50);
    EXPECT_TRUE(m_races.empty());
    EXPECT_FALSE(lobby->getRow(0)->getPlayButton()->isHighlighted());
}

TEST_F(MultiLayerTest, PlayDownloadsWhatTheRoundNeedsAndStartsTheRace) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    struct Case {
        const char* what;
        int round;
        bool rs;
        std::vector<std::string> present;  // opponent files already on the device
        std::vector<std::string> downloads;
    } cases[] = {
        {"round 0 races the recording", 0, false, {}, {"download 30_0_9"}},
        {"round 3 without files", 3, false, {}, {"download 30_3_9", "download 30_2_9"}},
        {"round 3 with both files", 3, false, {"30_3_9.rep", "30_2_9.rep"}, {}},
        {"round 3 with the watch file only", 3, false, {"30_2_9.rep"}, {"download 30_3_9"}},
        {"a recording needs nothing", 2, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"30_0_9.rep", "30_2_9.rep", "30_3_9.rep"}) std::remove(file(f).c_str());
        for (const std::string& f : c.present) ASSERT_TRUE(testsupport::writeFile(file(f), replayBytes()));
        m_races.clear();
        size_t before = requests().size();
        Json::Value e = entry(30, c.round, true, c.rs);
        lobby->pvpQueryResult(answerOf({e}));
        ASSERT_EQ(lobby->getRowCount(), 1);
        size_t sounds = buttonSounds();
        tap(playButtonOfRow(0));
        EXPECT_EQ(buttonSounds(), sounds + 1);
        pump();
        std::vector<std::string> seen = requests();
        std::vector<std::string> made(seen.begin() + long(before), seen.end());
        std::sort(made.begin(), made.end());
        std::vector<std::string> want = c.downloads;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(made, want);
        for (const std::string& d : c.downloads) EXPECT_TRUE(fileExists(d.substr(9) + ".rep")) << d;
        ASSERT_EQ(m_races.size(), 1u);
        EXPECT_EQ(m_races[0], typed(e));
        EXPECT_EQ(m_raceCar, "jeep");
        EXPECT_FALSE(lobby->isWaiting());
    }
}

TEST_F(MultiLayerTest, AFailedDownloadHidesTheIndicatorAndATapLaterTriesAgain) {
    setPlayer(42, "Ann");
    bool fail = true;
    downloadAnswer = [&](const Json::Value&) {
        return fail ? Answer{404, "gone"} : Answer{200, replayBytes()};
    };
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(answerOf({entry(30, 0, true, false)}));
    tap(playButtonOfRow(0));
    EXPECT_TRUE(lobby->isWaiting());
    pump();
    EXPECT_FALSE(lobby->isWaiting());
    EXPECT_TRUE(lobby->getRow(0)->getPendingDownloads().empty());
    EXPECT_FALSE(fileExists("30_0_9.rep"));
    EXPECT_TRUE(m_races.empty());
    fail = false;
    tap(playButtonOfRow(0));
    pump();
    EXPECT_EQ(requests().back(), "download 30_0_9");
    EXPECT_EQ(m_races.size(), 1u);
}

TEST_F(MultiLayerTest, FilesAreProbedBeforeEveryRaceStart) {
    setPlayer(42, "Ann");
    std::string served = replayBytes();
    downloadAnswer = [&](const Json::Value&) { return Answer{200, served}; };
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(answerOf({entry(30, 0, true, false)}));

    // A file on the device that does not read is deleted, fetched again, and then raced.
    ASSERT_TRUE(testsupport::writeFile(file("30_0_9.rep"), "not a replay"));
    tap(playButtonOfRow(0));
    pump();
    EXPECT_EQ(requests().back(), "download 30_0_9");
    EXPECT_EQ(m_races.size(), 1u);

    // A download that does not read starts nothing and is gone, so the next tap fetches it again.
    m_races.clear();
    std::remove(file("30_0_9.rep").c_str());
    served = "garbage";
    tap(playButtonOfRow(0));
    pump();
    EXPECT_TRUE(m_races.empty());
    EXPECT_FALSE(lobby->isWaiting());
    EXPECT_FALSE(fileExists("30_0_9.rep"));

    // A replay driven on a map that is not a head-to-head map is not raced.
    served = replayBytes("countryside");
    tap(playButtonOfRow(0));
    pump();
    EXPECT_TRUE(m_races.empty());
}

TEST_F(MultiLayerTest, AMapThisVersionLacksShowsTheNewVersionPopupAndNoRaceStarts) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    struct Case {
        const char* what;
        Json::Value e;
        bool popup;  // after the list is built
        bool raced;  // the race needs only known head-to-head maps
    } cases[] = {
        {"both maps known", entry(1, 0, true, true), false, true},
        // A recording ends in the lobby: the next round's map is not needed yet.
        {"next round's map missing, recording", entry(1, 0, true, true, 9, "Bo", "pvp_meadow", ""), true,
         true},
        {"next round's map missing, racing", entry(1, 0, true, false, 9, "Bo", "pvp_meadow", ""), true,
         false},
        {"unknown map", entry(1, 2, true, true, 9, "Bo", "pvp_volcano", "pvp_meadow"), true, false},
        {"a normal map named for a round", entry(1, 0, true, true, 9, "Bo", "countryside", "pvp_meadow"),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (UpgradePopWindow* old = childOf<UpgradePopWindow>(lobby)) old->removeFromParent();
        EXPECT_EQ(MultiLayer::checkNewVersion(typed(c.e)), c.popup);
        lobby->pvpQueryResult(answerOf({c.e}));
        EXPECT_EQ(childOf<UpgradePopWindow>(lobby) != nullptr, c.popup);
        EXPECT_EQ(lobby->getRowCount(), 1) << "the list is built all the same";
    }
    // Whatever the list showed, a map that is not a known head-to-head map never starts a race.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (UpgradePopWindow* old = childOf<UpgradePopWindow>(lobby)) old->removeFromParent();
        m_races.clear();
        lobby->startRace(typed(c.e));
        EXPECT_EQ(m_races.size(), c.raced ? 1u : 0u);
        EXPECT_EQ(childOf<UpgradePopWindow>(lobby) == nullptr, c.raced);
    }
}

TEST_F(MultiLayerTest, TheNewVersionPopupOpensTheStorePageAndTheBackKeyClosesIt) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(answerOf({entry(1, 0, true, true, 9, "Bo", "pvp_meadow", "")}));
    ASSERT_NE(childOf<UpgradePopWindow>(lobby), nullptr);
    testsupport::LogCapture logs;
    size_t sounds = buttonSounds();
    tap(Vec2(568, 224));  // its button
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_TRUE(logs.contains("rateApp:"));
    EXPECT_NE(childOf<UpgradePopWindow>(lobby), nullptr) << "the pop-up stays";
    tap(playButtonOfRow(0));
    EXPECT_TRUE(m_races.empty()) << "the pop-up takes every touch";
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(childOf<UpgradePopWindow>(lobby), nullptr);
    EXPECT_EQ(buttonSounds(), sounds + 2);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), lobby);
}

TEST_F(MultiLayerTest, NewMatchAsksTheServerUnlessARequestIsUnderWayOrTheNameIsMissing) {
    setPlayer(42, "Ann");
    std::string answer = " ";
    matchAnswer = [&] { return Answer{200, hexOf(answer)}; };
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    tap(kNewBtn);
    EXPECT_TRUE(lobby->isWaiting());
    tap(kNewBtn);  // the match request is in flight: nothing more
    pump();
    EXPECT_EQ(requests(), (std::vector<std::string>{"query", "match Ann"}));
    EXPECT_FALSE(lobby->isWaiting()) << "\" \": nobody to play yet";
    EXPECT_EQ(lobby->getRowCount(), 0);

    answer = answerOf({entry(3, 0, true, true)}, 1);
    tap(kNewBtn);
    pump();
    EXPECT_EQ(lobby->getRowCount(), 1);

    setPlayer(0, "");
    tap(kNewBtn);
    EXPECT_NE(childOf<InputNamePopWindow>(lobby), nullptr);
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(MultiLayerTest, BackBeforeALateAnswerLeavesTheLobbyAndTheAnswerChangesNothing) {
    setPlayer(42, "Ann");
    std::atomic<bool> release{false};
    queryAnswer = [&] {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Answer{200, hexOf(answerOf({entry(1, 0, true, true)}, 9))};
    };
    startServer();
    MultiLayer* lobby = enterLobby();
    RefPtr<MultiLayer> keep(lobby);
    frames(2);
    size_t sounds = buttonSounds();
    tap(kBackBtn);
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_EQ(PvpQuery::m_instance.m_pListener, nullptr);
    release = true;
    pump();
    frames(30);  // the fade is over
    EXPECT_NE(
        dynamic_cast<ChooseMapLayer*>(Director::getInstance()->getRunningScene()->getChildren().front()),
        nullptr);
    EXPECT_EQ(lobby->getRowCount(), 0);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nWin, 0);
    for (auto* l : {static_cast<void*>(PvpQuery::m_instance.m_pListener),
                    static_cast<void*>(PvpMatch::m_instance.m_pListener),
                    static_cast<void*>(UploadReplay::m_instance.m_pListener),
                    static_cast<void*>(DownloadReplay::m_instance.m_pListener),
                    static_cast<void*>(NetPostName::m_instance.m_pListener),
                    static_cast<void*>(SocialPlugin::m_instance.getDelegate())})
        EXPECT_EQ(l, nullptr);
}

TEST_F(MultiLayerTest, TheBackKeyLeadsToMapSelection) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), lobby);
    BackButtonHandler::m_instance.BackButtonPressed();
    auto* fade = dynamic_cast<TransitionFade*>(Director::getInstance()->getNextScene());
    ASSERT_NE(fade, nullptr);
    EXPECT_NE(dynamic_cast<ChooseMapLayer*>(fade->getInScene()->getChildren().front()), nullptr);
}

TEST_F(MultiLayerTest, LeavingForARaceClearsEveryListener) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(answerOf({entry(1, 0, true, true)}));
    SocialPlugin::m_instance.setDelegate(lobby);
    m_bRaceReplacesLobby = true;
    tap(playButtonOfRow(0));
    ASSERT_EQ(m_races.size(), 1u);
    frames(1);  // the race scene replaces the lobby
    EXPECT_EQ(PvpQuery::m_instance.m_pListener, nullptr);
    EXPECT_EQ(PvpMatch::m_instance.m_pListener, nullptr);
    EXPECT_EQ(UploadReplay::m_instance.m_pListener, nullptr);
    EXPECT_EQ(DownloadReplay::m_instance.m_pListener, nullptr);
    EXPECT_EQ(SocialPlugin::m_instance.getDelegate(), nullptr);
}

TEST_F(MultiLayerTest, TheInviteButtonLogsInFirstAndTheRankButtonOnlyLogs) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    testsupport::LogCapture logs;
    size_t sounds = buttonSounds();
    tap(kRankBtn);
    EXPECT_TRUE(logs.contains("onRankBtnClicked"));

    // A failed login says so in a message box and opens nothing.
    SocialPlugin::m_instance.scriptNextCode(SocialPlugin::Call::Login, 300, "no network");
    tap(kInviteBtn);
    frames(2);
    EXPECT_TRUE(logs.contains("onFBBtnClicked"));
    EXPECT_FALSE(SocialPlugin::m_instance.isLoggedIn());
    EXPECT_EQ(childOf<InviteFriendPopWindow>(lobby), nullptr);
    MessageBoxLayer* box = childOf<MessageBoxLayer>(Director::getInstance()->getRunningScene());
    ASSERT_NE(box, nullptr);
    box->removeFromParent();

    tap(kInviteBtn);
    EXPECT_EQ(childOf<InviteFriendPopWindow>(lobby), nullptr) << "the login answers on a later frame";
    frames(2);
    EXPECT_TRUE(SocialPlugin::m_instance.isLoggedIn());
    InviteFriendPopWindow* invite = childOf<InviteFriendPopWindow>(lobby);
    ASSERT_NE(invite, nullptr);
    invite->onCancelBtnClicked();
    EXPECT_EQ(SocialPlugin::m_instance.getDelegate(), lobby);
    tap(kInviteBtn);  // logged in now: at once
    EXPECT_NE(childOf<InviteFriendPopWindow>(lobby), nullptr);
    EXPECT_EQ(buttonSounds(), sounds + 1) << "only cancel clicked";
}

TEST_F(MultiLayerTest, TheHeadToHeadCardShowsTheWinCountTheServerReported) {
    setPlayer(42, "Ann");
    startServer();
    MultiLayer* lobby = enterLobby();
    pump();
    lobby->pvpQueryResult(answerOf({}, 7));
    MapNode* card = MapNode::node("pvpmap");
    Scene* s = Scene::create();
    s->addChild(card);
    Director::getInstance()->replaceScene(s);
    frames(1);
    EXPECT_EQ(card->getBestDisLabel()->getString(), "Wins: 7");
}

}  // namespace
