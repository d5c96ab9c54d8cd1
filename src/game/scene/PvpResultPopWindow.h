// PvpResultPopWindow: the pop-up that closes each head-to-head run (a watch, a race against a ghost, a
// recording). It shows the title, both names, both win counts and both times ("--" for a run that did
// not finish), and its button (or the back key) leads to the turn's next step: watch → race against the
// opponent's new run → record the next round → the lobby. Modal: every touch at priority −128 is its own.
// Layout "ccb/PvpResultPopWindow.ccbi" (custom class "PvpResultPopWindow").
#pragma once

#include <string>

#include "engine/layout/NodeLoader.h"
#include "game/levelsvg/GameNodeTypes.h"
#include "game/scene/PopWindow.h"
#include "protocol/PvpEntry.h"

namespace kengine {
class LabelBMFont;
class LabelTTF;
class Scene;
}  // namespace kengine

struct PvpResult {
    std::string strMapKey;
    std::string strCarKey;
    std::string strTitle;
    std::string strSelfName;
    std::string strOtherName;
    int nSelfWins = 0;
    int nOtherWins = 0;
    float fSelfTime = -1;  // seconds; below 0: did not finish
    float fOtherTime = -1;
};

class PvpResultPopWindow : public PopWindow {
public:
    // Reads the layout and keeps the result, the mode it closes and the match entry. Never null.
    static PvpResultPopWindow* node(const PvpResult& result, enumPvpState mode, const PvpEntry& entry);
    static PvpResultPopWindow* create();
    bool init() override;

    void onEnter() override;

    // The run of (pvpId, round) was queued: while it waits in the queue and is not on its way, one line
    // under the title says it is saved and goes when the server answers.
    void setQueuedRun(int pvpId, int round);
    kengine::LabelTTF* getQueuedLabel() const { return m_pQueuedLabel.get(); }
    static constexpr const char* kQueuedText = "Your run is saved and goes when the server answers";

    // The next step of the turn (once).
    void onPlayBtnClicked();
    void onBackButtonPressedCallback() override { onPlayBtnClicked(); }
    // The scene the button leads to for a mode (the lobby for a recording).
    static kengine::Scene* nextScene(enumPvpState mode, const std::string& carKey, const PvpEntry& entry);
    // "%.2fs", or "--" below 0.
    static std::string timeText(float seconds);

    const PvpResult& getResult() const { return m_result; }
    enumPvpState getMode() const { return m_eMode; }
    const PvpEntry& getEntry() const { return m_entry; }
    kengine::LabelBMFont* getTitleLabel() const { return m_pLabelTile.get(); }
    kengine::LabelBMFont* getSelfScoreLabel() const { return m_pSelfScoreLabel.get(); }
    kengine::LabelBMFont* getOtherScoreLabel() const { return m_pOtherScoreLabel.get(); }
    kengine::LabelBMFont* getSelfTimeLabel() const { return m_pSelfTimeLabel.get(); }
    kengine::LabelBMFont* getOtherTimeLabel() const { return m_pOtherTimeLabel.get(); }
    kengine::LabelTTF* getSelfNameLabel() const { return m_pSelfNameLabel.get(); }
    kengine::LabelTTF* getOtherNameLabel() const { return m_pOtherNameLabel.get(); }

private:
    void fillLabels();
    void updateQueuedLine();

    PvpResult m_result;
    enumPvpState m_eMode = kPvpModeNone;
    PvpEntry m_entry;
    bool m_bLeft = false;
    kengine::RefPtr<kengine::LabelBMFont> m_pLabelTile;
    kengine::RefPtr<kengine::LabelBMFont> m_pSelfScoreLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pOtherScoreLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pSelfTimeLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pOtherTimeLabel;
    kengine::RefPtr<kengine::LabelTTF> m_pSelfNameLabel;
    kengine::RefPtr<kengine::LabelTTF> m_pOtherNameLabel;
    int m_nQueuedPvpId = -1, m_nQueuedRound = -1;
    kengine::RefPtr<kengine::LabelTTF> m_pQueuedLabel;
};

class PvpResultPopWindowLoader : public kengine::NodeLoaderFor<PvpResultPopWindow> {};
