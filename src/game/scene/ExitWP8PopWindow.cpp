#include "game/scene/ExitWP8PopWindow.h"

#include "engine/scene/Director.h"

using namespace kengine;

ExitWP8PopWindow* ExitWP8PopWindow::create() { return createAutoreleased<ExitWP8PopWindow>(); }

bool ExitWP8PopWindow::init() {
    if (!PopWindow::init()) return false;
    bindButton("onExitBtnClicked", [this] { onConfirmBtnClicked(); });
    bindButton("onCancelBtnClicked", [this] { onCancelBtnClicked(); });
    return true;
}

ExitWP8PopWindow* ExitWP8PopWindow::node() {
    auto* window = fromLayout<ExitWP8PopWindow>("ExitWP8PopWindow", "ExitPopWindow",
                                                ExitWP8PopWindowLoader::loader(), "ccb/ExitPopWindow.ccbi");
    BackButtonHandler::m_instance.setListener(window);
    return window;
}

void ExitWP8PopWindow::onConfirmBtnClicked() { Director::getInstance()->end(); }

void ExitWP8PopWindow::onCancelBtnClicked() { close(); }
