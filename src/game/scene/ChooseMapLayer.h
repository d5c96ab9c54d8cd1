// Map selection, the game's first screen: the player's coins, a horizontally scrolling row of map
// cards (one per normal map of the catalogue, in catalogue order) over the drifting menu background, a
// settings button, and the exit pop-up on the back key. Tapping an unlocked card goes on with that map;
// tapping a locked one offers to unlock it for coins (or says the coins are too few). A press that turns
// into a drag of the row opens nothing. Layout "ccb/ChooseMapLayer.ccbi" (custom classes
// "ChooseMapLayer" and "UIBackGroundLayer"; selector "onSettingBtnClicked").
#pragma once

#include <functional>
#include <string>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"
#include "game/scene/CardRow.h"
#include "game/scene/MenuTopBar.h"
#include "game/scene/UnlockPopWindowListener.h"

namespace kengine {
class LabelBMFont;
class Scene;
}  // namespace kengine
class MapNode;
class ScrollView;

class ChooseMapLayer : public kengine::Layer,
                       public kengine::SelectorResolver,
                       public kengine::MemberVariableAssigner,
                       public UnlockPopWindowListener,
                       public BackButtonListener {
public:
    // Pop-ups go above everything on the screen.
    static constexpr int kPopupZOrder = 100;
    static constexpr float kRowOffsetY = 180.0f;  // the row sits this far below the middle of the window
    static constexpr float kFadeTime = 0.3f;

    // Reads "ccb/ChooseMapLayer.ccbi" and puts the screen into a new scene.
    static kengine::Scene* scene();
    static ChooseMapLayer* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;

    void updateUICoinInfo();
    void onUnlockConfirmCallback() override;
    void onBackButtonPressedCallback() override;
    void onSettingBtnClicked();

    bool ccTouchBegan(kengine::Touch* touch) override;
    void ccTouchEnded(kengine::Touch* touch) override;
    void ccTouchCancelled(kengine::Touch* touch) override;

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;
    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

    ScrollView* getScrollView() const { return m_pScrollView.get(); }
    kengine::LabelBMFont* getCoinsLabel() const { return m_pLabelBMCoins.get(); }
    // Points at the top right kept clear of the title: the settings button.
    static constexpr float kTitleReserve = 120.0f;

    kengine::LabelBMFont* getTitleLabel() const { return m_pLabelTitle.get(); }
    int getCardCount() const;
    MapNode* getCard(int index) const;
    int getSelectedIndex() const { return m_nSelectedIndex; }

    // The scene an unlocked card leads to (map key, head-to-head flag); null stays on this screen. The
    // default is the next screen of the game; tests replace it.
    static std::function<kengine::Scene*(const std::string& mapKey, bool isPvp)> s_nextSceneFactory;
    static kengine::Scene* nextSceneFor(const std::string& mapKey, bool isPvp);

private:
    void buildCardRow();
    CardRow<MapNode> cards() const { return CardRow<MapNode>(m_pScrollView.get()); }
    void openCard(int index);

    kengine::RefPtr<kengine::LabelBMFont> m_pLabelBMCoins;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTitle;
    MenuTopBar m_topBar;
    kengine::RefPtr<ScrollView> m_pScrollView;
    int m_nSelectedIndex = -1;
    kengine::MemberBindings m_bindings;
};

class ChooseMapLayerLoader : public kengine::NodeLoaderFor<ChooseMapLayer> {};
