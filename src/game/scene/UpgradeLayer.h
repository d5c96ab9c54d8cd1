// The upgrade screen, after car selection: the chosen car's upgradable kinds as tiles in a two-by-two
// grid (UpgradeNode), the selected kind's name, description and next-level cost, an upgrade button that
// buys that level with coins, and a start button into the race on the chosen map (or, on the head-to-head
// route, the lobby with the chosen car). Back returns to car selection for the same map without the
// head-to-head flag. Every level bought is written to the save database at once.
// Layout "ccb/UpgradeLayer.ccbi" (custom classes "UpgradeLayer" and "UIBackGroundLayer").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"
#include "game/data/CarCatalogueRecords.h"
#include "game/scene/MenuTopBar.h"

namespace kengine {
class LabelBMFont;
class MenuItemImage;
class Scene;
}  // namespace kengine
class UpgradeNode;

class UpgradeLayer : public kengine::Layer,
                     public kengine::SelectorResolver,
                     public kengine::MemberVariableAssigner,
                     public BackButtonListener {
public:
    static constexpr int kTileCount = 4;
    static constexpr float kTileStep = 190.0f;  // tile i sits at (-190 or 0, -190 × (i div 2) - 2)
    static constexpr float kFadeTime = 0.3f;
    static constexpr int kPopupZOrder = 100;

    // Reads "ccb/UpgradeLayer.ccbi", stores the three values and puts the screen into a new scene.
    static kengine::Scene* scene(const std::string& carKey, const std::string& mapKey, bool isPvp);
    static UpgradeLayer* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;

    void updateUICoinInfo();
    // Name, description and cost of the kind; the upgrade button shows only while a level can be bought.
    void showInfo(UpgradeType kind);

    void onUpgradeBtnClicked();
    void onStartBtnClicked();
    void onBackBtnClicked();
    void onBackButtonPressedCallback() override { onBackBtnClicked(); }

    bool ccTouchBegan(kengine::Touch* touch) override;

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;
    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

    const std::string& getCarKey() const { return m_strCarKey; }
    const std::string& getMapKey() const { return m_strMapKey; }
    bool isPvp() const { return m_bPvp; }
    int getSelectedIndex() const { return m_nSelectedIndex; }
    int getTileCount() const { return int(m_vecTiles.size()); }
    UpgradeNode* getTile(int index) const;
    const std::vector<UpgradeType>& getKinds() const { return m_vecKinds; }
    kengine::LabelBMFont* getCoinsLabel() const { return m_pLabelBMCoins.get(); }
    kengine::LabelBMFont* getTitleLabel() const { return m_pLabelTitle.get(); }
    kengine::LabelBMFont* getNameLabel() const { return m_pUpgradeItemNameLabel.get(); }
    kengine::LabelBMFont* getDescLabel() const { return m_pDescLabel.get(); }
    kengine::LabelBMFont* getCostLabel() const { return m_pCostLabel.get(); }
    kengine::MenuItemImage* getUpgradeButton() const { return m_pUpgradeBtn.get(); }
    kengine::Node* getTileContainer() const { return m_pUpgradeItemContainer.get(); }

    // The head-to-head lobby for a car; the default is MultiLayer::scene, tests replace it.
    static std::function<kengine::Scene*(const std::string& carKey)> s_pvpLobbyFactory;

private:
    // In a window too narrow for the grid and the info panel as drawn, both shrink alike and move apart
    // to the window's edges, so neither covers the other nor leaves the window.
    void fitGridAndPanel();
    void buildTiles();
    void selectTile(int index);

    kengine::RefPtr<kengine::LabelBMFont> m_pLabelBMCoins;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTitle;
    MenuTopBar m_topBar;
    kengine::RefPtr<kengine::Node> m_pUpgradeItemContainer;
    kengine::RefPtr<kengine::LabelBMFont> m_pUpgradeItemNameLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pDescLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pCostLabel;
    kengine::RefPtr<kengine::MenuItemImage> m_pUpgradeBtn;
    kengine::MemberBindings m_bindings;

    int m_nSelectedIndex = 0;
    std::string m_strCarKey;
    std::string m_strMapKey;
    bool m_bPvp = false;
    std::vector<UpgradeType> m_vecKinds;                   // the tiles' kinds, ascending
    std::vector<kengine::RefPtr<UpgradeNode>> m_vecTiles;  // children of m_pUpgradeItemContainer
};

class UpgradeLayerLoader : public kengine::NodeLoaderFor<UpgradeLayer> {};
