#include "engine/ui/Menu.h"

#include "engine/input/Touch.h"
#include "engine/scene/Director.h"

namespace kengine {

Menu* Menu::create() { return createAutoreleased<Menu>(); }

Menu* Menu::create(const std::vector<MenuItem*>& items) {
    auto* m = new Menu();
    if (m->initWithItems(items)) return static_cast<Menu*>(m->autorelease());
    m->release();
    return nullptr;
}

bool Menu::init() { return initWithItems({}); }

bool Menu::initWithItems(const std::vector<MenuItem*>& items) {
    Layer::init();
    const Size win = Director::getInstance()->getWinSize();
    setPosition(Vec2(win.width / 2, win.height / 2));
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kDefaultTouchPriority);
    setSwallowsTouches(true);
    setTouchEnabled(true);
    for (MenuItem* item : items)
        if (item) addChild(item);
    return true;
}

MenuItem* Menu::itemForTouch(Touch* touch) const {
    const Vec2 world = touch->getLocation();
    // Topmost first: later children (and higher z) draw above earlier ones.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        const Vec2 local = item->convertToNodeSpace(world);
        const Size s = item->getContentSize();
        if (Rect(0, 0, s.width, s.height).containsPoint(local)) return item;
    }
    return nullptr;
}

bool Menu::ccTouchBegan(Touch* touch) {
    if (m_tracking || !m_enabled) return false;
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    m_selectedItem = itemForTouch(touch);
    if (!m_selectedItem) return false;
    m_selectedItem->selected();
    m_tracking = true;
    return true;
}

void Menu::ccTouchMoved(Touch* touch) {
    if (!m_tracking) return;
    MenuItem* now = itemForTouch(touch);
    if (now == m_selectedItem) return;
    if (m_selectedItem) m_selectedItem->unselected();
    m_selectedItem = now;
    if (m_selectedItem) m_selectedItem->selected();
}

void Menu::ccTouchEnded(Touch*) {
    if (!m_tracking) return;
    m_tracking = false;
    if (!m_selectedItem) return;
    RefPtr<MenuItem> item(m_selectedItem);
    RefPtr<Menu> keep(this);
    m_selectedItem = nullptr;
    item->unselected();
    item->activate();
}

void Menu::ccTouchCancelled(Touch*) {
    if (!m_tracking) return;
    m_tracking = false;
    if (m_selectedItem) m_selectedItem->unselected();
    m_selectedItem = nullptr;
}

void Menu::onExit() {
    if (m_tracking) ccTouchCancelled(nullptr);
    Layer::onExit();
}

void Menu::removeChild(Node* child, bool cleanup) {
    if (child == m_selectedItem) m_selectedItem = nullptr;
    Layer::removeChild(child, cleanup);
}

void Menu::removeAllChildrenWithCleanup(bool cleanup) {
    m_selectedItem = nullptr;
    Layer::removeAllChildrenWithCleanup(cleanup);
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
    float width = -padding;
    for (Node* c : m_children) width += c->getContentSize().width * c->getScaleX() + padding;
    float x = -width / 2;
    for (Node* c : m_children) {
        const float w = c->getContentSize().width * c->getScaleX();
        c->setPosition(Vec2(x + w / 2, 0));
        x += w + padding;
    }
}

void Menu::alignItemsVerticallyWithPadding(float padding) {
    float height = -padding;
    for (Node* c : m_children) height += c->getContentSize().height * c->getScaleY() + padding;
    float y = height / 2;
    for (Node* c : m_children) {
        const float h = c->getContentSize().height * c->getScaleY();
        c->setPosition(Vec2(0, y - h / 2));
        y -= h + padding;
    }
}

}  // namespace kengine
