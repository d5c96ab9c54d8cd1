// The new-version pop-up of the lobby: a match names a map this version of the game does not have. Its
// button opens the store page and leaves the pop-up up; the back key closes it. Modal (priority -128,
// takes every touch) and the back-key listener while shown.
// Layout "ccb/UpgradeWindow.ccbi", custom class "UpgradePopWindow", selector "onOkBtnClicked".
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"

class UpgradePopWindow : public PopWindow {
public:
    // Never null.
    static UpgradePopWindow* node();
    static UpgradePopWindow* create();
    bool init() override;

    void onOkBtnClicked();
    void onBackButtonPressedCallback() override;
};

class UpgradePopWindowLoader : public kengine::NodeLoaderFor<UpgradePopWindow> {};
