#include "game/scene/MultiLayer.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/Autopilot.h"
#include "game/levelsvg/GameNode.h"
#include "game/net/DownloadReplay.h"
#include "game/net/NetPostName.h"
#include "game/net/PvpAnswer.h"
#include "game/net/PvpBodies.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/InputNamePopWindow.h"
#include "game/scene/InviteFriendPopWindow.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/PvpItemNode.h"
#include "game/scene/ScrollView.h"
#include "game/scene/UIBackGroundLayer.h"
#include "game/scene/UpgradePopWindow.h"
#include "game/util/GameUtil.h"
#include "protocol/RequestBodies.h"

using namespace kengine;

std::function<Scene*(const PvpEntry&, const std::string&)> MultiLayer::s_raceSceneFactory;

namespace {
constexpr int kWaitingZOrder = 50;
constexpr int kStatusZOrder = 60;  // above the indicator: a failure is read while it waits
constexpr float kStatusY = 22, kLookingY = 54;
// News (a dropped run) stays this long; failures stay until an answer clears them.
constexpr float kNewsTime = 15.0f;
constexpr const char* kRefreshKey = "lobby.refresh";

bool isPvpMap(const std::string& key) {
    const MapInfoLoader& maps = MapInfoLoader::m_instance;
    return maps.isMapExist(key) && maps.getMapType(key) == MAPTYPE_PVP;
}

bool anyRequestBusy() {
    return PvpQuery::m_instance.isBusy() || PvpMatch::m_instance.isBusy() ||
           NetPostName::m_instance.isBusy() || UploadReplay::m_instance.isBusy() ||
           DownloadReplay::m_instance.isBusy();
}

bool hasName() { return !DBHandler::m_instance.getUserInfo()->strName.empty(); }

// The pause after the n-th failure in a row: base doubled n - 1 times, at most max.
float backoff(float base, float max, int failures) {
    float t = base;
    for (int i = 1; i < failures && t < max; ++i) t *= 2;
    return std::min(t, max);
}

LabelTTF* lobbyLine(const std::string& name, float y, float listWidth) {
    LabelTTF* label = LabelTTF::create("", "Arial", 24);
    if (!label) return nullptr;
    label->setName(name);
    label->enableStroke(Color3B::black(), 2);
    label->setPosition(Vec2(MultiLayer::kListLeft + listWidth / 2, y));
    label->setVisible(false);
    return label;
}

}  // namespace

Scene* MultiLayer::scene(const std::string& carKey) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("UIBackGroundLayer", UIBackGroundLayerLoader::loader());
    Node* root = GameUtil::layoutNodeInVisible("MultiLayer", MultiLayerLoader::loader(),
                                               "ccb/MultiLayer.ccbi", library);
    auto* layer = dynamic_cast<MultiLayer*>(root);
    if (!layer) {
        // Without its layout the lobby still lists and starts matches.
        log("MultiLayer: ccb/MultiLayer.ccbi did not give a MultiLayer");
        layer = create();
    }
    Scene* s = Scene::create();
    if (layer) {
        layer->m_strCarKey = carKey;
        s->addChild(layer);
    }
    return s;
}

MultiLayer* MultiLayer::create() { return createAutoreleased<MultiLayer>(); }

bool MultiLayer::init() {
    if (!Layer::init()) return false;
    m_bindings.bind("m_pScrollContainer", m_pScrollContainer);
    m_bindings.bind("m_pMultiFaceBook", m_pMultiFaceBook);
    m_bindings.bind("m_pMultiRank", m_pMultiRank);
    return true;
}

void MultiLayer::onEnter() {
    Layer::onEnter();
    PlatFormUtil::hideAd();
    BackButtonHandler::m_instance.setListener(this);
    if (!m_pScrollContainer) {
        m_pScrollContainer = Node::create();
        addChild(m_pScrollContainer.get());
    }
    if (!m_pLoading) {
        Size win = Director::getInstance()->getWinSize();
        m_pLoading = LoadingLayer::create(Size(win.width - kWaitingLeft, win.height), true);
        m_pLoading->setPosition(Vec2(kWaitingLeft, 0));
        m_pLoading->setName("lobbyWaiting");
        addChild(m_pLoading.get(), kWaitingZOrder);
        float width = win.width - kListMargin;
        m_pStatusLabel = lobbyLine("lobbyStatus", kStatusY, width);
        if (m_pStatusLabel) addChild(m_pStatusLabel.get(), kStatusZOrder);
        m_pLookingLabel = lobbyLine("lobbyLooking", kLookingY, width);
        if (m_pLookingLabel) {
            m_pLookingLabel->setString("Looking for an opponent...");
            addChild(m_pLookingLabel.get(), kStatusZOrder);
        }
    }
    if (!isScheduled(kRefreshKey)) schedule([this](float dt) { tick(dt); }, kRefreshKey);
    m_fRefreshIn = kRefreshInterval;
    showWaiting(true);
    if (!hasName()) {
        addChild(InputNamePopWindow::node(), kPopupZOrder);
        return;
    }
    sendQueueOrQuery();
}

void MultiLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    stopListening();
    Layer::onExit();
}

void MultiLayer::stopListening() {
    PvpQuery::m_instance.m_pListener = nullptr;
    PvpMatch::m_instance.m_pListener = nullptr;
    UploadReplay::m_instance.m_pListener = nullptr;
    DownloadReplay::m_instance.m_pListener = nullptr;
    NetPostName::m_instance.m_pListener = nullptr;
    SocialPlugin::m_instance.setDelegate(nullptr);
}

void MultiLayer::sendQueueOrQuery() {
    std::vector<UnsentPVPRep> queue = DBHandler::m_instance.queryAllUnsentPvpRep();
    UploadReplay& upload = UploadReplay::m_instance;
    // Rounds of a match go in order, so the first run holds the queue: while it pauses after a failure,
    // waits for a query to settle its refusal, or is already on its way, the matches are asked for.
    if (!queue.empty() && m_fUploadPause <= 0) {
        const UnsentPVPRep& first = queue.front();
        if (!upload.refusalOf(first.nPvpId, first.nRound) && !upload.isSending(first.nPvpId, first.nRound)) {
            m_strSentKey = first.strKey;
            std::string file = kprotocol::replayFileName(first.nPvpId, first.nRound,
                                                         DBHandler::m_instance.getUserInfo()->nUserId);
            upload.m_pListener = this;
            upload.uploadReplayRequest(first.nPvpId, first.nRound, first.fRepTime, file.c_str());
            return;
        }
    }
    PvpQuery::m_instance.m_pListener = this;
    PvpQuery::m_instance.pvpQueryRequest();
}

void MultiLayer::tick(float dt) {
    if (m_fUploadPause > 0) m_fUploadPause = std::max(0.0f, m_fUploadPause - dt);
    if (m_fStatusLeft > 0) {
        m_fStatusLeft -= dt;
        if (m_fStatusLeft <= 0) setStatus("");
    }
    if (!hasName()) return;
    m_fRefreshIn -= dt;
    if (m_fRefreshIn > 0) return;
    // Never over an answer still to come, nor under a finger that may be pressing a row.
    if (anyRequestBusy() || Director::getInstance()->getTouchDispatcher()->hasTouchesDown()) return;
    m_fRefreshIn = kRefreshInterval;  // set again by the answer
    sendQueueOrQuery();
}

void MultiLayer::setStatus(const std::string& text, float shownFor) {
    m_strStatus = text;
    m_fStatusLeft = text.empty() ? 0 : shownFor;
    if (!m_pStatusLabel) return;
    m_pStatusLabel->setString(text);
    m_pStatusLabel->setVisible(!text.empty());
}

std::string MultiLayer::failureText(int code, bool upload) {
    char text[96];
    if (code == 401) {
        // The server keeps the name for the key it gave; a save without that key cannot win it back.
        const UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
        return DBHandler::m_instance.getPlayerKey(user->nUserId).empty()
                   ? "This save lost the key to your name: tap New Match to choose a new name"
                   : "The server refused this save's key to your name: tap New Match to choose a new name";
    }
    if (code == 0)
        return "The server cannot be reached, retrying";
    else if (code == 200)
        snprintf(text, sizeof text, "The server's answer cannot be used, retrying");
    else if (code == 429 || code == 503)
        snprintf(text, sizeof text, "The server is busy, retrying");
    else if (code >= 500)
        snprintf(text, sizeof text, "The server has a problem (%d), retrying", code);
    else if (upload)
        snprintf(text, sizeof text, "The server refused a run (%d), retrying", code);
    else
        snprintf(text, sizeof text, "The server refused the request (%d), retrying", code);
    return text;
}

void MultiLayer::onUploadReplaySuccess(std::string) {
    // A 200 answer that did not take the run (status not 1, another run named) is a failure too: the
    // same run would otherwise go out again at once, for ever.
    if (!m_strSentKey.empty() && DBHandler::m_instance.isRepUnsent(m_strSentKey)) {
        uploadFailed(200);
        return;
    }
    m_nUploadFailures = 0;
    sendQueueOrQuery();
}

void MultiLayer::onUploadReplayFailed(int pvpId, int round, int code) {
    log("MultiLayer: the run %d_%d was not sent (%d); it stays queued", pvpId, round, code);
    uploadFailed(code);
}

void MultiLayer::uploadFailed(int code) {
    if (code == 401) m_bKeyRefused = true;
    ++m_nUploadFailures;
    float pause = backoff(kUploadPauseFirst, kUploadPauseMax, m_nUploadFailures);
    long retryAfter = UploadReplay::m_instance.getLastRetryAfter();
    if (code != 200 && retryAfter > 0) pause = std::max(pause, std::min(float(retryAfter), kRetryAfterMax));
    m_fUploadPause = pause;
    setStatus(failureText(code, true));
    // The queue waits; the list does not.
    sendQueueOrQuery();
}

void MultiLayer::pvpQueryResult(std::string text) {
    PvpAnswer::MatchList list;
    if (!PvpAnswer::parseMatchList(text, &list)) {
        queryFailed(200);
        return;
    }
    DBHandler::m_instance.setPvpWinCount(list.winCount);
    listAnswered(list.entries);
}

void MultiLayer::listAnswered(const std::vector<PvpEntry>& entries) {
    m_nQueryFailures = 0;
    m_bKeyRefused = false;
    m_fRefreshIn = kRefreshInterval;
    showWaiting(false);
    buildList(entries);
    if (m_bLooking) {
        for (const PvpEntry& e : entries)
            if (std::find(m_vecMatchesBeforeLooking.begin(), m_vecMatchesBeforeLooking.end(), e.nPvpId) ==
                m_vecMatchesBeforeLooking.end())
                m_bLooking = false;
    }
    if (m_pLookingLabel) m_pLookingLabel->setVisible(m_bLooking);

    // A refused run leaves the queue once this answer shows the server no longer expects it.
    int dropped = UploadReplay::m_instance.settleRefusals(entries);
    if (dropped > 0) {
        setStatus(dropped == 1 ? "The server refused a run: it is dropped"
                               : "The server refused " + std::to_string(dropped) + " runs: they are dropped",
                  kNewsTime);
        m_nUploadFailures = 0;
        m_fUploadPause = 0;
        // The runs behind it go on at once.
        if (!DBHandler::m_instance.queryAllUnsentPvpRep().empty()) sendQueueOrQuery();
    } else if (m_fUploadPause <= 0 && m_fStatusLeft <= 0) {
        setStatus("");
    }

    std::vector<PvpEntry> newVersion;
    for (const PvpEntry& e : entries)
        if (checkNewVersion(e)) newVersion.push_back(e);
    if (!newVersion.empty() && newVersion != m_vecNewVersionShown) showNewVersionPopup();
    m_vecNewVersionShown = newVersion;
}

void MultiLayer::pvpQueryFailed(int code) { queryFailed(code); }

void MultiLayer::queryFailed(int code) {
    if (code == 401) m_bKeyRefused = true;
    ++m_nQueryFailures;
    m_fRefreshIn = backoff(kRefreshInterval, kRefreshMax, m_nQueryFailures + 1);
    showWaiting(false);
    setStatus(failureText(code, false));
}

void MultiLayer::pvpMatchResult(std::string text) {
    if (text == " ") {
        // Nobody to pair with yet: the server keeps the player waiting, and a later list shows the match.
        showWaiting(false);
        m_bLooking = true;
        m_vecMatchesBeforeLooking.clear();
        for (const RefPtr<PvpItemNode>& row : m_vecRows)
            m_vecMatchesBeforeLooking.push_back(row->getEntry().nPvpId);
        if (m_pLookingLabel) m_pLookingLabel->setVisible(true);
        return;
    }
    pvpQueryResult(text);
}

void MultiLayer::pvpMatchFailed(int code) {
    showWaiting(false);
    if (code == 401) {
        m_bKeyRefused = true;
        setStatus(failureText(code, false));
        return;
    }
    setStatus(code == 0 ? std::string("No new match: the server cannot be reached")
                        : "No new match: the server answered " + std::to_string(code));
}

bool MultiLayer::checkNewVersion(const PvpEntry& entry) {
    const MapInfoLoader& maps = MapInfoLoader::m_instance;
    return !(maps.isMapExist(entry.strMap) && maps.isMapExist(entry.strNextMap));
}

void MultiLayer::buildList(const std::vector<PvpEntry>& entries) {
    Size win = Director::getInstance()->getWinSize();
    float width = win.width - kListMargin;
    // The same matches in the same order: the rows take their new entries in place (a refresh), so the
    // scroll position, a pressed button and a download under way all stay.
    bool same = m_pScrollView && m_vecRows.size() == entries.size();
    for (size_t i = 0; same && i < entries.size(); ++i)
        same = m_vecRows[i]->getEntry().nPvpId == entries[i].nPvpId;
    if (same) {
        for (size_t i = 0; i < entries.size(); ++i) m_vecRows[i]->setEntry(entries[i]);
        return;
    }
    // Otherwise the list is built anew, as far scrolled from its top as it was.
    float scrolled = 0;
    if (m_pScrollView)
        scrolled = m_pScrollView->getContentOffset().y -
                   (win.height - m_pScrollView->getContainer()->getContentSize().height);
    Node* container = Node::create();
    Scale9Sprite* background = Scale9Sprite::create("multi/multi_bar_bg.png");
    if (background) {
        background->setAnchorPoint(Vec2(0, 0));
        container->addChild(background);
    }
    m_vecRows.clear();
    float rowHeight = kRowHeight;
    for (const PvpEntry& e : entries) {
        PvpItemNode* row = PvpItemNode::node(this, e, Size(width, kRowHeight));
        row->nameControls(int(m_vecRows.size()));
        if (row->getContentSize().height > 0) rowHeight = row->getContentSize().height;
        m_vecRows.push_back(row);
    }
    float rows = float(m_vecRows.size()) * rowHeight;
    float height = std::max(rows, win.height);
    if (background) {
        background->setContentSize(Size(width, rows));
        background->setVisible(rows > 0);
        // A short list hangs from the top.
        if (rows < win.height) background->setPosition(Vec2(0, win.height - rows));
    }
    for (size_t i = 0; i < m_vecRows.size(); ++i) {
        m_vecRows[i]->setPosition(Vec2(0, height - float(i + 1) * rowHeight));
        container->addChild(m_vecRows[i].get());
    }
    container->setContentSize(Size(width, height));

    m_pScrollContainer->removeAllChildren();
    m_pScrollView = ScrollView::create(Size(width, win.height), container);
    m_pScrollView->setDirection(kScrollViewDirectionVertical);
    m_pScrollView->setClippingToBounds(true);
    m_pScrollView->setBounceable(true);
    // Ahead of the rows' play buttons, so a drag that starts on one still scrolls; behind pop-ups and
    // the waiting indicator, which take their touches first.
    m_pScrollView->setTouchPriority(kListTouchPriority);
    m_pScrollView->setPosition(Vec2(kListLeft, 0));
    float top = win.height - height;
    m_pScrollView->setContentOffset(Vec2(0, std::min(0.0f, std::max(top, top + scrolled))), false);
    m_pScrollContainer->addChild(m_pScrollView.get());
}

PvpItemNode* MultiLayer::getRow(int index) const {
    return index >= 0 && index < getRowCount() ? m_vecRows[size_t(index)].get() : nullptr;
}

void MultiLayer::showWaiting(bool on) {
    if (m_pLoading) m_pLoading->setVisible(on);
}

bool MultiLayer::isWaiting() const { return m_pLoading && m_pLoading->isVisible(); }

void MultiLayer::onPostNameSuccess() {
    showWaiting(false);
    if (!m_bKeyRefused) return;
    // Registered anew after a refused key: the list is the new player's.
    m_bKeyRefused = false;
    setStatus("");
    buildList({});
    if (!anyRequestBusy()) sendQueueOrQuery();
}

void MultiLayer::onNewBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    if (anyRequestBusy()) return;
    // The old name stays with the key the save lost; a new name (and its own key) is the way on.
    if (!hasName() || m_bKeyRefused) {
        addChild(InputNamePopWindow::node(), kPopupZOrder);
        return;
    }
    showWaiting(true);
    PvpMatch::m_instance.m_pListener = this;
    PvpMatch::m_instance.pvpMatchRequest();
}

void MultiLayer::startRace(const PvpEntry& entry) {
    // The maps of this turn come from the server: only head-to-head maps of this version are raced.
    if (!isPvpMap(entry.strMap) || (!entry.bRs && !isPvpMap(entry.strNextMap))) {
        log("MultiLayer: match %d names a map this version has no head-to-head level for", entry.nPvpId);
        showNewVersionPopup();
        return;
    }
    Scene* next = nullptr;
    if (s_raceSceneFactory) {
        next = s_raceSceneFactory(entry, m_strCarKey);
    } else {
        next = GameNode::scene("", m_strCarKey, &entry, false, 1);  // with the built-in driver
    }
    if (!next) return;
    stopListening();
    Director::getInstance()->replaceScene(next);
}

void MultiLayer::showNewVersionPopup() {
    for (Node* child : getChildren())
        if (dynamic_cast<UpgradePopWindow*>(child)) return;
    addChild(UpgradePopWindow::node(), kPopupZOrder);
}

void MultiLayer::onFBBtnClicked() {
    log("onFBBtnClicked");
    if (SocialPlugin::m_instance.isLoggedIn()) {
        openInvitation();
        return;
    }
    SocialPlugin::m_instance.setDelegate(this);
    SocialPlugin::m_instance.login();
}

void MultiLayer::fbSessionCallback(int code, const char* message) {
    if (code == SocialPlugin::kCodeLoginOk) {
        openInvitation();
        return;
    }
    messageBox(message ? message : "", "Facebook Login Failed");
}

void MultiLayer::openInvitation() {
    for (Node* child : getChildren())
        if (dynamic_cast<InviteFriendPopWindow*>(child)) return;
    addChild(InviteFriendPopWindow::node(), kPopupZOrder);
}

void MultiLayer::onRankBtnClicked() { log("onRankBtnClicked"); }

void MultiLayer::onBackBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    // Late answers must not reach a lobby that is fading out.
    stopListening();
    Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, ChooseMapLayer::scene()));
}

MenuCallback MultiLayer::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onBackBtnClicked") return [this](Ref*) { onBackBtnClicked(); };
    if (name == "onNewBtnClicked") return [this](Ref*) { onNewBtnClicked(); };
    if (name == "onFBBtnClicked") return [this](Ref*) { onFBBtnClicked(); };
    if (name == "onRankBtnClicked") return [this](Ref*) { onRankBtnClicked(); };
    return {};
}

ControlCallback MultiLayer::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onBackBtnClicked") return [this](Ref*, unsigned) { onBackBtnClicked(); };
    if (name == "onNewBtnClicked") return [this](Ref*, unsigned) { onNewBtnClicked(); };
    if (name == "onFBBtnClicked") return [this](Ref*, unsigned) { onFBBtnClicked(); };
    if (name == "onRankBtnClicked") return [this](Ref*, unsigned) { onRankBtnClicked(); };
    return {};
}
