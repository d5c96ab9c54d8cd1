/*
 * Builds the pop-up from its layout and stores the price and coin count on it. Both numbers are
 * set only after the layout is loaded, so init() still sees zeros. The cancel button and the back
 * key share one path, which ends in close().
 */
#include "game/scene/NoEnoughCoinPopWindow.h"

using namespace kengine;

NoEnoughCoinPopWindow* NoEnoughCoinPopWindow::create() { return createAutoreleased<NoEnoughCoinPopWindow>(); }

bool NoEnoughCoinPopWindow::init() {
    if (!PopWindow::init()) return false;
    bindButton("onCancelBtnClicked", [this] { onCancelBtnClicked(); });
    return true;
}

NoEnoughCoinPopWindow* NoEnoughCoinPopWindow::node(const NoEnoughCoinInfo& info) {
    auto* window = fromLayout<NoEnoughCoinPopWindow>("NoEnoughCoinPopWindow", "NoEnoughCoinPopWindow",
                                                     NoEnoughCoinPopWindowLoader::loader(),
                                                     "ccb/NoEnoughCoinPopWindow.ccbi");
    window->m_nPrice = info.nPrice;
    window->m_nCoins = info.nCoins;
    return window;
}

void NoEnoughCoinPopWindow::onCancelBtnClicked() { close(); }
