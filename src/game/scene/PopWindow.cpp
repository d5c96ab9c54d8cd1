#include "game/scene/PopWindow.h"

#include "engine/base/Log.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/util/GameUtil.h"

using namespace kengine;

bool PopWindow::init() {
    if (!Layer::init()) return false;
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(m_touchPriority);
    return true;
}

void PopWindow::onEnter() {
    setTouchEnabled(true);
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
}

void PopWindow::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void PopWindow::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), true);
    m_registered = true;
}

void PopWindow::bindButton(const std::string& selector, std::function<void()> action) {
    m_buttons.emplace_back(selector, std::move(action));
}

MenuCallback PopWindow::resolveMenuSelector(Ref*, const std::string& name) {
    for (const auto& button : m_buttons)
        if (button.first == name) return [action = button.second](Ref*) { action(); };
    return {};
}

ControlCallback PopWindow::resolveControlSelector(Ref*, const std::string& name) {
    for (const auto& button : m_buttons)
        if (button.first == name) return [action = button.second](Ref*, unsigned) { action(); };
    return {};
}

void PopWindow::close(bool buttonSound) {
    RefPtr<PopWindow> keep(this);  // removing it may drop the last reference
    if (buttonSound) AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    removeFromParent();
}

Node* PopWindow::layoutRoot(const char* className, NodeLoader* loader, const char* file) {
    return GameUtil::layoutNodeInVisible(className, loader, file);
}

void PopWindow::logMissingLayout(const char* name, const char* file) {
    const bool vowel = std::string("AEIOU").find(name[0]) != std::string::npos;
    log("%s: %s did not give %s %s", name, file, vowel ? "an" : "a", name);
}
