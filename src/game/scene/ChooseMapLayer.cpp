#include "game/scene/ChooseMapLayer.h"

#include <vector>

#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/net/SharedLevels.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/CardRow.h"
#include "game/scene/ChooseCarLayer.h"
#include "game/scene/ExitWP8PopWindow.h"
#include "game/scene/MapNode.h"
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
    m_bindings.bind("m_pLabelTitle", m_pLabelTitle);
    m_bindings.bind("m_pLabelHint", m_pLabelHint);
    m_bindings.bind("m_pQuitBtn", m_pQuitBtn);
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
    // A keyboard player sees the way out; a touch screen has its back key and keeps the touch wording.
    const bool keyboard = PlatFormUtil::hasKeyboard();
    if (m_pQuitBtn) m_pQuitBtn->setVisible(keyboard);
    if (m_pLabelHint && keyboard) m_pLabelHint->setString(kKeyboardHint);
    updateUICoinInfo();
    BackButtonHandler::m_instance.setListener(this);

    const UserDefault& settings = UserDefault::getInstance();
    AudioHelper::m_instance.setEffectsVolume(settings.getBoolForKey(kKeySoundOn, true) ? 1.0f : 0.0f);
    AudioHelper::m_instance.setBackgroundMusicVolume(settings.getBoolForKey(kKeyMusicOn, true) ? 1.0f : 0.0f);

    // The row sees each touch before this layer and can take a drag over from the cards.
    if (!m_pScrollView) buildCardRow();
    if (!m_pSharedBtn) {
        // Other players' levels: the car is chosen first, as for a map.
        Size vs = Director::getInstance()->getVisibleSize();
        m_pSharedBtn = ControlButton::create("SHARED LEVELS", "Arial", 30);
        m_pSharedBtn->setName("sharedLevels");
        m_pSharedBtn->setPreferredSize(Size(280, 60));
        // Ahead of this layer, which takes every touch for the cards.
        m_pSharedBtn->setTouchPriority(-1);
        if (Scale9Sprite* bg = Scale9Sprite::create("multi/textarea_bg.png")) {
            bg->setOpacity(110);
            m_pSharedBtn->setBackgroundSpriteForState(bg, ControlState::Normal);
        }
        // Under the row of cards, clear of the hint line and the buttons at the top.
        m_pSharedBtn->setPosition(Vec2(vs.width - 170, 100));
        m_pSharedBtn->addHandler(kControlEventTouchUpInside, [](Ref*, unsigned) {
            AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
            if (Scene* next = nextSceneFor(SharedLevels::kMenuKey, false))
                Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, next));
        });
        addChild(m_pSharedBtn.get(), kPopupZOrder - 1);
    }
}

void ChooseMapLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void ChooseMapLayer::buildCardRow() {
    std::vector<Node*> made;
    for (const MapInfo& map : MapInfoLoader::m_instance.getNormalMaps())
        made.push_back(MapNode::node(map.strMapKey));
    m_pScrollView = CardRowBase::build(this, made, kRowOffsetY);
}

void ChooseMapLayer::updateUICoinInfo() {
    bool quit = m_pQuitBtn && m_pQuitBtn->isVisible();
    m_topBar.bind(m_pLabelTitle.get(), m_pLabelBMCoins.get(), quit ? kTitleReserveWithQuit : kTitleReserve);
    m_topBar.showPlayerCoins();
}

void ChooseMapLayer::openUnlocked(MapNode* card) {
    if (Scene* next = nextSceneFor(card->getMapKey(), card->isPvp()))
        Director::getInstance()->replaceScene(TransitionFade::create(kFadeTime, next));
}

int ChooseMapLayer::unlockPrice(MapNode* card) const {
    return MapInfoLoader::m_instance.getMapInfoByKey(card->getMapKey()).nPrice;
}

void ChooseMapLayer::onUnlockConfirmCallback() {
    MapNode* card = getCard(m_nSelectedIndex);
    if (!card) return;
    card->unlock();
    updateUICoinInfo();
}

void ChooseMapLayer::onBackButtonPressedCallback() { addChild(ExitWP8PopWindow::node(), kPopupZOrder); }

void ChooseMapLayer::onQuitBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    onBackButtonPressedCallback();
}

void ChooseMapLayer::onSettingBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    addChild(SettingPopWindow::node(), kPopupZOrder);
}

MenuCallback ChooseMapLayer::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onSettingBtnClicked") return [this](Ref*) { onSettingBtnClicked(); };
    if (name == "onQuitBtnClicked") return [this](Ref*) { onQuitBtnClicked(); };
    return {};
}

ControlCallback ChooseMapLayer::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onSettingBtnClicked") return [this](Ref*, unsigned) { onSettingBtnClicked(); };
    return {};
}
