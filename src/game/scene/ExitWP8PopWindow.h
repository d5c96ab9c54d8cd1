// The exit pop-up that the back key opens on map selection: exit ends the application at once, cancel
// (and the back key) closes the pop-up with the button sound. Modal while shown (priority -128, takes
// every touch) and the back-key listener from the moment it is made.
// Layout "ccb/ExitPopWindow.ccbi", custom class "ExitPopWindow".
#pragma once

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"

class ExitWP8PopWindow : public kengine::Layer,
                         public kengine::SelectorResolver,
                         public kengine::MemberVariableAssigner,
                         public BackButtonListener {
public:
    static constexpr int kTouchPriority = -128;

    // Reads the layout and takes the back key at once. Never null.
    static ExitWP8PopWindow* node();
    static ExitWP8PopWindow* create();
    bool init() override;

    void onEnter() override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch*) override { return true; }

    // Bound to "onExitBtnClicked": the director ends; no sound.
    void onConfirmBtnClicked();
    void onCancelBtnClicked();
    void onBackButtonPressedCallback() override { onCancelBtnClicked(); }

    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;
    bool onAssignMember(kengine::Ref*, const std::string&, kengine::Node*) override { return false; }
};

class ExitWP8PopWindowLoader : public kengine::NodeLoaderFor<ExitWP8PopWindow> {};
