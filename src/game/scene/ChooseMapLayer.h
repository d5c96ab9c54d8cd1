// Map selection, the game's first screen: the player's coins, a horizontally scrolling row of map
// cards (one per normal map of the catalogue, in catalogue order) over the drifting menu background, a
// settings button, and the exit pop-up on the back key. Tapping an unlocked card goes on with that map;
// tapping a locked one offers to unlock it for coins (or says the coins are too few). A press that turns
// into a drag of the row opens nothing. With a keyboard (the desktop) a quit button beside the settings
// opens the exit pop-up the back key opens, and the hint line names the mouse and Escape; a touch screen
// keeps the touch wording and the back key. Layout "ccb/ChooseMapLayer.ccbi" (custom classes
// "ChooseMapLayer" and "UIBackGroundLayer"; selectors "onSettingBtnClicked", "onQuitBtnClicked").
#pragma once

#include <functional>
#include <string>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/NodeLoader.h"
#include "game/app/BackButtonHandler.h"
#include "game/scene/CardScreen.h"
#include "game/scene/MenuTopBar.h"

namespace kengine {
class ControlButton;
class LabelBMFont;
class MenuItemImage;
class Scene;
}  // namespace kengine
class MapNode;

class ChooseMapLayer : public CardScreen<MapNode>,
                       public kengine::SelectorResolver,
                       public BackButtonListener {
public:
    // Only the first card under a press lights.
    ChooseMapLayer() : CardScreen(CardPress::FirstUnderTouch) {}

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
    // The quit button: the exit pop-up, as the back key opens it.
    void onQuitBtnClicked();

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;

    kengine::LabelBMFont* getCoinsLabel() const { return m_pLabelBMCoins.get(); }
    // Points at the top right kept clear of the title: the settings button (and the quit button).
    static constexpr float kTitleReserve = 120.0f;
    static constexpr float kTitleReserveWithQuit = 230.0f;
    // The hint line's words with a keyboard and a pointer.
    static constexpr const char* kKeyboardHint = "Drag or scroll the maps - click one to drive - Esc to quit";
    kengine::MenuItemImage* getQuitButton() const { return m_pQuitBtn.get(); }
    // SHARED LEVELS: the car selection, then the shared levels list.
    kengine::ControlButton* getSharedLevelsButton() const { return m_pSharedBtn.get(); }
    kengine::LabelBMFont* getHintLabel() const { return m_pLabelHint.get(); }

    kengine::LabelBMFont* getTitleLabel() const { return m_pLabelTitle.get(); }

    // The scene an unlocked card leads to (map key, head-to-head flag); null stays on this screen. The
    // default is the next screen of the game; tests replace it.
    static std::function<kengine::Scene*(const std::string& mapKey, bool isPvp)> s_nextSceneFactory;
    static kengine::Scene* nextSceneFor(const std::string& mapKey, bool isPvp);

private:
    void buildCardRow();
    void openUnlocked(MapNode* card) override;
    int unlockPrice(MapNode* card) const override;

    kengine::RefPtr<kengine::LabelBMFont> m_pLabelBMCoins;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTitle;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelHint;
    kengine::RefPtr<kengine::MenuItemImage> m_pQuitBtn;
    kengine::RefPtr<kengine::ControlButton> m_pSharedBtn;
    MenuTopBar m_topBar;
};

class ChooseMapLayerLoader : public kengine::NodeLoaderFor<ChooseMapLayer> {};
