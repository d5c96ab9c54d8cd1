#include "game/scene/ExitWP8PopWindow.h"

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/util/GameUtil.h"

using namespace kengine;

ExitWP8PopWindow* ExitWP8PopWindow::create() { return createAutoreleased<ExitWP8PopWindow>(); }

bool ExitWP8PopWindow::init() {
    if (!Layer::init()) return false;
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kTouchPriority);
    return true;
}

ExitWP8PopWindow* ExitWP8PopWindow::node() {
    Node* root = GameUtil::layoutNodeInVisible("ExitPopWindow", ExitWP8PopWindowLoader::loader(),
                                               "ccb/ExitPopWindow.ccbi");
    auto* window = dynamic_cast<ExitWP8PopWindow*>(root);
    if (!window) {
        log("ExitWP8PopWindow: ccb/ExitPopWindow.ccbi did not give an ExitPopWindow");
        window = create();
    }
    BackButtonHandler::m_instance.setListener(window);
    return window;
}

void ExitWP8PopWindow::onEnter() {
    // Before the children enter: the buttons inside then register after this handler and come first.
    setTouchEnabled(true);
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
}

void ExitWP8PopWindow::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void ExitWP8PopWindow::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), true);
    m_registered = true;
}

void ExitWP8PopWindow::onConfirmBtnClicked() { Director::getInstance()->end(); }

void ExitWP8PopWindow::onCancelBtnClicked() {
    RefPtr<ExitWP8PopWindow> keep(this);  // removing it may drop the last reference
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    removeFromParent();
}

MenuCallback ExitWP8PopWindow::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onExitBtnClicked") return [this](Ref*) { onConfirmBtnClicked(); };
    if (name == "onCancelBtnClicked") return [this](Ref*) { onCancelBtnClicked(); };
    return {};
}

ControlCallback ExitWP8PopWindow::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onExitBtnClicked") return [this](Ref*, unsigned) { onConfirmBtnClicked(); };
    if (name == "onCancelBtnClicked") return [this](Ref*, unsigned) { onCancelBtnClicked(); };
    return {};
}
