#include "game/scene/UpgradePopWindow.h"

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/platform/PlatFormUtil.h"
#include "game/util/GameUtil.h"

using namespace kengine;

UpgradePopWindow* UpgradePopWindow::create() { return createAutoreleased<UpgradePopWindow>(); }

bool UpgradePopWindow::init() {
    if (!Layer::init()) return false;
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kTouchPriority);
    return true;
}

UpgradePopWindow* UpgradePopWindow::node() {
    Node* root = GameUtil::layoutNodeInVisible("UpgradePopWindow", UpgradePopWindowLoader::loader(),
                                               "ccb/UpgradeWindow.ccbi");
    auto* window = dynamic_cast<UpgradePopWindow*>(root);
    if (!window) {
        log("UpgradePopWindow: ccb/UpgradeWindow.ccbi did not give an UpgradePopWindow");
        window = create();
    }
    return window;
}

void UpgradePopWindow::onEnter() {
    // Before the children enter: the button inside then registers after this handler and comes first.
    setTouchEnabled(true);
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
}

void UpgradePopWindow::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void UpgradePopWindow::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), true);
    m_registered = true;
}

void UpgradePopWindow::onOkBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    PlatFormUtil::rateApp();
}

void UpgradePopWindow::onBackButtonPressedCallback() {
    RefPtr<UpgradePopWindow> keep(this);  // removing it may drop the last reference
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    removeFromParent();
}

MenuCallback UpgradePopWindow::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onOkBtnClicked") return [this](Ref*) { onOkBtnClicked(); };
    return {};
}

ControlCallback UpgradePopWindow::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onOkBtnClicked") return [this](Ref*, unsigned) { onOkBtnClicked(); };
    return {};
}
