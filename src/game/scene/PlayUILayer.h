// PlayUILayer: the heads-up display over a race — the two pedal pictures, the fuel gauge and its
// low-fuel warning, the player's coin total, the distance line (normal maps) or the progress bar with the
// player's and the ghost's markers (PvP maps), three fading bonus texts and the pause button. Built from
// "ccb/PlayUILayer.ccbi" (custom class "PlayUILayer"); the race scene creates and drives it and the
// rules live there, not here. Child of the race scene at z-order 10.
//
//   PlayUILayer* hud = PlayUILayer::node(game, true);
//   game->addChild(hud, 10);
//   hud->setGasPercentage(42.0f);
#pragma once

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/HudSink.h"

namespace kengine {
class LabelBMFont;
class LabelTTF;
class MenuItemImage;
class ProgressTimer;
class Sprite;
}  // namespace kengine

class GameNode;

class PlayUILayer : public kengine::Layer,
                    public kengine::SelectorResolver,
                    public kengine::MemberVariableAssigner,
                    public kengine::NodeLoaderListener,
                    public HudSink {
public:
    // The three bonus texts, in the order of their opacities.
    enum BonusLabel { kBonusMidAir = 0, kBonusRotation = 1, kBonusCheckPoint = 2, kBonusLabelCount = 3 };
    static constexpr float kBonusScale = 2.0f;
    static constexpr float kBonusFadePerSecond = 90.0f;
    static constexpr float kBonusHideBelow = 50.0f;

    // Reads the layout and remembers the race scene (not owned; may be null). flag is kept, unused.
    // Never null: a layout that cannot be read gives a bare layer whose operations do nothing.
    static PlayUILayer* node(GameNode* game, bool flag);
    static PlayUILayer* create();
    bool init() override;
    ~PlayUILayer() override;

    void onEnter() override;
    void onNodeLoaded(kengine::Node* node, kengine::NodeLoader* loader) override;

    // Button sound, then the race scene pauses (also the race scene's back key).
    void onPauseClicked(kengine::Ref* sender);
    void HidePauseBtn();
    // Watching replays: nothing to drive, so no pedals to show.
    void hidePedals();
    // The keyboard's keys named over the pedals (and the pause and back keys between them; without the
    // pause key where the race has no pause button): a node "keyHint" of three labels, shown until
    // hideKeyHint. Built once; a second call shows the same node.
    kengine::Node* showKeyHint(bool withPause);
    void hideKeyHint();
    kengine::Node* getKeyHint() const { return m_pKeyHint; }
    static constexpr const char* kBrakeKeys = "brake: Left / Down / A";
    static constexpr const char* kAcceleratorKeys = "accelerate: Right / Up / D";

    void brakePressed();
    void brakeReleased();
    void acceleratorPressed();
    void acceleratorReleased();

    void setCoinCount(int coins) override;
    // p in percent: the gauge shows p, tinted from red (0) through yellow (50) to green (100); the
    // low-fuel warning shows exactly when 0.1 < p ≤ 15.
    void setGasPercentage(float p) override;
    // "%dm/%dm (best: %dm)" with max(cur, 0).
    void setCurDistanceInfo(int cur, int next, int best) override;
    void showCheckPointBonusInfo(int coins) override;
    void showMidAirBonusInfo(int coins) override;
    void showFlipBonusInfo(int coins) override;
    // Every frame: each shown bonus text fades by 90 per second and is hidden below 50 (about 2.3 s).
    void updateBonusInfoLabel(float dt);
    // Markers on the PvP bar: x = min(p, 100) × bar width / 100 (no lower cap); y kept.
    void setLevelPercentage(float p) override;
    void setGhostPercentage(float p) override;
    void setGhostFlagVisible(bool visible);
    // The ghost marker's note "record ends" (above the flag): the ghost holds where its record stops.
    void setGhostRecordEnded(bool ended);
    kengine::LabelTTF* getGhostRecordEndsLabel() const { return m_pGhostRecordEnds.get(); }

    // The gauge's tint for p percent (each channel kept within 0–255).
    static kengine::Color3B gaugeTint(float p);
    static bool isLowFuelWarningShown(float p) { return p > 0.1f && p <= 15.0f; }
    static float markerX(float p, float barWidth);

    kengine::MenuCallback resolveMenuSelector(kengine::Ref* target, const std::string& name) override;
    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

    // Bound parts (null when the layout lacks them).
    kengine::Sprite* getBrake() const { return m_pBrake.get(); }
    kengine::Sprite* getAccelerator() const { return m_pAccelerator.get(); }
    kengine::ProgressTimer* getGasProgress() const { return m_pGasProgress.get(); }
    kengine::LabelBMFont* getCoinLabel() const { return m_pCoinLabel.get(); }
    kengine::LabelBMFont* getDistanceInfoLabel() const { return m_pDistanceInfoLabel.get(); }
    kengine::LabelBMFont* getBonusLabel(BonusLabel which) const;
    kengine::Node* getGasWarmNode() const { return m_pGasWarmNode.get(); }
    kengine::MenuItemImage* getPauseBtn() const { return m_pPauseBtn.get(); }
    kengine::Sprite* getDistanceIcon() const { return m_pSpriteDistanceIcon.get(); }
    kengine::Node* getFlag() const { return m_pFlag.get(); }
    kengine::Node* getGhostFlag() const { return m_pGhostFlag.get(); }
    kengine::Node* getChallengeIndicator() const { return m_pChallengeIndicator.get(); }
    float getBonusOpacity(BonusLabel which) const { return m_fBonusOpacity[which]; }
    GameNode* getGame() const { return m_pGame; }

private:
    kengine::Node* m_pKeyHint = nullptr;  // a child, made by the first showKeyHint
    void showBonus(BonusLabel which, const std::string& text);
    static void moveMarker(kengine::Node* marker, float p);

    GameNode* m_pGame = nullptr;  // not owned
    bool m_bFlag = false;

    kengine::RefPtr<kengine::Sprite> m_pBrake;
    kengine::RefPtr<kengine::Sprite> m_pAccelerator;
    kengine::RefPtr<kengine::Node> m_pGasProgressContainer;
    kengine::RefPtr<kengine::LabelBMFont> m_pCoinLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pDistanceInfoLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pMidAirBonusLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pRotationBonusLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pCheckPointBonusLabel;
    kengine::RefPtr<kengine::Node> m_pGasWarmNode;
    kengine::RefPtr<kengine::MenuItemImage> m_pPauseBtn;
    kengine::RefPtr<kengine::Sprite> m_pSpriteDistanceIcon;
    kengine::RefPtr<kengine::Node> m_pFlag;
    kengine::RefPtr<kengine::Node> m_pGhostFlag;
    kengine::RefPtr<kengine::LabelTTF> m_pGhostRecordEnds;  // made when first needed
    kengine::RefPtr<kengine::Node> m_pChallengeIndicator;
    kengine::MemberBindings m_bindings;

    kengine::RefPtr<kengine::ProgressTimer> m_pGasProgress;  // created after loading
    float m_fBonusOpacity[kBonusLabelCount] = {255, 255, 255};
    bool m_bDistanceInfoShown = false;    // m_pDistanceInfoLabel shows m_nShownDistance
    int m_nShownDistance[3] = {0, 0, 0};  // current, next checkpoint, best
};

class PlayUILayerLoader : public kengine::NodeLoaderFor<PlayUILayer> {};
