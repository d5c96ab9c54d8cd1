// PausePopWindow: the pause pop-up over a race, opened by GameNode::pauseGame while racing. Resume goes
// on exactly where the race stood, restart builds a fresh race on the same map with the same car, and
// exit ends the run through the scene's ending state (the game-over pop-up follows 0.5 s later). Modal
// while shown (targeted, priority -128, every touch swallowed; its own buttons come first), the
// back-key listener (the back key resumes), and the banner advertisement is up while it is.
// In a PvP race the restart button is hidden: a restart there would start a single-player race on a
// PvP map. Layout "ccb/PausePopWindow.ccbi" (custom class "PausePopWindow"; the restart item is the
// node named "restartBtn").
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"

class GameNode;

class PausePopWindow : public PopWindow {
public:
    static constexpr const char* kRestartItemName = "restartBtn";

    // Reads the layout and remembers the race scene (not owned). Never null.
    static PausePopWindow* node(GameNode* game);
    static PausePopWindow* create();
    bool init() override;

    void onEnter() override;

    void onResumeBtnClicked();
    void onRestartBtnClicked();
    void onExitBtnClicked();
    void onBackButtonPressedCallback() override { onResumeBtnClicked(); }

    // The restart item found by name in the layout (null when the layout has none).
    kengine::Node* getRestartItem() const { return m_pRestartItem; }

private:
    GameNode* m_pGame = nullptr;              // not owned
    kengine::Node* m_pRestartItem = nullptr;  // a descendant; lives as long as this window
    bool m_bClosed = false;
};

class PausePopWindowLoader : public kengine::NodeLoaderFor<PausePopWindow> {};
