#include "game/scene/InputNamePopWindow.h"

#include "engine/scene/Director.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/MultiLayer.h"
#include "names/PlayerName.h"

using namespace kengine;

InputNamePopWindow* InputNamePopWindow::create() { return createAutoreleased<InputNamePopWindow>(); }

bool InputNamePopWindow::init() {
    if (!PopWindow::init()) return false;
    m_bindings.bind("m_pLoadingContainer", m_pLoadingContainer);
    m_bindings.bind("m_pTipLabel", m_pTipLabel);
    m_bindings.bind("m_pInputBG", m_pInputBG);
    m_bindings.bind("m_pSubmitBtn", m_pSubmitBtn);
    bindButton("onConfirmBtnClicked", [this] { onConfirmBtnClicked(); });
    bindButton("onCancelBtnClicked", [this] { onCancelBtnClicked(); });
    return true;
}

InputNamePopWindow* InputNamePopWindow::node() {
    auto* window =
        fromLayout<InputNamePopWindow>("InputNamePopWindow", "InputNamePopWindow",
                                       InputNamePopWindowLoader::loader(), "ccb/InputNamePopWindow.ccbi");
    return window;
}

void InputNamePopWindow::onEnter() {
    PopWindow::onEnter();
    if (m_pInputBG) {
        m_pInputBG->removeFromParent();
        m_pInputBG = nullptr;
    }
    if (!m_pEditBox) {
        Director* director = Director::getInstance();
        Size visible = director->getVisibleSize();
        m_pEditBox =
            EditBox::create(Size(kInputWidth, kInputHeight), Scale9Sprite::create("multi/textarea_bg.png"));
        m_pEditBox->setFontColor(Color3B(0, 0, 0));
        m_pEditBox->setPlaceHolder("input your name");
        m_pEditBox->setPlaceholderFontColor(Color3B(166, 166, 166));
        // The box stops where the server's rule does: at 12 units of the normalised name.
        m_pEditBox->setLengthMeasure(&PlayerName::normalizedLength);
        m_pEditBox->setMaxLength(kMaxNameLength);
        m_pEditBox->setKeepsFocus(true);
        m_pEditBox->setReturnType(EditBoxReturnType::Done);
        m_pEditBox->setDelegate(this);
        m_pEditBox->setName("nameBox");
        m_pEditBox->setTouchPriority(kInputTouchPriority);
        m_pEditBox->setAnchorPoint(Vec2(0.5f, 0.5f));
        // The pop-up's own origin is the visible area's corner.
        m_pEditBox->setPosition(Vec2(visible.width * 0.5f, visible.height * 0.5f + kInputAboveMiddle));
        addChild(m_pEditBox.get(), 1);
    }
    // Typing goes into the box at once (the desktop forwards keyboard text to the focused box).
    m_pEditBox->beginEditing();
}

void InputNamePopWindow::onExit() {
    // A late verdict reaches no screen; a positive one is still stored by the request.
    if (NetPostName::m_instance.m_pListener == this) NetPostName::m_instance.m_pListener = nullptr;
    if (m_pEditBox) m_pEditBox->endEditing();
    PopWindow::onExit();
}

void InputNamePopWindow::showTip(const char* text) {
    if (!m_pTipLabel) return;
    m_pTipLabel->setString(text);
    m_pTipLabel->setVisible(true);
    // The layout centres the tip on its panel; a long tip is scaled down to stay inside it.
    m_pTipLabel->setScale(1);
    if (Node* panel = m_pTipLabel->getParent()) {
        const float room = panel->getContentSize().width - 2 * kTipMargin;
        const float width = m_pTipLabel->getContentSize().width;
        if (room > 0 && width > room) m_pTipLabel->setScale(room / width);
    }
}

void InputNamePopWindow::onConfirmBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    // The name as it will be registered: the box shows what is sent.
    std::string name = PlayerName::normalize(m_pEditBox ? m_pEditBox->getText() : std::string());
    if (m_pEditBox && name != m_pEditBox->getText()) m_pEditBox->setText(name);
    switch (PlayerName::check(name)) {
        case PlayerName::Verdict::Ok:
            break;
        case PlayerName::Verdict::TooShort:
        case PlayerName::Verdict::TooLong:
            showTip(kRuleText);
            return;
        case PlayerName::Verdict::Invalid:
            showTip(kRefusedText);
            return;
    }
    if (!m_pLoading) {
        m_pLoading = LoadingLayer::create(Size(80, 80), false);
        if (m_pLoadingContainer)
            m_pLoadingContainer->addChild(m_pLoading.get());
        else
            addChild(m_pLoading.get(), 2);
    }
    m_pLoading->setVisible(true);
    NetPostName::m_instance.postNameRequest(name.c_str());
    NetPostName::m_instance.m_pListener = this;
    if (m_pSubmitBtn) m_pSubmitBtn->setEnabled(false);
}

void InputNamePopWindow::onPostNameResult(int code) {
    if (m_pLoading) m_pLoading->setVisible(false);
    if (code <= 0) {
        // Any refusal keeps the pop-up and the typed name for editing. (Closing on a negative answer
        // other than -1 left a name-less lobby behind a spinner with no word said.)
        showTip(code == 0 ? kOccupiedText : code == -1 ? kServerErrorText : kRefusedText);
        if (m_pSubmitBtn) m_pSubmitBtn->setEnabled(true);
        if (m_pEditBox) m_pEditBox->beginEditing();
        return;
    }
    RefPtr<InputNamePopWindow> keep(this);  // removing it may drop the last reference
    if (auto* lobby = dynamic_cast<MultiLayer*>(getParent())) lobby->onPostNameSuccess();
    removeFromParent();
}

void InputNamePopWindow::onCancelBtnClicked() { close(); }
