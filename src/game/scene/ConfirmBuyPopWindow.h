// The confirm-unlock pop-up of map and car selection: "Unlock cost: N coins" with OK and cancel. Modal
// while shown (one handler at priority -128 takes every touch; its own buttons sit in front of it) and
// the back-key listener; OK calls the listener's onUnlockConfirmCallback and closes, cancel and the back
// key close with the button sound. Layout "ccb/ConfirmBuyPopWindow.ccbi", custom class
// "ConfirmBuyPopWindow". The caller adds it to its screen.
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"

namespace kengine {
class LabelBMFont;
}
class UnlockPopWindowListener;

class ConfirmBuyPopWindow : public PopWindow {
public:
    // listener: not owned; it must outlive the pop-up (the screen the pop-up is added to does). Never
    // null: without its layout file the pop-up is empty but still closes with the back key.
    static ConfirmBuyPopWindow* node(UnlockPopWindowListener* listener, int price);
    static ConfirmBuyPopWindow* create();
    bool init() override;

    void onEnter() override;

    void onOkBtnClicked();
    void onCancelBtnClicked();
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }

    int getPrice() const { return m_nPrice; }
    kengine::LabelBMFont* getPriceLabel() const { return m_pUnlockPriceLabel.get(); }

private:
    UnlockPopWindowListener* m_pListener = nullptr;  // not owned
    int m_nPrice = 0;
    kengine::RefPtr<kengine::LabelBMFont> m_pUnlockPriceLabel;
};

class ConfirmBuyPopWindowLoader : public kengine::NodeLoaderFor<ConfirmBuyPopWindow> {};
