#include "game/scene/ConfirmBuyPopWindow.h"

#include <cstdio>

#include "engine/ui/LabelBMFont.h"
#include "game/scene/UnlockPopWindowListener.h"

using namespace kengine;

ConfirmBuyPopWindow* ConfirmBuyPopWindow::create() { return createAutoreleased<ConfirmBuyPopWindow>(); }

bool ConfirmBuyPopWindow::init() {
    if (!PopWindow::init()) return false;
    m_bindings.bind("m_pUnlockPriceLabel", m_pUnlockPriceLabel);
    bindButton("onOkBtnClicked", [this] { onOkBtnClicked(); });
    bindButton("onCancelBtnClicked", [this] { onCancelBtnClicked(); });
    return true;
}

ConfirmBuyPopWindow* ConfirmBuyPopWindow::node(UnlockPopWindowListener* listener, int price) {
    auto* window =
        fromLayout<ConfirmBuyPopWindow>("ConfirmBuyPopWindow", "ConfirmBuyPopWindow",
                                        ConfirmBuyPopWindowLoader::loader(), "ccb/ConfirmBuyPopWindow.ccbi");
    window->m_pListener = listener;
    window->m_nPrice = price;
    return window;
}

void ConfirmBuyPopWindow::onEnter() {
    PopWindow::onEnter();
    if (m_pUnlockPriceLabel) {
        char text[64];
        snprintf(text, sizeof text, "Unlock cost: %d coins", m_nPrice);
        m_pUnlockPriceLabel->setString(text);
    }
}

void ConfirmBuyPopWindow::onOkBtnClicked() {
    RefPtr<ConfirmBuyPopWindow> keep(this);  // removing it below may drop the last reference
    if (m_pListener) m_pListener->onUnlockConfirmCallback();
    removeFromParent();
}

void ConfirmBuyPopWindow::onCancelBtnClicked() { close(); }
