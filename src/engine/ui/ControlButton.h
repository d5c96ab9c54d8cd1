// An image button: a nine-slice background per state (normal, highlighted, disabled, selected; states
// without their own fall back to the normal one), an optional title label per state, and the control
// events of Control. Touch-up-inside is the click. A touch that begins inside an enabled, visible button
// is claimed and swallowed; the button is highlighted while the finger is inside it.
//
//   auto* b = ControlButton::create(Scale9Sprite::create("ui/music1.png"));
//   b->setBackgroundImageForState("ui/music2.png", ControlState::Highlighted);
//   b->addHandler(kControlEventTouchUpInside, [this](Ref*, unsigned) { onMusicBtnClicked(); });
#pragma once

#include <map>
#include <string>

#include "engine/ui/Control.h"

namespace kengine {

class LabelTTF;
class Scale9Sprite;

class ControlButton : public Control {
public:
    static ControlButton* create();
    // background may be null (a title-only button).
    static ControlButton* create(Scale9Sprite* background);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    bool init() override;

    // The button keeps (as a child) one background per state.
    void setBackgroundSpriteForState(Scale9Sprite* sprite, ControlState state);
    // From a picture file; false (and nothing changes) when the picture is missing.
    bool setBackgroundImageForState(const std::string& file, ControlState state);
    Scale9Sprite* getBackgroundSpriteForState(ControlState state) const;
    // The background shown now.
    Scale9Sprite* getCurrentBackground() const;

    void setTitleForState(const std::string& title, ControlState state);
    std::string getTitleForState(ControlState state) const;
    void setTitleColorForState(const Color3B& color, ControlState state);
    void setTitleTTF(const std::string& fontName, float fontSize);
    LabelTTF* getTitleLabel() const { return m_titleLabel; }

    // A preferred size fixes the content size; without one the button is as large as its normal
    // background (or its title plus the margins).
    void setPreferredSize(const Size& s);
    const Size& getPreferredSize() const { return m_preferredSize; }
    void setMargins(float horizontal, float vertical);
    void setZoomOnTouchDown(bool on) { m_zoomOnTouchDown = on; }
    bool getZoomOnTouchDown() const { return m_zoomOnTouchDown; }

    bool ccTouchBegan(Touch* touch) override;
    void ccTouchMoved(Touch* touch) override;
    void ccTouchEnded(Touch* touch) override;
    void ccTouchCancelled(Touch* touch) override;

    void setOpacity(uint8_t o) override;
    void setColor(const Color3B& c) override;

protected:
    void needsLayout() override;

private:
    std::map<ControlState, Scale9Sprite*> m_backgrounds;  // children
    std::map<ControlState, std::string> m_titles;
    std::map<ControlState, Color3B> m_titleColors;
    LabelTTF* m_titleLabel = nullptr;  // child, created with the first title
    std::string m_fontName = "Arial";
    float m_fontSize = 12;
    Size m_preferredSize;
    float m_marginH = 12, m_marginV = 2;
    bool m_zoomOnTouchDown = false;
    bool m_pushed = false;
    bool m_inside = false;
};

}  // namespace kengine
