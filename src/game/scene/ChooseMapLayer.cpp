#include "game/scene/ChooseMapLayer.h"

#include <cstdio>

#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/input/Touch.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LabelBMFont.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/ChooseCarLayer.h"
#include "game/scene/ConfirmBuyPopWindow.h"
#include "game/scene/ExitWP8PopWindow.h"
#include "game/scene/MapNode.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/ScrollView.h"
#include "game/scene/SettingPopWindow.h"
#include "game/scene/UIBackGroundLayer.h"
#include "game/util/GameUtil.h"

using namespace kengine;

std::function<Scene*(const std::string&, bool)> ChooseMapLayer::s_nextSceneFactory;

Scene* ChooseMapLayer::nextSceneFor(const std::string& mapKey, bool isPvp) {
    if (s_nextSceneFactory) return s_nextSceneFactory(mapKey, isPvp);
    return ChooseCarLayer::scene(mapKey, isPvp);
}

Scene* ChooseMapLayer::scene() {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("UIBackGroundLayer", UIBackGroundLayerLoader::loader());
    Node* root = GameUtil::layoutNodeInVisible("ChooseMapLayer", ChooseMapLayerLoader::loader(),
                                               "ccb/ChooseMapLayer.ccbi", library);
    TextureCache::getInstance().setDefaultAlphaPixelFormatRGBA8888();
    auto* layer = dynamic_cast<ChooseMapLayer*>(root);
    if (!layer) {
        // Without its layout the screen still offers the maps.
        log("ChooseMapLayer: ccb/ChooseMapLayer.ccbi did not give a ChooseMapLayer");
        layer = create();
    }
    Scene* s = Scene::create();
    if (layer) s->addChild(layer);
    return s;
}

ChooseMapLayer* ChooseMapLayer::create() { return createAutoreleased<ChooseMapLayer>(); }

bool ChooseMapLayer::init() {
    if (!Layer::init()) return false;
    m_bindings.bind("m_pLabelBMCoins", m_pLabelBMCoins);
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(0);
    return true;
}

void ChooseMapLayer::onEnter() {
    // Touches on before the children enter, so the row and the buttons register after this handler and
    // come first at equal priority.
    setTouchEnabled(true);
    Layer::onEnter();
    PlatFormUtil::showAd();
    updateUICoinInfo();
    BackButtonHandler::m_instance.setListener(this);

    const UserDefault& settings = UserDefault::getInstance();
    AudioHelper::m_instance.setEffectsVolume(settings.getBoolForKey(kKeySoundOn, true) ? 1.0f : 0.0f);
    AudioHelper::m_instance.setBackgroundMusicVolume(settings.getBoolForKey(kKeyMusicOn, true) ? 1.0f : 0.0f);

    // The row sees each touch before this layer and can take a drag over from the cards.
    if (!m_pScrollView) buildCardRow();
}

void ChooseMapLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void ChooseMapLayer::buildCardRow() {
    Node* container = Node::create();
    float cardWidth = 0, cardHeight = 0;
    int i = 0;
    for (const MapInfo& map : MapInfoLoader::m_instance.getNormalMaps()) {
        MapNode* card = MapNode::node(map.strMapKey);
        cardWidth = card->getContentSize().width;
        cardHeight = std::max(cardHeight, card->getContentSize().height);
        card->setPosition(Vec2(float(i) * cardWidth, 0));
        container->addChild(card);
        ++i;
    }
    container->setContentSize(Size(float(i) * cardWidth, cardHeight));

    Size win = Director::getInstance()->getWinSize();
    m_pScrollView = ScrollView::create(Size(win.width, cardHeight), container);
    if (!m_pScrollView) return;
    m_pScrollView->setDirection(kScrollViewDirectionHorizontal);
    m_pScrollView->setClippingToBounds(true);
    m_pScrollView->setBounceable(true);
    m_pScrollView->setPosition(Vec2(0, win.height * 0.5f - kRowOffsetY));
    addChild(m_pScrollView.get());
}

int ChooseMapLayer::getCardCount() const {
    if (!m_pScrollView) return 0;
    return int(m_pScrollView->getContainer()->getChildrenCount());
}

MapNode* ChooseMapLayer::getCard(int index) const {
    if (!m_pScrollView || index < 0 || index >= getCardCount()) return nullptr;
    return dynamic_cast<MapNode*>(m_pScrollView->getContainer()->getChildren()[size_t(index)]);
}

void ChooseMapLayer::updateUICoinInfo() {
    if (!m_pLabelBMCoins) return;
    char text[32];
    snprintf(text, sizeof text, "%d", DBHandler::m_instance.getUserInfo()->nCoin);
    m_pLabelBMCoins->setString(text);
}

bool ChooseMapLayer::touchIsInCard(Touch* touch, int index) const {
    MapNode* card = getCard(index);
    if (!card) return false;
    return card->boundingBox().containsPoint(m_pScrollView->getContainer()->convertTouchToNodeSpace(touch));
}

int ChooseMapLayer::cardIndexAt(Touch* touch) const {
    for (int i = 0; i < getCardCount(); ++i)
        if (touchIsInCard(touch, i)) return i;
    return -1;
}

bool ChooseMapLayer::ccTouchBegan(Touch* touch) {
    m_nSelectedIndex = cardIndexAt(touch);
    if (MapNode* card = getCard(m_nSelectedIndex)) card->setPressed(true);
    return true;
}

void ChooseMapLayer::ccTouchCancelled(Touch*) {
    // The row took the touch over for a drag.
    if (MapNode* card = getCard(m_nSelectedIndex)) card->setPressed(false);
}

void ChooseMapLayer::ccTouchEnded(Touch* touch) {
    if (m_nSelectedIndex < 0 || !touchIsInCard(touch, m_nSelectedIndex)) {
        if (MapNode* card = getCard(m_nSelectedIndex)) card->setPressed(false);
        return;
    }
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    getCard(m_nSelectedIndex)->setPressed(false);
    openCard(m_nSelectedIndex);
}

void ChooseMapLayer::openCard(int index) {
    MapNode* card = getCard(index);
    if (!card) return;
    if (!card->isLocked()) {
        if (Scene* next = nextSceneFor(card->getMapKey(), card->isPvp()))
            Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, next));
        return;
    }
    int price = MapInfoLoader::m_instance.getMapInfoByKey(card->getMapKey()).nPrice;
    int coins = DBHandler::m_instance.getUserInfo()->nCoin;
    if (price > coins) {
        NoEnoughCoinInfo info;
        info.nPrice = price;
        info.nCoins = coins;
        addChild(NoEnoughCoinPopWindow::node(info), kPopupZOrder);
    } else {
        addChild(ConfirmBuyPopWindow::node(this, price), kPopupZOrder);
    }
}

void ChooseMapLayer::onUnlockConfirmCallback() {
    MapNode* card = getCard(m_nSelectedIndex);
    if (!card) return;
    card->unlock();
    updateUICoinInfo();
}

void ChooseMapLayer::onBackButtonPressedCallback() { addChild(ExitWP8PopWindow::node(), kPopupZOrder); }

void ChooseMapLayer::onSettingBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    addChild(SettingPopWindow::node(), kPopupZOrder);
}

MenuCallback ChooseMapLayer::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onSettingBtnClicked") return [this](Ref*) { onSettingBtnClicked(); };
    return {};
}

ControlCallback ChooseMapLayer::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onSettingBtnClicked") return [this](Ref*, unsigned) { onSettingBtnClicked(); };
    return {};
}
