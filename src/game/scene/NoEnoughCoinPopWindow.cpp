#include "game/scene/NoEnoughCoinPopWindow.h"

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/util/GameUtil.h"

using namespace kengine;

NoEnoughCoinPopWindow* NoEnoughCoinPopWindow::create() { return createAutoreleased<NoEnoughCoinPopWindow>(); }

bool NoEnoughCoinPopWindow::init() {
    if (!Layer::init()) return false;
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kTouchPriority);
    return true;
}

NoEnoughCoinPopWindow* NoEnoughCoinPopWindow::node(const NoEnoughCoinInfo& info) {
    Node* root = GameUtil::layoutNodeInVisible("NoEnoughCoinPopWindow", NoEnoughCoinPopWindowLoader::loader(),
                                               "ccb/NoEnoughCoinPopWindow.ccbi");
    auto* window = dynamic_cast<NoEnoughCoinPopWindow*>(root);
    if (!window) {
        log("NoEnoughCoinPopWindow: ccb/NoEnoughCoinPopWindow.ccbi did not give a NoEnoughCoinPopWindow");
        window = create();
    }
    window->m_nPrice = info.nPrice;
    window->m_nCoins = info.nCoins;
    return window;
}

void NoEnoughCoinPopWindow::onEnter() {
    // Before the children enter: the buttons inside then register after this handler and come first.
    setTouchEnabled(true);
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
}

void NoEnoughCoinPopWindow::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void NoEnoughCoinPopWindow::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), true);
    m_registered = true;
}

void NoEnoughCoinPopWindow::onCancelBtnClicked() {
    RefPtr<NoEnoughCoinPopWindow> keep(this);  // removing it may drop the last reference
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    removeFromParent();
}

MenuCallback NoEnoughCoinPopWindow::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onCancelBtnClicked") return [this](Ref*) { onCancelBtnClicked(); };
    return {};
}

ControlCallback NoEnoughCoinPopWindow::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onCancelBtnClicked") return [this](Ref*, unsigned) { onCancelBtnClicked(); };
    return {};
}
