// The name pop-up: the player types a name, confirms, and the name is registered with the game server,
// which answers with the player's user id, says the name is taken or refuses it. The name is normalised,
// checked and measured as the server does it (PlayerName: NFKC, blanks trimmed and collapsed, characters
// that are not shown as themselves refused with the server's refusal text, 2 to 12 UTF-16 units of the
// normalised name, the box's maximum included), so a name the pop-up sends is one the server can accept.
// Modal (priority -128, takes every touch; the text box at -129 comes first) and the back-key listener;
// the back key cancels.
// The box keeps the keyboard focus for as long as the pop-up is open, so Backspace always edits.
// Opened by the lobby when the player has no name.
// Layout "ccb/InputNamePopWindow.ccbi", custom class "InputNamePopWindow", selectors
// "onCancelBtnClicked" and "onConfirmBtnClicked".
#pragma once

#include "engine/layout/NodeLoader.h"
#include "engine/ui/EditBox.h"
#include "game/net/NetPostName.h"
#include "game/scene/PopWindow.h"

namespace kengine {
class ControlButton;
class LabelBMFont;
class Scale9Sprite;
}  // namespace kengine
class LoadingLayer;

class InputNamePopWindow : public PopWindow, public kengine::EditBoxDelegate, public PostNameResultListener {
public:
    static constexpr int kInputTouchPriority = -129;
    static constexpr int kMaxNameLength = 12;  // UTF-16 units, as PlayerName counts
    static constexpr int kMinNameLength = 2;
    static constexpr float kTipMargin = 24;  // the tip keeps this far from the panel's sides
    static constexpr float kInputWidth = 440, kInputHeight = 50;
    static constexpr float kInputAboveMiddle = 40;  // the box's centre, above the middle of the window
    static constexpr const char* kRuleText = "the name should contain more than 2 character";
    static constexpr const char* kOccupiedText = "The name is occupied!";
    static constexpr const char* kServerErrorText = "The server is error, retry later!";
    static constexpr const char* kRefusedText = "That name cannot be used";

    // Never null.
    static InputNamePopWindow* node();
    static InputNamePopWindow* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;

    void onConfirmBtnClicked();
    void onCancelBtnClicked();
    void onPostNameResult(int code) override;
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }
    void editBoxReturn(kengine::EditBox*) override {}

    kengine::EditBox* getInputBox() const { return m_pEditBox.get(); }
    kengine::LabelBMFont* getTipLabel() const { return m_pTipLabel.get(); }
    kengine::ControlButton* getSubmitButton() const { return m_pSubmitBtn.get(); }
    LoadingLayer* getWaitingIndicator() const { return m_pLoading.get(); }

private:
    void showTip(const char* text);

    kengine::RefPtr<kengine::Node> m_pLoadingContainer;
    kengine::RefPtr<kengine::LabelBMFont> m_pTipLabel;
    kengine::RefPtr<kengine::Scale9Sprite> m_pInputBG;
    kengine::RefPtr<kengine::ControlButton> m_pSubmitBtn;
    kengine::RefPtr<kengine::EditBox> m_pEditBox;
    kengine::RefPtr<LoadingLayer> m_pLoading;
};

class InputNamePopWindowLoader : public kengine::NodeLoaderFor<InputNamePopWindow> {};
