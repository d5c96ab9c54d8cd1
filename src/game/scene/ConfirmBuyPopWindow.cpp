#include "game/scene/ConfirmBuyPopWindow.h"

#include <cstdio>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/ui/LabelBMFont.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/scene/UnlockPopWindowListener.h"
#include "game/util/GameUtil.h"

using namespace kengine;

ConfirmBuyPopWindow* ConfirmBuyPopWindow::create() { return createAutoreleased<ConfirmBuyPopWindow>(); }

bool ConfirmBuyPopWindow::init() {
    if (!Layer::init()) return false;
    m_bindings.bind("m_pUnlockPriceLabel", m_pUnlockPriceLabel);
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kTouchPriority);
    return true;
}

ConfirmBuyPopWindow* ConfirmBuyPopWindow::node(UnlockPopWindowListener* listener, int price) {
    Node* root = GameUtil::layoutNodeInVisible("ConfirmBuyPopWindow", ConfirmBuyPopWindowLoader::loader(),
                                               "ccb/ConfirmBuyPopWindow.ccbi");
    auto* window = dynamic_cast<ConfirmBuyPopWindow*>(root);
    if (!window) {
        log("ConfirmBuyPopWindow: ccb/ConfirmBuyPopWindow.ccbi did not give a ConfirmBuyPopWindow");
        window = create();
    }
    window->m_pListener = listener;
    window->m_nPrice = price;
    return window;
}

void ConfirmBuyPopWindow::onEnter() {
    // Before the children enter: the buttons inside then register after this handler and come first.
    setTouchEnabled(true);
    Layer::onEnter();
    if (m_pUnlockPriceLabel) {
        char text[64];
        snprintf(text, sizeof text, "Unlock cost: %d coins", m_nPrice);
        m_pUnlockPriceLabel->setString(text);
    }
    BackButtonHandler::m_instance.setListener(this);
}

void ConfirmBuyPopWindow::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void ConfirmBuyPopWindow::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), true);
    m_registered = true;
}

void ConfirmBuyPopWindow::onOkBtnClicked() {
    RefPtr<ConfirmBuyPopWindow> keep(this);  // removing it below may drop the last reference
    if (m_pListener) m_pListener->onUnlockConfirmCallback();
    removeFromParent();
}

void ConfirmBuyPopWindow::onCancelBtnClicked() {
    RefPtr<ConfirmBuyPopWindow> keep(this);
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    removeFromParent();
}

MenuCallback ConfirmBuyPopWindow::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onOkBtnClicked") return [this](Ref*) { onOkBtnClicked(); };
    if (name == "onCancelBtnClicked") return [this](Ref*) { onCancelBtnClicked(); };
    return {};
}

ControlCallback ConfirmBuyPopWindow::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onOkBtnClicked") return [this](Ref*, unsigned) { onOkBtnClicked(); };
    if (name == "onCancelBtnClicked") return [this](Ref*, unsigned) { onCancelBtnClicked(); };
    return {};
}
