// The exit pop-up that the back key opens on map selection: exit ends the application at once, cancel
// (and the back key) closes the pop-up with the button sound. Modal while shown (priority -128, takes
// every touch) and the back-key listener from the moment it is made.
// Layout "ccb/ExitPopWindow.ccbi", custom class "ExitPopWindow".
#pragma once

#include "engine/layout/NodeLoader.h"
#include "game/scene/PopWindow.h"

class ExitWP8PopWindow : public PopWindow {
public:
    // Reads the layout and takes the back key at once. Never null.
    static ExitWP8PopWindow* node();
    static ExitWP8PopWindow* create();
    bool init() override;

    // Bound to "onExitBtnClicked": the director ends; no sound.
    void onConfirmBtnClicked();
    void onCancelBtnClicked();
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }
};

class ExitWP8PopWindowLoader : public kengine::NodeLoaderFor<ExitWP8PopWindow> {};
