// What every pop-up window of the game is: a layer read from a layout file that, while shown, takes
// every touch at its priority (one targeted handler that swallows; the window's own buttons register as
// they enter, after it, and so come first at the same priority) and listens to the back key. A window
// binds its layout's named nodes (m_bindings, BoundMembers) and its buttons' selectors (bindButton) in
// init().
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"

namespace kengine {
class NodeLoader;
}

class PopWindow : public kengine::Layer,
                  public kengine::SelectorResolver,
                  public kengine::BoundMembers,
                  public BackButtonListener {
public:
    // Above every screen's own handlers.
    static constexpr int kTouchPriority = -128;

    // One touch at a time, at the window's priority.
    bool init() override;
    // Touches go on before the children enter (so the buttons come first), then the back key is taken.
    void onEnter() override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch*) override { return true; }

    // The selectors bound with bindButton, for menu items and controls alike; any other name is not
    // the window's.
    kengine::MenuCallback resolveMenuSelector(kengine::Ref*, const std::string& name) override;
    kengine::ControlCallback resolveControlSelector(kengine::Ref*, const std::string& name) override;

protected:
    explicit PopWindow(int touchPriority = kTouchPriority) : m_touchPriority(touchPriority) {}

    // The layout's buttons with this selector run action.
    void bindButton(const std::string& selector, std::function<void()> action);
    // Leaves the parent, after the button sound when asked. The window may go with it: nothing of it
    // may be used afterwards.
    void close(bool buttonSound = true);

    // The root of the layout file (custom class className) as a T; a file that gives none is logged
    // and an empty T stands in, so a window is never null.
    template <class T>
    static T* fromLayout(const char* name, const char* className, kengine::NodeLoader* loader,
                         const char* file) {
        if (auto* window = dynamic_cast<T*>(layoutRoot(className, loader, file))) return window;
        logMissingLayout(name, file);
        return T::create();
    }

private:
    static kengine::Node* layoutRoot(const char* className, kengine::NodeLoader* loader, const char* file);
    static void logMissingLayout(const char* name, const char* file);

    const int m_touchPriority;
    std::vector<std::pair<std::string, std::function<void()>>> m_buttons;
};
