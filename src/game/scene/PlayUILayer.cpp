/*
 * Builds the race HUD from its layout and turns the numbers it is given into changes on the bound
 * nodes. init() registers the member names, the layout fills them through onAssignMember,
 * onNodeLoaded() then hangs the fuel gauge in its container, and onEnter() picks the parts to show
 * by map type. After that the setters push values in, each skipping parts that are null. The bonus
 * texts share m_fBonusOpacity: showBonus() resets an entry to 255 and updateBonusInfoLabel() must
 * run every frame to fade it.
 */
#include "game/scene/PlayUILayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/ProgressTimer.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/MapInfoLoader.h"
#include "game/levelsvg/GameNode.h"
#include "game/util/GameUtil.h"

using namespace kengine;

namespace {

// Clamps before the cast because converting an out-of-range float to uint8_t is undefined.
// Fractions are cut, not rounded: 127.5 gives 127, -102 gives 0 and 300 gives 255.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0f, 255.0f)); }

// fmt must hold exactly one int conversion. Text beyond 63 characters is cut off.
std::string format(const char* fmt, int value) {
    char buf[64];
    snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

}  // namespace

PlayUILayer* PlayUILayer::create() { return createAutoreleased<PlayUILayer>(); }

bool PlayUILayer::init() {
    if (!Layer::init()) return false;
    // The strings are the names that onAssignMember() looks up, so they must match the names in
    // the layout; a part whose name differs stays null and is silently skipped.
    m_bindings.bind("m_pBrake", m_pBrake);
    m_bindings.bind("m_pAccelerator", m_pAccelerator);
    m_bindings.bind("m_pGasProgressContainer", m_pGasProgressContainer);
    m_bindings.bind("m_pCoinLabel", m_pCoinLabel);
    m_bindings.bind("m_pDistanceInfoLabel", m_pDistanceInfoLabel);
    m_bindings.bind("m_pMidAirBonusLabel", m_pMidAirBonusLabel);
    m_bindings.bind("m_pRotationBonusLabel", m_pRotationBonusLabel);
    m_bindings.bind("m_pCheckPointBonusLabel", m_pCheckPointBonusLabel);
    m_bindings.bind("m_pGasWarmNode", m_pGasWarmNode);
    m_bindings.bind("m_pPauseBtn", m_pPauseBtn);
    m_bindings.bind("m_pSpriteDistanceIcon", m_pSpriteDistanceIcon);
    m_bindings.bind("m_pFlag", m_pFlag);
    m_bindings.bind("m_pGhostFlag", m_pGhostFlag);
    m_bindings.bind("m_pChallengeIndicator", m_pChallengeIndicator);
    return true;
}

PlayUILayer::~PlayUILayer() = default;

PlayUILayer* PlayUILayer::node(GameNode* game, bool flag) {
    Node* root =
        GameUtil::layoutNodeInVisible("PlayUILayer", PlayUILayerLoader::loader(), "ccb/PlayUILayer.ccbi");
    // The cast gives null both for a missing root and for a root of another class, so one fallback
    // covers both.
    auto* hud = dynamic_cast<PlayUILayer*>(root);
    if (!hud) {
        log("PlayUILayer: ccb/PlayUILayer.ccbi did not give a PlayUILayer; the race runs without a HUD");
        hud = create();
    }
    hud->m_pGame = game;
    hud->m_bFlag = flag;
    return hud;
}

void PlayUILayer::onNodeLoaded(Node* node, NodeLoader*) {
    // Reacts only to this layer's own load, and the second test keeps a repeated call from adding
    // another gauge. The container must be bound by now, or the gauge is created without a parent
    // and never seen.
    if (node != this || m_pGasProgress) return;
    Sprite* fill = Sprite::create("ui/play_power_bg2.png");
    if (!fill) {
        log("PlayUILayer: ui/play_power_bg2.png is missing; no fuel gauge");
        return;
    }
    m_pGasProgress = ProgressTimer::create(fill);
    m_pGasProgress->setType(ProgressTimerType::Bar);
    // With the midpoint at x = 0 and a change rate of (1, 0) the bar grows from its left edge in
    // width only.
    m_pGasProgress->setMidpoint(Vec2(0, 0.5f));
    m_pGasProgress->setBarChangeRate(Vec2(1, 0));
    m_pGasProgress->setPercentage(0);
    m_pGasProgress->setAnchorPoint(Vec2(0, 0));
    if (m_pGasProgressContainer) m_pGasProgressContainer->addChild(m_pGasProgress.get());
    // Goes through the setter so that the tint and the low-fuel warning also start out matching 0
    // percent: red, with the warning hidden.
    setGasPercentage(0);
}

void PlayUILayer::onEnter() {
    Layer::onEnter();
    setTouchEnabled(true);
    if (m_pChallengeIndicator) m_pChallengeIndicator->setVisible(false);
    // The map's existence is checked first, so its type is asked only for a known key. Without a
    // race scene or a known map the normal layout is used.
    bool pvpMap = m_pGame && MapInfoLoader::m_instance.isMapExist(m_pGame->getGameLevelMapKey()) &&
                  MapInfoLoader::m_instance.getMapType(m_pGame->getGameLevelMapKey()) == MAPTYPE_PVP;
    if (pvpMap) {
        if (m_pSpriteDistanceIcon) m_pSpriteDistanceIcon->setVisible(false);
        if (m_pDistanceInfoLabel) m_pDistanceInfoLabel->setVisible(false);
        if (m_pChallengeIndicator) m_pChallengeIndicator->setVisible(true);
    }
    // The cast relies on the enum values running from 0 to kBonusLabelCount - 1 without gaps.
    for (int i = 0; i < kBonusLabelCount; ++i) {
        if (LabelBMFont* label = getBonusLabel(BonusLabel(i))) {
            label->setVisible(false);
            label->setScale(kBonusScale);
        }
    }
}

void PlayUILayer::onPauseClicked(Ref*) {
    // With a race scene the click is passed on whole; the sound is played here only when there is
    // none.
    if (m_pGame)
        m_pGame->onPauseRequested();
    else
        AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
}

void PlayUILayer::HidePauseBtn() {
    if (m_pPauseBtn) m_pPauseBtn->setVisible(false);
}

void PlayUILayer::hidePedals() {
    if (m_pBrake) m_pBrake->setVisible(false);
    if (m_pAccelerator) m_pAccelerator->setVisible(false);
}

kengine::Node* PlayUILayer::showKeyHint(bool withPause) {
    using kengine::LabelTTF;
    using kengine::Vec2;
    // withPause counts only in the call that builds the hint; later calls show the wording chosen
    // then.
    if (m_pKeyHint) {
        m_pKeyHint->setVisible(true);
        return m_pKeyHint;
    }
    kengine::Node* hint = kengine::Node::create();
    if (!hint) return nullptr;
    hint->setName("keyHint");
    const kengine::Size vs = kengine::Director::getInstance()->getVisibleSize();
    // Above a pedal, kept inside the screen: the brake's text starts at its left edge, the accelerator's
    // ends at its right edge.
    auto over = [&](kengine::Sprite* pedal, const char* text, float anchorX, float fallbackX) {
        LabelTTF* label = LabelTTF::create(text, "Arial", 26);
        if (!label) return;
        label->enableStroke(kengine::Color3B::black(), 2);
        label->setAnchorPoint(Vec2(anchorX, 0));
        // Used when the layout has no such pedal: 20 units in from the side given by fallbackX, at
        // height 200.
        Vec2 at(fallbackX, 200);
        if (pedal) {
            kengine::Size cs = pedal->getContentSize();
            // Takes the pedal's top left corner for anchorX 0 and its top right for 1. The way
            // through world space makes this work whatever parent the pedal has. The result is in
            // this layer's coordinates, which also fit the label because hint itself is never
            // moved.
            Vec2 corner = pedal->convertToWorldSpace(Vec2(anchorX * cs.width, cs.height));
            at = convertToNodeSpace(corner) + Vec2(0, 12);
        }
        label->setPosition(at);
        hint->addChild(label);
    };
    over(m_pBrake.get(), kBrakeKeys, 0, 20);
    over(m_pAccelerator.get(), kAcceleratorKeys, 1, vs.width - 20);
    if (LabelTTF* keys = LabelTTF::create(withPause ? "P: pause     Esc: back" : "Esc: back", "Arial", 26)) {
        keys->enableStroke(kengine::Color3B::black(), 2);
        keys->setPosition(Vec2(vs.width / 2, 60));
        hint->addChild(keys);
    }
    addChild(hint, 5);
    m_pKeyHint = hint;
    return hint;
}

void PlayUILayer::hideKeyHint() {
    // Hidden, not removed: m_pKeyHint is a plain pointer, and being a child of this layer is what
    // keeps the node alive for the next showKeyHint().
    if (m_pKeyHint) m_pKeyHint->setVisible(false);
}

void PlayUILayer::brakePressed() {
    if (m_pBrake) m_pBrake->setTexture("ui/brake_btn2.png");
}

void PlayUILayer::brakeReleased() {
    if (m_pBrake) m_pBrake->setTexture("ui/brake_btn1.png");
}

void PlayUILayer::acceleratorPressed() {
    if (m_pAccelerator) m_pAccelerator->setTexture("ui/gas_btn2.png");
}

void PlayUILayer::acceleratorReleased() {
    if (m_pAccelerator) m_pAccelerator->setTexture("ui/gas_btn1.png");
}

void PlayUILayer::setCoinCount(int coins) {
    if (m_pCoinLabel) m_pCoinLabel->setString(format("%d", coins));
}

// Below 50 green rises beside full red, from 50 on red falls beside full green. 25 gives 25 * 255
// / 50 = 127.5, so (255, 127, 0); 75 gives (127, 255, 0). Both halves meet at (255, 255, 0) for
// 50.
Color3B PlayUILayer::gaugeTint(float p) {
    if (p < 50) return Color3B(255, channel(p * 255 / 50), 0);
    return Color3B(channel((100 - p) * 255 / 50), 255, 0);
}

void PlayUILayer::setGasPercentage(float p) {
    if (m_pGasProgress) {
        if (Sprite* s = m_pGasProgress->getSprite()) s->setColor(gaugeTint(p));
        m_pGasProgress->setPercentage(p);
    }
    // Kept outside the gauge test, so the warning still works when the gauge picture failed to
    // load.
    if (m_pGasWarmNode) m_pGasWarmNode->setVisible(isLowFuelWarningShown(p));
}

void PlayUILayer::setCurDistanceInfo(int cur, int next, int best) {
    if (!m_pDistanceInfoLabel) return;
    // This is the label's only writer: the same three numbers are the same text.
    cur = std::max(cur, 0);
    // The flag is needed because the stored numbers start as 0, 0, 0: without it a first call with
    // three zeros would count as already shown and leave the layout's own text standing.
    if (m_bDistanceInfoShown && cur == m_nShownDistance[0] && next == m_nShownDistance[1] &&
        best == m_nShownDistance[2])
        return;
    m_bDistanceInfoShown = true;
    m_nShownDistance[0] = cur;
    m_nShownDistance[1] = next;
    m_nShownDistance[2] = best;
    // Three 32-bit numbers of at most 11 characters and 13 fixed ones make 46, so the text fits.
    char buf[96];
    snprintf(buf, sizeof buf, "%dm/%dm (best: %dm)", cur, next, best);
    m_pDistanceInfoLabel->setString(buf);
}

LabelBMFont* PlayUILayer::getBonusLabel(BonusLabel which) const {
    switch (which) {
        case kBonusMidAir:
            return m_pMidAirBonusLabel.get();
        case kBonusRotation:
            return m_pRotationBonusLabel.get();
        case kBonusCheckPoint:
            return m_pCheckPointBonusLabel.get();
        case kBonusLabelCount:
            break;
    }
    return nullptr;
}

void PlayUILayer::showBonus(BonusLabel which, const std::string& text) {
    // which indexes the array directly, so it must be one of the three real labels. A bonus that
    // arrives while its label is still fading replaces the text and restarts the fade.
    m_fBonusOpacity[which] = 255;
    LabelBMFont* label = getBonusLabel(which);
    if (!label) return;
    label->setString(text);
    label->setVisible(true);
    label->setOpacity(255);
}

void PlayUILayer::showCheckPointBonusInfo(int coins) {
    showBonus(kBonusCheckPoint, format("Level bonus: +%d coins", coins));
}

void PlayUILayer::showMidAirBonusInfo(int coins) { showBonus(kBonusMidAir, format("AIR TIME\n+%d", coins)); }

void PlayUILayer::showFlipBonusInfo(int coins) { showBonus(kBonusRotation, format("FLIP\n+%d", coins)); }

void PlayUILayer::updateBonusInfoLabel(float dt) {
    for (int i = 0; i < kBonusLabelCount; ++i) {
        LabelBMFont* label = getBonusLabel(BonusLabel(i));
        if (!label || !label->isVisible()) continue;
        // The running value is kept as a float because the label takes whole steps. At 60 frames
        // per second each frame takes off 1.5: 255, 253.5, 252, and the label gets 253 for the
        // second. Frame 137 reaches 49.5 and hides the label, after which the loop skips it until
        // the next showBonus().
        m_fBonusOpacity[i] -= kBonusFadePerSecond * dt;
        label->setOpacity(channel(m_fBonusOpacity[i]));
        if (m_fBonusOpacity[i] < kBonusHideBelow) label->setVisible(false);
    }
}

// On a bar 400 wide, 50 gives 200 and 130 is capped to 400, while -10 gives -40, left of the bar.
float PlayUILayer::markerX(float p, float barWidth) { return std::min(p, 100.0f) * barWidth / 100.0f; }

void PlayUILayer::moveMarker(Node* marker, float p) {
    if (!marker) return;
    // The marker's parent serves as the bar; a marker without a parent gets width 0 and so x = 0.
    float width = marker->getParent() ? marker->getParent()->getContentSize().width : 0;
    marker->setPosition(Vec2(markerX(p, width), marker->getPositionY()));
}

void PlayUILayer::setLevelPercentage(float p) { moveMarker(m_pFlag.get(), p); }

void PlayUILayer::setGhostPercentage(float p) { moveMarker(m_pGhostFlag.get(), p); }

void PlayUILayer::setGhostFlagVisible(bool visible) {
    if (m_pGhostFlag) m_pGhostFlag->setVisible(visible);
}

void PlayUILayer::setGhostRecordEnded(bool ended) {
    if (!m_pGhostFlag) return;
    if (!m_pGhostRecordEnds) {
        // The note is built only when first needed; until then there is nothing to hide. If
        // creation fails, the next call with true tries again.
        if (!ended) return;
        m_pGhostRecordEnds = LabelTTF::create("record ends", "Arial", 18);
        if (!m_pGhostRecordEnds) return;
        m_pGhostRecordEnds->setName("ghostRecordEnds");
        m_pGhostRecordEnds->enableStroke(Color3B::black(), 1);
        Size flag = m_pGhostFlag->getContentSize();
        // Centred over the flag, 14 above its top: a flag of 40 by 60 puts it at (20, 74). As the
        // flag's child it moves and hides with the marker.
        m_pGhostRecordEnds->setPosition(Vec2(flag.width / 2, flag.height + 14));
        m_pGhostFlag->addChild(m_pGhostRecordEnds.get());
    }
    m_pGhostRecordEnds->setVisible(ended);
}

MenuCallback PlayUILayer::resolveMenuSelector(Ref*, const std::string& name) {
    // The callback holds a plain this, so it must not be called after the layer is gone. Unknown
    // names get an empty callback.
    if (name == "onPauseClicked") return [this](Ref* sender) { onPauseClicked(sender); };
    return {};
}
