#include "game/scene/ChooseCarLayer.h"

#include <vector>

#include "engine/base/Log.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/GameDataLoader.h"
#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/CarNode.h"
#include "game/scene/CardRow.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/ScrollView.h"
#include "game/scene/UIBackGroundLayer.h"
#include "game/scene/UpgradeLayer.h"
#include "game/util/GameUtil.h"

using namespace kengine;

Scene* ChooseCarLayer::scene(const std::string& mapKey, bool isPvp) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("UIBackGroundLayer", UIBackGroundLayerLoader::loader());
    Node* root = GameUtil::layoutNodeInVisible("ChooseCarLayer", ChooseCarLayerLoader::loader(),
                                               "ccb/ChooseCarLayer.ccbi", library);
    auto* layer = dynamic_cast<ChooseCarLayer*>(root);
    if (!layer) {
        // Without its layout the screen still offers the cars.
        log("ChooseCarLayer: ccb/ChooseCarLayer.ccbi did not give a ChooseCarLayer");
        layer = create();
    }
    layer->m_strMapKey = mapKey;
    layer->m_bPvp = isPvp;
    Scene* s = Scene::create();
    s->addChild(layer);
    return s;
}

ChooseCarLayer* ChooseCarLayer::create() { return createAutoreleased<ChooseCarLayer>(); }

bool ChooseCarLayer::init() {
    if (!Layer::init()) return false;
    m_bindings.bind("m_pLabelBMCoins", m_pLabelBMCoins);
    m_bindings.bind("m_pLabelTitle", m_pLabelTitle);
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(0);
    return true;
}

void ChooseCarLayer::onEnter() {
    Layer::onEnter();
    PlatFormUtil::showAd();
    setTouchEnabled(true);
    BackButtonHandler::m_instance.setListener(this);
    updateUICoinInfo();
    // Added after this layer's own handler registered, so the row sees each touch first (same priority,
    // newer) and can take a drag over from the cards.
    if (!m_pScrollView) buildCarRow();
}

void ChooseCarLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void ChooseCarLayer::buildCarRow() {
    std::vector<Node*> made;
    for (const std::string& key : GameDataLoader::m_instance.getCarKeys()) made.push_back(CarNode::node(key));
    m_pScrollView = CardRowBase::build(this, made, kRowOffsetY);
}

void ChooseCarLayer::updateUICoinInfo() {
    m_topBar.bind(m_pLabelTitle.get(), m_pLabelBMCoins.get(), MenuTopBar::kGap);
    m_topBar.showPlayerCoins();
}

void ChooseCarLayer::openUnlocked(CarNode* card) {
    Scene* next = UpgradeLayer::scene(card->getCarKey(), m_strMapKey, m_bPvp);
    Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, next));
}

int ChooseCarLayer::unlockPrice(CarNode* card) const { return card->getPrice(); }

void ChooseCarLayer::onUnlockConfirmCallback() {
    CarNode* card = getCard(m_nSelectedIndex);
    if (!card) return;
    const std::string key = card->getCarKey();
    DBHandler& db = DBHandler::m_instance;
    // A key listed twice has two cards; once either is unlocked the row must not be bought (and its
    // levels reset) again.
    if (!db.isCarUnlocked(key)) {
        int price = card->getPrice();
        UserInfo_DB* user = db.getUserInfo();
        if (price > user->nCoin) {
            log("ChooseCarLayer: %s costs %d, more than the %d coins left; not unlocked", key.c_str(), price,
                user->nCoin);
            return;
        }
        // The row first: a write that fails must not leave the player charged for a car still locked.
        CarInfo_DB row = DBHandler::defaultCarRow(key);
        row.strReserve = "";
        if (!db.updateCar(row)) {
            log("ChooseCarLayer: %s not unlocked; nothing charged", key.c_str());
            return;
        }
        user->nCoin = DBHandler::addClamped(user->nCoin, -int64_t(price));
        db.updateUser(user);
        updateUICoinInfo();
    }
    for (int i = 0; i < getCardCount(); ++i)
        if (getCard(i)->getCarKey() == key) getCard(i)->unlock();
}

void ChooseCarLayer::onBackBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, ChooseMapLayer::scene()));
}

MenuCallback ChooseCarLayer::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onBackBtnClicked") return [this](Ref*) { onBackBtnClicked(); };
    return {};
}

ControlCallback ChooseCarLayer::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onBackBtnClicked") return [this](Ref*, unsigned) { onBackBtnClicked(); };
    return {};
}
