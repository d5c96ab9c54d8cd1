// Car selection, between map selection and the upgrade screen: the player's coins and a horizontally
// scrolling row of car cards (CarNode), one per key of the car catalogue in catalogue order. Tapping an
// unlocked car opens its upgrade screen; tapping a locked one offers to unlock it for coins, or says the
// coins are too few. A press that turns into a drag of the row opens nothing. Unlocking pays the price
// and writes the car's save row with every level at the lower end of its range.
// Layout "ccb/ChooseCarLayer.ccbi" (custom classes "ChooseCarLayer" and "UIBackGroundLayer").
#pragma once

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
class CarNode;
class ScrollView;

class ChooseCarLayer : public kengine::Layer,
                       public kengine::SelectorResolver,
                       public kengine::MemberVariableAssigner,
                       public UnlockPopWindowListener,
                       public BackButtonListener {
public:
    static constexpr int kPopupZOrder = 100;
    static constexpr float kRowOffsetY = 180.0f;  // the row sits this far below the middle of the window
    static constexpr float kFadeTime = 0.3f;

    // Reads "ccb/ChooseCarLayer.ccbi", stores the map key and the head-to-head flag, and puts the screen
    // into a new scene.
    static kengine::Scene* scene(const std::string& mapKey, bool isPvp);
    static ChooseCarLayer* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;

    void updateUICoinInfo();
    // The player confirmed the unlock of the card at m_nSelectedIndex.
    void onUnlockConfirmCallback() override;
    void onBackBtnClicked();
    void onBackButtonPressedCallback() override { onBackBtnClicked(); }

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

    const std::string& getMapKey() const { return m_strMapKey; }
    bool isPvp() const { return m_bPvp; }
    int getSelectedIndex() const { return m_nSelectedIndex; }
    ScrollView* getScrollView() const { return m_pScrollView.get(); }
    kengine::LabelBMFont* getCoinsLabel() const { return m_pLabelBMCoins.get(); }
    kengine::LabelBMFont* getTitleLabel() const { return m_pLabelTitle.get(); }
    int getCardCount() const;
    CarNode* getCard(int index) const;

private:
    void buildCarRow();
    CardRow<CarNode> cards() const { return CardRow<CarNode>(m_pScrollView.get()); }
    void openCard(int index);

    kengine::RefPtr<kengine::LabelBMFont> m_pLabelBMCoins;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTitle;
    MenuTopBar m_topBar;
    kengine::MemberBindings m_bindings;
    int m_nSelectedIndex = -1;
    kengine::RefPtr<ScrollView> m_pScrollView;
    std::string m_strMapKey;
    bool m_bPvp = false;
};

class ChooseCarLayerLoader : public kengine::NodeLoaderFor<ChooseCarLayer> {};
