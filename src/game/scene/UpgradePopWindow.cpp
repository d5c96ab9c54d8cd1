#include "game/scene/UpgradePopWindow.h"

#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/platform/PlatFormUtil.h"

using namespace kengine;

UpgradePopWindow* UpgradePopWindow::create() { return createAutoreleased<UpgradePopWindow>(); }

bool UpgradePopWindow::init() {
    if (!PopWindow::init()) return false;
    bindButton("onOkBtnClicked", [this] { onOkBtnClicked(); });
    return true;
}

UpgradePopWindow* UpgradePopWindow::node() {
    return fromLayout<UpgradePopWindow>("UpgradePopWindow", "UpgradePopWindow",
                                        UpgradePopWindowLoader::loader(), "ccb/UpgradeWindow.ccbi");
}

void UpgradePopWindow::onOkBtnClicked() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    PlatFormUtil::rateApp();
}

void UpgradePopWindow::onBackButtonPressedCallback() { close(); }
