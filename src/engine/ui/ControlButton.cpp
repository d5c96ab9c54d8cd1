#include "engine/ui/ControlButton.h"

#include <algorithm>

#include "engine/input/Touch.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Scale9Sprite.h"

namespace kengine {

ControlButton* ControlButton::create() { return createAutoreleased<ControlButton>(); }

ControlButton* ControlButton::create(Scale9Sprite* background) {
    ControlButton* b = create();
    if (b && background) b->setBackgroundSpriteForState(background, ControlState::Normal);
    return b;
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize) {
    ControlButton* b = create();
    if (!b) return nullptr;
    b->setTitleTTF(fontName, fontSize);
    b->setTitleForState(title, ControlState::Normal);
    return b;
}

bool ControlButton::init() {
    Control::init();
    return true;
}

void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, ControlState state) {
    auto it = m_backgrounds.find(state);
    if (it != m_backgrounds.end()) {
        if (it->second == sprite) return;
        removeChild(it->second, true);
        m_backgrounds.erase(it);
    }
    if (sprite) {
        m_backgrounds[state] = sprite;
        addChild(sprite, -1);
    }
    needsLayout();
}

bool ControlButton::setBackgroundImageForState(const std::string& file, ControlState state) {
    Scale9Sprite* s = Scale9Sprite::create(file);
    if (!s) return false;
    setBackgroundSpriteForState(s, state);
    return true;
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(ControlState state) const {
    auto it = m_backgrounds.find(state);
    if (it != m_backgrounds.end()) return it->second;
    it = m_backgrounds.find(ControlState::Normal);
    return it != m_backgrounds.end() ? it->second : nullptr;
}

Scale9Sprite* ControlButton::getCurrentBackground() const { return getBackgroundSpriteForState(getState()); }

void ControlButton::setTitleForState(const std::string& title, ControlState state) {
    m_titles[state] = title;
    needsLayout();
}

std::string ControlButton::getTitleForState(ControlState state) const {
    auto it = m_titles.find(state);
    if (it != m_titles.end()) return it->second;
    it = m_titles.find(ControlState::Normal);
    return it != m_titles.end() ? it->second : std::string();
}

void ControlButton::setTitleColorForState(const Color3B& color, ControlState state) {
    m_titleColors[state] = color;
    needsLayout();
}

void ControlButton::setTitleTTF(const std::string& fontName, float fontSize) {
    m_fontName = fontName;
    m_fontSize = fontSize;
    if (m_titleLabel) {
        m_titleLabel->setFontName(fontName);
        m_titleLabel->setFontSize(fontSize);
    }
    needsLayout();
}

void ControlButton::setPreferredSize(const Size& s) {
    m_preferredSize = s;
    needsLayout();
}

void ControlButton::setMargins(float horizontal, float vertical) {
    m_marginH = horizontal;
    m_marginV = vertical;
    needsLayout();
}

void ControlButton::needsLayout() {
    const ControlState state = getState();
    const std::string title = getTitleForState(state);
    if (!title.empty() && !m_titleLabel) {
        m_titleLabel = LabelTTF::create(title, m_fontName, m_fontSize);
        if (m_titleLabel) addChild(m_titleLabel, 1);
    }
    Size titleSize;
    if (m_titleLabel) {
        m_titleLabel->setString(title);
        m_titleLabel->setVisible(!title.empty());
        auto c = m_titleColors.find(state);
        if (c == m_titleColors.end()) c = m_titleColors.find(ControlState::Normal);
        m_titleLabel->setColor(c != m_titleColors.end() ? c->second : Color3B::white());
        if (!title.empty()) titleSize = m_titleLabel->getContentSize();
    }

    Size size = m_preferredSize;
    if (size.width <= 0 || size.height <= 0) {
        Size bg;
        if (Scale9Sprite* normal = getBackgroundSpriteForState(ControlState::Normal))
            bg = normal->getOriginalSize();
        size = Size(std::max(bg.width, titleSize.width + 2 * m_marginH),
                    std::max(bg.height, titleSize.height + 2 * m_marginV));
    }
    setContentSize(size);

    Scale9Sprite* current = getCurrentBackground();
    for (auto& [s, bg] : m_backgrounds) {
        bg->setPreferredSize(size);
        bg->setPosition(Vec2(size.width / 2, size.height / 2));
        bg->setVisible(bg == current);
    }
    if (m_titleLabel) m_titleLabel->setPosition(Vec2(size.width / 2, size.height / 2));
}

bool ControlButton::ccTouchBegan(Touch* touch) {
    if (!m_enabled || m_pushed || !hasVisibleParents() || !isTouchInside(touch)) return false;
    m_pushed = true;
    m_inside = true;
    setHighlighted(true);
    if (m_zoomOnTouchDown) setScale(getScale() * 1.1f);
    sendActionsForControlEvents(kControlEventTouchDown);
    return true;
}

void ControlButton::ccTouchMoved(Touch* touch) {
    if (!m_pushed || !m_enabled) return;
    const bool inside = isTouchInside(touch);
    if (inside != m_inside) {
        m_inside = inside;
        setHighlighted(inside);
        sendActionsForControlEvents(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit);
    } else {
        sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
    }
}

void ControlButton::ccTouchEnded(Touch* touch) {
    if (!m_pushed) return;
    m_pushed = false;
    if (m_zoomOnTouchDown) setScale(getScale() / 1.1f);
    setHighlighted(false);
    if (!m_enabled) return;
    sendActionsForControlEvents(isTouchInside(touch) ? kControlEventTouchUpInside
                                                     : kControlEventTouchUpOutside);
}

void ControlButton::ccTouchCancelled(Touch*) {
    if (!m_pushed) return;
    m_pushed = false;
    if (m_zoomOnTouchDown) setScale(getScale() / 1.1f);
    setHighlighted(false);
    sendActionsForControlEvents(kControlEventTouchCancel);
}

void ControlButton::setOpacity(uint8_t o) {
    Control::setOpacity(o);
    for (auto& [s, bg] : m_backgrounds) bg->setOpacity(o);
    if (m_titleLabel) m_titleLabel->setOpacity(o);
}

void ControlButton::setColor(const Color3B& c) {
    Control::setColor(c);
    for (auto& [s, bg] : m_backgrounds) bg->setColor(c);
}

}  // namespace kengine
