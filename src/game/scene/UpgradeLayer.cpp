#include "game/scene/UpgradeLayer.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/MenuItem.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/GameDataLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/Autopilot.h"
#include "game/levelsvg/GameNode.h"
#include "game/net/SharedLevels.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/ChooseCarLayer.h"
#include "game/scene/MultiLayer.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/SharedLevelsLayer.h"
#include "game/scene/UIBackGroundLayer.h"
#include "game/scene/UpgradeNode.h"
#include "game/util/GameUtil.h"

using namespace kengine;

std::function<Scene*(const std::string&)> UpgradeLayer::s_pvpLobbyFactory;

Scene* UpgradeLayer::scene(const std::string& carKey, const std::string& mapKey, bool isPvp) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("UIBackGroundLayer", UIBackGroundLayerLoader::loader());
    Node* root = GameUtil::layoutNodeInVisible("UpgradeLayer", UpgradeLayerLoader::loader(),
                                               "ccb/UpgradeLayer.ccbi", library);
    auto* layer = dynamic_cast<UpgradeLayer*>(root);
    if (!layer) {
        log("UpgradeLayer: ccb/UpgradeLayer.ccbi did not give an UpgradeLayer");
        layer = create();
    }
    layer->m_strCarKey = carKey;
    layer->m_strMapKey = mapKey;
    layer->m_bPvp = isPvp;
    Scene* s = Scene::create();
    s->addChild(layer);
    return s;
}

UpgradeLayer* UpgradeLayer::create() { return createAutoreleased<UpgradeLayer>(); }

bool UpgradeLayer::init() {
    if (!Layer::init()) return false;
    m_bindings.bind("m_pUpgradeItemContainer", m_pUpgradeItemContainer);
    m_bindings.bind("m_pLabelBMCoins", m_pLabelBMCoins);
    m_bindings.bind("m_pLabelTitle", m_pLabelTitle);
    m_bindings.bind("m_pUpgradeItemNameLabel", m_pUpgradeItemNameLabel);
    m_bindings.bind("m_pDescLabel", m_pDescLabel);
    m_bindings.bind("m_pCostLabel", m_pCostLabel);
    m_bindings.bind("m_pUpgradeBtn", m_pUpgradeBtn);
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(0);
    return true;
}

void UpgradeLayer::onEnter() {
    Layer::onEnter();
    setTouchEnabled(true);
    updateUICoinInfo();
    BackButtonHandler::m_instance.setListener(this);
    // The tiles are made once; a later entry shows the selected kind again.
    if (m_vecTiles.empty()) {
        buildTiles();
        fitGridAndPanel();
    } else if (m_nSelectedIndex < int(m_vecKinds.size()))
        showInfo(m_vecKinds[size_t(m_nSelectedIndex)]);
    PlatFormUtil::showInterstitialAd();
}

void UpgradeLayer::fitGridAndPanel() {
    Node* grid = m_pUpgradeItemContainer ? m_pUpgradeItemContainer->getParent() : nullptr;
    Node* panel = m_pUpgradeItemNameLabel ? m_pUpgradeItemNameLabel->getParent() : nullptr;
    if (!grid || !panel || grid->getParent() != panel->getParent()) return;
    const float margin = MenuTopBar::kGap, width = Director::getInstance()->getVisibleSize().width;
    const Rect g = grid->boundingBox(), p = panel->boundingBox();
    if (g.getMinX() >= margin && g.getMaxX() + margin <= p.getMinX() && p.getMaxX() + margin <= width) return;
    const float s = std::min(1.0f, (width - 3 * margin) / (g.size.width + p.size.width));
    grid->setScale(grid->getScale() * s);
    panel->setScale(panel->getScale() * s);
    const Rect g2 = grid->boundingBox(), p2 = panel->boundingBox();
    grid->setPositionX(grid->getPositionX() + margin - g2.getMinX());
    panel->setPositionX(panel->getPositionX() + width - margin - p2.getMaxX());
}

void UpgradeLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void UpgradeLayer::buildTiles() {
    m_vecKinds = GameDataLoader::m_instance.getUpgradeTypes(m_strCarKey);
    // The grid has four places: a car with more kinds shows its first four, one with fewer leaves
    // places empty (the catalogue has already reported it).
    if (m_vecKinds.size() > size_t(kTileCount)) m_vecKinds.resize(kTileCount);
    m_nSelectedIndex = 0;
    if (!m_pUpgradeItemContainer) {
        log("UpgradeLayer: no m_pUpgradeItemContainer; the tiles are not shown");
        m_vecKinds.clear();
    }
    for (size_t i = 0; i < m_vecKinds.size(); ++i) {
        UpgradeNode* tile = UpgradeNode::node(m_strCarKey, m_vecKinds[i]);
        float x = i % 2 == 0 ? -kTileStep : 0.0f;
        float y = -kTileStep * float(i / 2) - 2.0f;
        tile->setPosition(Vec2(x, y));
        m_pUpgradeItemContainer->addChild(tile);
        m_vecTiles.emplace_back(tile);
        if (i == 0) {
            tile->setSelected(true);
            showInfo(m_vecKinds[0]);
        }
    }
    if (m_vecKinds.empty()) {
        // Nothing to sell: no cost and no button.
        if (m_pUpgradeBtn) m_pUpgradeBtn->setVisible(false);
        if (m_pCostLabel) m_pCostLabel->setString("");
    }
}

UpgradeNode* UpgradeLayer::getTile(int index) const {
    if (index < 0 || index >= int(m_vecTiles.size())) return nullptr;
    return m_vecTiles[size_t(index)].get();
}

void UpgradeLayer::updateUICoinInfo() {
    m_topBar.bind(m_pLabelTitle.get(), m_pLabelBMCoins.get(), MenuTopBar::kGap);
    m_topBar.showPlayerCoins();
}

void UpgradeLayer::showInfo(UpgradeType kind) {
    if (const UpgradeItemInfo* item = GameDataLoader::m_instance.findUpgradeItem(kind)) {
        if (m_pUpgradeItemNameLabel) m_pUpgradeItemNameLabel->setString(item->strName);
        if (m_pDescLabel) m_pDescLabel->setString(item->strDesc);
    }
    CarInfo_Config car = GameDataLoader::m_instance.getCarConfig(m_strCarKey);
    UpgradeLevelInfo info = UpgradeNode::levelInfo(car, UpgradeNode::saveRowOf(m_strCarKey), kind);
    // At the top of the range, past it (a damaged row) or without a price entry nothing can be bought.
    if (!info.canUpgrade()) {
        if (m_pUpgradeBtn) m_pUpgradeBtn->setVisible(false);
        if (m_pCostLabel) m_pCostLabel->setString("MAXIMUM LEVEL");
        return;
    }
    if (m_pUpgradeBtn) m_pUpgradeBtn->setVisible(true);
    if (m_pCostLabel) {
        char text[64];
        snprintf(text, sizeof text, "Upgrade cost: %d coins", info.nPrice);
        m_pCostLabel->setString(text);
    }
}

bool UpgradeLayer::ccTouchBegan(Touch* touch) {
    if (!m_pUpgradeItemContainer) return true;
    Vec2 p = m_pUpgradeItemContainer->convertTouchToNodeSpace(touch);
    for (int i = 0; i < getTileCount(); ++i) {
        if (i == m_nSelectedIndex || !getTile(i)->boundingBox().containsPoint(p)) continue;
        AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
        selectTile(i);
        break;
    }
    return true;
}

void UpgradeLayer::selectTile(int index) {
    if (UpgradeNode* old = getTile(m_nSelectedIndex)) old->setSelected(false);
    m_nSelectedIndex = index;
    showInfo(m_vecKinds[size_t(index)]);
    getTile(index)->setSelected(true);
}

void UpgradeLayer::onUpgradeBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    UpgradeNode* tile = getTile(m_nSelectedIndex);
    if (!tile) return;
    UpgradeType kind = m_vecKinds[size_t(m_nSelectedIndex)];
    DBHandler& db = DBHandler::m_instance;
    if (!db.isCarUnlocked(m_strCarKey)) {
        log("UpgradeLayer: %s is not unlocked; nothing bought", m_strCarKey.c_str());
        return;
    }
    CarInfo_DB row = db.getCarDBByKey(m_strCarKey);
    CarInfo_Config car = GameDataLoader::m_instance.getCarConfig(m_strCarKey);
    UpgradeLevelInfo info = UpgradeNode::levelInfo(car, row, kind);
    // The button is hidden at the top; a press that still arrives buys nothing.
    if (!info.canUpgrade()) {
        showInfo(kind);
        return;
    }
    UserInfo_DB* user = db.getUserInfo();
    if (info.nPrice > user->nCoin) {
        NoEnoughCoinInfo refusal;
        refusal.nPrice = info.nPrice;
        refusal.nCoins = user->nCoin;
        addChild(NoEnoughCoinPopWindow::node(refusal), kPopupZOrder);
        return;
    }
    // The level first: a write that fails must not leave the player charged for nothing.
    *UpgradeNode::levelField(row, kind) += 1;
    if (!db.updateCar(row)) {
        log("UpgradeLayer: the new level of %s was not saved; nothing charged", m_strCarKey.c_str());
        return;
    }
    user->nCoin = DBHandler::addClamped(user->nCoin, -int64_t(info.nPrice));
    db.updateUser(user);
    updateUICoinInfo();
    showInfo(kind);
    tile->refreshLevel();
}

void UpgradeLayer::onStartBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    Scene* next = nullptr;
    if (m_strMapKey == SharedLevels::kMenuKey) {
        next = SharedLevelsLayer::scene(m_strCarKey);
    } else if (m_bPvp) {
        next = s_pvpLobbyFactory ? s_pvpLobbyFactory(m_strCarKey) : MultiLayer::scene(m_strCarKey);
    } else {
        next = GameNode::scene(m_strMapKey, m_strCarKey, nullptr, false, 1);  // with the built-in driver
    }
    Director::getInstance()->replaceScene(next);
}

void UpgradeLayer::onBackBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    // Back always leads to the single-player car selection for the same map.
    Director::getInstance()->replaceScene(
        TransitionFade::create(kFadeTime, ChooseCarLayer::scene(m_strMapKey, false)));
}

MenuCallback UpgradeLayer::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onBackBtnClicked") return [this](Ref*) { onBackBtnClicked(); };
    if (name == "onStartBtnClicked") return [this](Ref*) { onStartBtnClicked(); };
    if (name == "onUpgradeBtnClicked") return [this](Ref*) { onUpgradeBtnClicked(); };
    return {};
}

ControlCallback UpgradeLayer::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onBackBtnClicked") return [this](Ref*, unsigned) { onBackBtnClicked(); };
    if (name == "onStartBtnClicked") return [this](Ref*, unsigned) { onStartBtnClicked(); };
    if (name == "onUpgradeBtnClicked") return [this](Ref*, unsigned) { onUpgradeBtnClicked(); };
    return {};
}
