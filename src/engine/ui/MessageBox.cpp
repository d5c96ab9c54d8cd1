#include "engine/ui/MessageBox.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Menu.h"

namespace kengine {

MessageBoxLayer* MessageBoxLayer::create(const std::string& text, const std::string& title) {
    auto* m = new MessageBoxLayer();
    if (m->initWithMessage(text, title)) return static_cast<MessageBoxLayer*>(m->autorelease());
    m->release();
    return nullptr;
}

bool MessageBoxLayer::initWithMessage(const std::string& text, const std::string& title) {
    if (!LayerColor::init(Color4B(0, 0, 0, 160))) return false;
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kTouchPriority);
    setSwallowsTouches(true);
    setTouchEnabled(true);

    const Size win = getContentSize();
    const float panelW = std::min(win.width * 0.8f, 600.0f);
    LabelTTF* body = LabelTTF::create(text, "Arial", 24, Size(panelW - 40, 0), TextHAlignment::Center);
    LabelTTF* head = LabelTTF::create(title, "Arial Bold", 28);
    LabelTTF* okText = LabelTTF::create("OK", "Arial Bold", 28);
    const float bodyH = body ? body->getContentSize().height : 0;
    const float panelH = bodyH + 160;

    LayerColor* panel = LayerColor::create(Color4B(40, 40, 40, 235), panelW, panelH);
    panel->setPosition(Vec2((win.width - panelW) / 2, (win.height - panelH) / 2));
    addChild(panel);
    if (head) {
        head->setPosition(Vec2(panelW / 2, panelH - 30));
        panel->addChild(head);
    }
    if (body) {
        body->setPosition(Vec2(panelW / 2, 70 + bodyH / 2));
        panel->addChild(body);
    }
    if (okText) {
        m_ok = MenuItemLabel::create(okText, [this](Ref*) {
            RefPtr<MessageBoxLayer> keep(this);
            removeFromParent();
        });
        Menu* menu = Menu::create({m_ok});
        menu->setPosition(Vec2(panelW / 2, 35));
        panel->addChild(menu);
    }
    return true;
}

MessageBoxLayer* messageBox(const std::string& text, const std::string& title) {
    log("MessageBox: %s: %s", title.c_str(), text.c_str());
    Director* d = Director::getInstance();
    Scene* scene = d->getRunningScene();
    if (!scene) return nullptr;
    MessageBoxLayer* box = MessageBoxLayer::create(text, title);
    if (box) scene->addChild(box, 0x7fff);
    return box;
}

}  // namespace kengine
