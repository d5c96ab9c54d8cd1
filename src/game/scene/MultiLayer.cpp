#include "game/scene/MultiLayer.h"

#include "engine/base/Log.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/bodynode/Autopilot.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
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

using namespace kengine;

std::function<Scene*(const Json::Value&, const std::string&)> MultiLayer::s_raceSceneFactory;

namespace {
constexpr int kWaitingZOrder = 50;
// Answers that leave the first queued replay in place before this visit stops resending it and asks for
// the matches; the row stays queued for the next visit.
constexpr int kMaxResendsPerVisit = 3;

bool isPvpMap(const std::string& key) {
    const MapInfoLoader& maps = MapInfoLoader::m_instance;
    return maps.isMapExist(key) && maps.getMapType(key) == MAPTYPE_PVP;
}

std::string mapOfRound(const Json::Value& entry, int round) {
    const Json::Value& v = entry["map_" + std::to_string(round)];
    return v.isString() ? v.asString() : std::string();
}

bool anyRequestBusy() {
    return PvpQuery::m_instance.isBusy() || PvpMatch::m_instance.isBusy() ||
           NetPostName::m_instance.isBusy() || UploadReplay::m_instance.isBusy() ||
           DownloadReplay::m_instance.isBusy();
}

bool hasName() { return !DBHandler::m_instance.getUserInfo()->strName.empty(); }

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
    }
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
    if (!queue.empty() && m_strResendKey == queue.front().strKey && m_nResendCount >= kMaxResendsPerVisit) {
        log("MultiLayer: the server keeps refusing the replay %s; it stays queued", m_strResendKey.c_str());
        queue.clear();
    }
    if (queue.empty()) {
        m_strResendKey.clear();
        m_nResendCount = 0;
        PvpQuery::m_instance.m_pListener = this;
        PvpQuery::m_instance.pvpQueryRequest();
        return;
    }
    const UnsentPVPRep& first = queue.front();
    if (m_strResendKey != first.strKey) {
        m_strResendKey = first.strKey;
        m_nResendCount = 0;
    }
    ++m_nResendCount;
    std::string file =
        PvpBodies::replayFileName(first.nPvpId, first.nRound, DBHandler::m_instance.getUserInfo()->nUserId);
    UploadReplay::m_instance.m_pListener = this;
    UploadReplay::m_instance.uploadReplayRequest(first.nPvpId, first.nRound, first.fRepTime, file.c_str());
}

void MultiLayer::onUploadReplaySuccess(std::string) { sendQueueOrQuery(); }

void MultiLayer::pvpQueryResult(std::string text) {
    PvpAnswer::MatchList list;
    if (PvpAnswer::parseMatchList(text, &list)) {
        DBHandler::m_instance.setPvpWinCount(list.winCount);
        buildList(list.entries);
    }
    showWaiting(false);
    bool newVersion = false;
    for (const Json::Value& e : list.entries) newVersion = checkNewVersion(e) || newVersion;
    if (newVersion) showNewVersionPopup();
}

void MultiLayer::pvpMatchResult(std::string text) {
    if (text == " ") {
        showWaiting(false);
        return;
    }
    pvpQueryResult(text);
}

bool MultiLayer::checkNewVersion(const Json::Value& entry) {
    if (!entry.isObject() || !entry["round"].isInt()) return true;
    int round = entry["round"].asInt();
    const MapInfoLoader& maps = MapInfoLoader::m_instance;
    return !(maps.isMapExist(mapOfRound(entry, round)) && maps.isMapExist(mapOfRound(entry, round + 1)));
}

void MultiLayer::buildList(const std::vector<Json::Value>& entries) {
    Size win = Director::getInstance()->getWinSize();
    float width = win.width - kListMargin;
    Node* container = Node::create();
    Scale9Sprite* background = Scale9Sprite::create("multi/multi_bar_bg.png");
    if (background) {
        background->setAnchorPoint(Vec2(0, 0));
        container->addChild(background);
    }
    m_vecRows.clear();
    float rowHeight = kRowHeight;
    for (const Json::Value& e : entries) {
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
    m_pScrollView->setContentOffset(Vec2(0, win.height - height), false);
    m_pScrollContainer->addChild(m_pScrollView.get());
}

PvpItemNode* MultiLayer::getRow(int index) const {
    return index >= 0 && index < getRowCount() ? m_vecRows[size_t(index)].get() : nullptr;
}

void MultiLayer::showWaiting(bool on) {
    if (m_pLoading) m_pLoading->setVisible(on);
}

bool MultiLayer::isWaiting() const { return m_pLoading && m_pLoading->isVisible(); }

void MultiLayer::onPostNameSuccess() { showWaiting(false); }

void MultiLayer::onNewBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    if (anyRequestBusy()) return;
    if (!hasName()) {
        addChild(InputNamePopWindow::node(), kPopupZOrder);
        return;
    }
    showWaiting(true);
    PvpMatch::m_instance.m_pListener = this;
    PvpMatch::m_instance.pvpMatchRequest();
}

void MultiLayer::startRace(const Json::Value& entry) {
    // The maps of this turn come from the server: only head-to-head maps of this version are raced.
    int round = entry["round"].isInt() ? entry["round"].asInt() : -1;
    bool record = entry["rs"].isBool() && entry["rs"].asBool();
    if (round < 0 || !isPvpMap(mapOfRound(entry, round)) ||
        (!record && !isPvpMap(mapOfRound(entry, round + 1)))) {
        log("MultiLayer: match %d names a map this version has no head-to-head level for",
            entry["pvpId"].isInt() ? entry["pvpId"].asInt() : -1);
        showNewVersionPopup();
        return;
    }
    Scene* next = nullptr;
    if (s_raceSceneFactory) {
        next = s_raceSceneFactory(entry, m_strCarKey);
    } else {
        next = GameNode::scene("", m_strCarKey, entry, false, 1);
        // The program's built-in driver (demos, whole-game tests) drives these races too.
        for (Node* child : next->getChildren())
            if (auto* race = dynamic_cast<GameNode*>(child)) Autopilot::attachIfEnabled(race);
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
