#include "engine/ui/EditBox.h"

#include <SDL.h>

#include "engine/input/Touch.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/Utf8.h"

namespace kengine {

EditBox* EditBox::s_focused = nullptr;

namespace {
constexpr float kPadding = 8;
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* background) {
    auto* e = new EditBox();
    if (e->initWithSizeAndBackground(size, background)) return static_cast<EditBox*>(e->autorelease());
    e->release();
    return nullptr;
}

bool EditBox::initWithSizeAndBackground(const Size& size, Scale9Sprite* background) {
    Control::init();
    m_background = background;
    if (m_background) addChild(m_background, -1);
    const float fontSize = size.height * 0.6f;
    m_label = LabelTTF::create("", "Arial", fontSize, Size(), TextHAlignment::Left);
    m_placeholderLabel = LabelTTF::create("", "Arial", fontSize, Size(), TextHAlignment::Left);
    for (LabelTTF* l : {m_label, m_placeholderLabel}) {
        l->setAnchorPoint(Vec2(0, 0.5f));
        addChild(l);
    }
    setContentSize(size);
    refreshLabels();
    return true;
}

EditBox::~EditBox() {
    if (s_focused == this) s_focused = nullptr;
}

void EditBox::setContentSize(const Size& s) {
    Control::setContentSize(s);
    if (m_background) {
        m_background->setPreferredSize(s);
        m_background->setPosition(Vec2(s.width / 2, s.height / 2));
    }
    for (LabelTTF* l : {m_label, m_placeholderLabel})
        if (l) l->setPosition(Vec2(kPadding, s.height / 2));
}

void EditBox::setText(const std::string& text) {
    std::string kept;
    int count = 0;
    for (const std::string& cp : utf8::splitCodePoints(text)) {
        if (m_maxLength > 0 && count >= m_maxLength) break;
        kept += cp;
        ++count;
    }
    m_text = kept;
    refreshLabels();
}

void EditBox::setPlaceHolder(const std::string& text) {
    m_placeholder = text;
    refreshLabels();
}

void EditBox::setFont(const std::string& fontName, float fontSize) {
    m_label->setFontName(fontName);
    m_label->setFontSize(fontSize);
}

void EditBox::setFontColor(const Color3B& c) {
    m_fontColor = c;
    m_label->setColor(c);
}

void EditBox::setPlaceholderFont(const std::string& fontName, float fontSize) {
    m_placeholderLabel->setFontName(fontName);
    m_placeholderLabel->setFontSize(fontSize);
}

void EditBox::setPlaceholderFontColor(const Color3B& c) {
    m_placeholderColor = c;
    m_placeholderLabel->setColor(c);
}

void EditBox::setMaxLength(int n) {
    m_maxLength = n;
    if (n > 0 && int(utf8::length(m_text)) > n) setText(m_text);
}

void EditBox::setDelegate(EditBoxDelegate* d) {
    m_delegate = d;
    m_delegateAlive = d ? d->editBoxDelegateLifeline().watch() : std::weak_ptr<const void>();
}

EditBoxDelegate* EditBox::getDelegate() const { return m_delegateAlive.expired() ? nullptr : m_delegate; }

void EditBox::refreshLabels() {
    m_label->setString(m_text);
    m_label->setColor(m_fontColor);
    m_label->setVisible(!m_text.empty());
    m_placeholderLabel->setString(m_placeholder);
    m_placeholderLabel->setColor(m_placeholderColor);
    m_placeholderLabel->setVisible(m_text.empty());
}

void EditBox::beginEditing() {
    if (s_focused == this) return;
    if (s_focused) s_focused->endEditing();
    s_focused = this;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
    RefPtr<EditBox> keep(this);
    if (EditBoxDelegate* d = getDelegate()) d->editBoxEditingDidBegin(this);
}

void EditBox::endEditing() {
    if (s_focused != this) return;
    s_focused = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
    RefPtr<EditBox> keep(this);
    if (EditBoxDelegate* d = getDelegate()) d->editBoxEditingDidEnd(this);
}

bool EditBox::accepts(const std::string& cp) const {
    const unsigned c = utf8::decodeOne(cp);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    switch (m_inputMode) {
        case EditBoxInputMode::Any:
            return true;
        case EditBoxInputMode::Numeric:
            return c >= '0' && c <= '9';
        case EditBoxInputMode::Decimal:
            return (c >= '0' && c <= '9') || (c == '.' && m_text.find('.') == std::string::npos);
    }
    return false;
}

void EditBox::insertText(const std::string& text) {
    int count = int(utf8::length(m_text));
    bool changed = false;
    for (const std::string& cp : utf8::splitCodePoints(text)) {
        if (m_maxLength > 0 && count >= m_maxLength) break;
        if (!accepts(cp)) continue;
        m_text += cp;
        ++count;
        changed = true;
    }
    if (changed) notifyTextChanged();
}

void EditBox::deleteBackward() {
    if (m_text.empty()) return;
    std::vector<std::string> cps = utf8::splitCodePoints(m_text);
    if (!cps.empty()) cps.pop_back();
    std::string t;
    for (const auto& cp : cps) t += cp;
    m_text = t;
    notifyTextChanged();
}

void EditBox::notifyTextChanged() {
    refreshLabels();
    RefPtr<EditBox> keep(this);
    if (EditBoxDelegate* d = getDelegate()) d->editBoxTextChanged(this, m_text);
}

void EditBox::returnPressed() {
    RefPtr<EditBox> keep(this);
    endEditing();
    if (EditBoxDelegate* d = getDelegate()) d->editBoxReturn(this);
}

bool EditBox::ccTouchBegan(Touch* touch) {
    if (!m_enabled || !hasVisibleParents()) return false;
    if (isTouchInside(touch)) return true;
    // A tap elsewhere ends editing and goes on to whoever is behind.
    endEditing();
    return false;
}

void EditBox::ccTouchEnded(Touch* touch) {
    if (isTouchInside(touch)) beginEditing();
}

void EditBox::onExit() {
    endEditing();
    Control::onExit();
}

void EditBox::visit(Renderer& renderer, const AffineTransform& parentToWorld) {
    if (!m_visible) return;
    const AffineTransform toWorld = nodeToParentTransform().concat(parentToWorld);
    renderer.pushScissor(rectApplyTransform(Rect(0, 0, m_contentSize.width, m_contentSize.height), toWorld));
    Control::visit(renderer, parentToWorld);
    renderer.popScissor();
}

}  // namespace kengine
