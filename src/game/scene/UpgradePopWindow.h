// The new-version pop-up of the lobby: a match names a map this version of the game does not have. Its
// button opens the store page and leaves the pop-up up; the back key closes it. Modal (priority -128,
// takes every touch) and the back-key listener while shown.
// Layout "ccb/UpgradeWindow.ccbi", custom class "UpgradePopWindow", selector "onOkBtnClicked".
#pragma once

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"

class UpgradePopWindow : public kengine::Layer, public kengine::SelectorResolver, public BackButtonListener {
public:
    static constexpr int kTouchPriority = -128;

    // Never null.
    static UpgradePopWindow* node();
    static UpgradePopWindow* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch*) override { return true; }

    void onOkBtnClicked();
    void onBackButtonPressedCallback() override;

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;
};

class UpgradePopWindowLoader : public kengine::NodeLoaderFor<UpgradePopWindow> {};
