// Car selection, between map selection and the upgrade screen: the player's coins and a horizontally
// scrolling row of car cards (CarNode), one per key of the car catalogue in catalogue order. Tapping an
// unlocked car opens its upgrade screen; tapping a locked one offers to unlock it for coins, or says the
// coins are too few. A press that turns into a drag of the row opens nothing. Unlocking pays the price
// and writes the car's save row with every level at the lower end of its range.
// Layout "ccb/ChooseCarLayer.ccbi" (custom classes "ChooseCarLayer" and "UIBackGroundLayer").
#pragma once

#include <string>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/NodeLoader.h"
#include "game/app/BackButtonHandler.h"
#include "game/scene/CardScreen.h"
#include "game/scene/MenuTopBar.h"

namespace kengine {
class LabelBMFont;
class Scene;
}  // namespace kengine
class CarNode;

class ChooseCarLayer : public CardScreen<CarNode>,
                       public kengine::SelectorResolver,
                       public BackButtonListener {
public:
    // A press lights every card under it.
    ChooseCarLayer() : CardScreen(CardPress::EveryUnderTouch) {}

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

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;

    const std::string& getMapKey() const { return m_strMapKey; }
    bool isPvp() const { return m_bPvp; }
    kengine::LabelBMFont* getCoinsLabel() const { return m_pLabelBMCoins.get(); }
    kengine::LabelBMFont* getTitleLabel() const { return m_pLabelTitle.get(); }

private:
    void buildCarRow();
    void openUnlocked(CarNode* card) override;
    int unlockPrice(CarNode* card) const override;

    kengine::RefPtr<kengine::LabelBMFont> m_pLabelBMCoins;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTitle;
    MenuTopBar m_topBar;
    std::string m_strMapKey;
    bool m_bPvp = false;
};

class ChooseCarLayerLoader : public kengine::NodeLoaderFor<ChooseCarLayer> {};
