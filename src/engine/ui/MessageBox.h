// The platform message box stand-in: messageBox(text, title) logs the message and, when a scene is
// running, lays a modal panel over it with the title, the text and an OK button. The panel takes every
// touch at priority −128 (its own OK button, registered after it, still comes first) and goes away when
// OK is pressed.
#pragma once

#include <string>

#include "engine/scene/Layer.h"

namespace kengine {

class MenuItem;

class MessageBoxLayer : public LayerColor {
public:
    static constexpr int kTouchPriority = -128;

    static MessageBoxLayer* create(const std::string& text, const std::string& title);
    bool initWithMessage(const std::string& text, const std::string& title);

    MenuItem* getOkButton() const { return m_ok; }
    bool ccTouchBegan(Touch*) override { return true; }

private:
    MenuItem* m_ok = nullptr;  // inside the panel's menu
};

// Returns the panel added to the running scene, or null when no scene runs (the message is still logged).
MessageBoxLayer* messageBox(const std::string& text, const std::string& title);

}  // namespace kengine
