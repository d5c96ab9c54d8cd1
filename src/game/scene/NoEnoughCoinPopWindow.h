// The not-enough-coins pop-up of map and car selection: says the price is above the player's coins and
// offers only a close button. Modal while shown (priority -128, takes every touch) and the back-key
// listener; closing plays the button sound and changes nothing. Layout "ccb/NoEnoughCoinPopWindow.ccbi",
// custom class "NoEnoughCoinPopWindow". The caller adds it to its screen.
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"

struct NoEnoughCoinInfo {
    int nPrice = 0;  // the price asked
    int nCoins = 0;  // the player's coins
};

class NoEnoughCoinPopWindow : public PopWindow {
public:
    // Never null (an empty pop-up without its layout file).
    static NoEnoughCoinPopWindow* node(const NoEnoughCoinInfo& info);
    static NoEnoughCoinPopWindow* create();
    bool init() override;

    void onCancelBtnClicked();
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }

    int getPrice() const { return m_nPrice; }
    int getCoins() const { return m_nCoins; }

private:
    int m_nPrice = 0;
    int m_nCoins = 0;
};

class NoEnoughCoinPopWindowLoader : public kengine::NodeLoaderFor<NoEnoughCoinPopWindow> {};
