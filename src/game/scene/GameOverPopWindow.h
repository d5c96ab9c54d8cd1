// GameOverPopWindow: the pop-up that closes a single-player run, opened by the race rules once the run is
// settled (coins and best distance are already saved). It shows the reason, the distance, the run's
// coins, air bonuses and flips, and after a run on a player's own level that none of it was kept; any touch
// that begins more than 2 s after it appeared leaves for map selection through a 0.1 s fade, hiding the
// banner, and the back key does the same (before 2 s it does nothing: the run is over and must not be paid
// twice). Touches: targeted at priority 0, every one swallowed, ahead of the race scene beneath. Back-key
// listener while shown; the banner advertisement is up. Layout "ccb/GameOverPopWindow.ccbi" (custom class
// "GameOverPopWindow").
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/levelsvg/RaceRules.h"
#include "game/scene/PopWindow.h"

namespace kengine {
class LabelBMFont;
class LabelTTF;
class Sprite;
}  // namespace kengine

class GameNode;

class GameOverPopWindow : public PopWindow {
public:
    static constexpr int kTouchPriority = 0;
    static constexpr float kTouchDelay = 2.0f;  // seconds before a touch leaves
    static constexpr float kFadeTime = 0.1f;

    GameOverPopWindow() : PopWindow(kTouchPriority) {}

    // Reads the layout; the race scene is not owned. Never null.
    static GameOverPopWindow* node(GameNode* game, const GameOverParam& param);
    static GameOverPopWindow* create();
    bool init() override;

    void onEnter() override;
    void update(float dt) override;
    bool ccTouchBegan(kengine::Touch* touch) override;
    void onBackButtonPressedCallback() override;

    const GameOverParam& getParam() const { return m_param; }
    float getTimeShown() const { return m_fTimeShown; }
    bool hasLeft() const { return m_bLeft; }
    kengine::LabelBMFont* getLabelTitle() const { return m_pLabelTitle.get(); }
    kengine::LabelBMFont* getLabelDistance() const { return m_pLabelDistance.get(); }
    kengine::LabelBMFont* getLabelCoin() const { return m_pLabelCoin.get(); }
    kengine::LabelBMFont* getLabelAirTime() const { return m_pLabelAirTime.get(); }
    kengine::LabelBMFont* getLabelFlip() const { return m_pLabelFlip.get(); }
    kengine::LabelBMFont* getLabelContinue() const { return m_pLabelContinue.get(); }
    // "CUSTOM LEVEL: NOTHING SAVED" after a run on a player's own level, else empty.
    kengine::LabelBMFont* getLabelNotSaved() const { return m_pLabelNotSaved.get(); }
    static constexpr const char* kNotSavedText = "CUSTOM LEVEL: NOTHING SAVED";
    // After a run on a shared level: what became of it (sending, its rank, the failure). The line is
    // the label "sharedRank" above the distance.
    void setSharedStatus(const std::string& text);
    kengine::LabelTTF* getSharedStatusLabel() const { return m_pSharedStatus; }
    // The ribbon behind the title; hidden while the title is empty (a finish, or Exit from the pause).
    kengine::Sprite* getTitleRibbon() const { return m_pTitleRibbon.get(); }

private:
    void fillLabels();
    // After the delay: map selection (once).
    void leaveIfReady();

    GameNode* m_pGame = nullptr;  // not owned
    kengine::LabelTTF* m_pSharedStatus = nullptr;  // a child, made by the first setSharedStatus
    GameOverParam m_param;
    float m_fTimeShown = 0;
    bool m_bLeft = false;

    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTitle;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelDistance;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelCoin;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelAirTime;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelFlip;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelContinue;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelNotSaved;
    kengine::RefPtr<kengine::Sprite> m_pTitleRibbon;
};

class GameOverPopWindowLoader : public kengine::NodeLoaderFor<GameOverPopWindow> {};
