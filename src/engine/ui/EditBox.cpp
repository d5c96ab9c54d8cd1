#include "engine/ui/EditBox.h"

#include <SDL.h>

#include <cmath>

#include "engine/input/Touch.h"
#include "engine/scene/Layer.h"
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
    m_caretNode = LayerColor::create(Color4B(0, 0, 0, 255), 2, fontSize);
    m_caretNode->ignoreAnchorPointForPosition(false);
    m_caretNode->setAnchorPoint(Vec2(0, 0.5f));
    addChild(m_caretNode, 1);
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
    refreshLabels();
}

int EditBox::measuredLength(const std::string& text) const {
    return m_measure ? m_measure(text) : int(utf8::length(text));
}

void EditBox::setLengthMeasure(std::function<int(const std::string&)> measure) {
    m_measure = std::move(measure);
    setText(m_text);
}

void EditBox::setChars(std::vector<std::string> chars) {
    m_chars = std::move(chars);
    m_text.clear();
    for (const std::string& cp : m_chars) m_text += cp;
    m_caret = std::min(std::max(m_caret, 0), int(m_chars.size()));
}

void EditBox::setText(const std::string& text) {
    std::vector<std::string> kept;
    std::string sofar;
    for (const std::string& cp : utf8::splitCodePoints(text)) {
        if (m_maxLength > 0 && measuredLength(sofar + cp) > m_maxLength) break;
        sofar += cp;
        kept.push_back(cp);
    }
    m_caret = int(kept.size());
    setChars(std::move(kept));
    refreshLabels();
}

void EditBox::setCaret(int index) {
    index = std::min(std::max(index, 0), int(m_chars.size()));
    if (index == m_caret) return;
    m_caret = index;
    refreshLabels();
}

float EditBox::getCaretX() const {
    std::string before;
    for (int i = 0; i < m_caret; ++i) before += m_chars[size_t(i)];
    return kPadding + m_label->measureWidth(before);
}

bool EditBox::isCaretVisible() const { return m_caretNode && m_caretNode->isVisible(); }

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
    if (n > 0 && measuredLength(m_text) > n) setText(m_text);
}

void EditBox::setDelegate(EditBoxDelegate* d) {
    m_delegate = d;
    m_delegateAlive = d ? d->editBoxDelegateLifeline().watch() : std::weak_ptr<const void>();
}

EditBoxDelegate* EditBox::getDelegate() const { return m_delegateAlive.expired() ? nullptr : m_delegate; }

void EditBox::refreshLabels() {
    if (!m_label || !m_placeholderLabel) return;  // not built yet (a content size set during init)
    m_label->setString(m_text);
    m_label->setColor(m_fontColor);
    m_label->setVisible(!m_text.empty());
    m_placeholderLabel->setString(m_placeholder);
    m_placeholderLabel->setColor(m_placeholderColor);
    m_placeholderLabel->setVisible(m_text.empty());
    if (m_caretNode) {
        m_caretNode->setVisible(isEditing());
        m_caretNode->setColor(m_fontColor);
        m_caretNode->setPosition(Vec2(getCaretX(), m_contentSize.height / 2));
    }
}

void EditBox::beginEditing() {
    if (s_focused == this) return;
    if (s_focused) s_focused->endEditing();
    s_focused = this;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
    refreshLabels();
    RefPtr<EditBox> keep(this);
    if (EditBoxDelegate* d = getDelegate()) d->editBoxEditingDidBegin(this);
}

void EditBox::endEditing() {
    if (s_focused != this) return;
    s_focused = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
    refreshLabels();
    RefPtr<EditBox> keep(this);
    if (EditBoxDelegate* d = getDelegate()) d->editBoxEditingDidEnd(this);
}

bool EditBox::accepts(const std::string& cp, const std::string& textSoFar) const {
    const unsigned c = utf8::decodeOne(cp);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    switch (m_inputMode) {
        case EditBoxInputMode::Any:
            return true;
        case EditBoxInputMode::Numeric:
            return c >= '0' && c <= '9';
        case EditBoxInputMode::Decimal:
            return (c >= '0' && c <= '9') || (c == '.' && textSoFar.find('.') == std::string::npos);
    }
    return false;
}

void EditBox::insertText(const std::string& text) {
    std::vector<std::string> chars = m_chars;
    int caret = m_caret;
    bool changed = false;
    for (const std::string& cp : utf8::splitCodePoints(text)) {
        std::string candidate;
        for (int i = 0; i < int(chars.size()); ++i) {
            if (i == caret) candidate += cp;
            candidate += chars[size_t(i)];
        }
        if (caret == int(chars.size())) candidate += cp;
        if (m_maxLength > 0 && measuredLength(candidate) > m_maxLength) break;
        std::string sofar;
        for (const auto& c : chars) sofar += c;
        if (!accepts(cp, sofar)) continue;
        chars.insert(chars.begin() + caret, cp);
        ++caret;
        changed = true;
    }
    if (!changed) return;
    m_caret = caret;
    setChars(std::move(chars));
    notifyTextChanged();
}

void EditBox::deleteBackward() {
    if (m_caret <= 0) return;
    std::vector<std::string> chars = m_chars;
    chars.erase(chars.begin() + (m_caret - 1));
    --m_caret;
    setChars(std::move(chars));
    notifyTextChanged();
}

void EditBox::deleteForward() {
    if (m_caret >= int(m_chars.size())) return;
    std::vector<std::string> chars = m_chars;
    chars.erase(chars.begin() + m_caret);
    setChars(std::move(chars));
    notifyTextChanged();
}

void EditBox::notifyTextChanged() {
    refreshLabels();
    RefPtr<EditBox> keep(this);
    if (EditBoxDelegate* d = getDelegate()) d->editBoxTextChanged(this, m_text);
}

void EditBox::returnPressed() {
    RefPtr<EditBox> keep(this);
    if (!m_keepsFocus) endEditing();
    if (EditBoxDelegate* d = getDelegate()) d->editBoxReturn(this);
}

bool EditBox::ccTouchBegan(Touch* touch) {
    if (!m_enabled || !hasVisibleParents()) return false;
    if (isTouchInside(touch)) return true;
    // A tap elsewhere ends editing (unless the box keeps its focus) and goes on to whoever is behind.
    if (!m_keepsFocus) endEditing();
    return false;
}

void EditBox::ccTouchEnded(Touch* touch) {
    if (!isTouchInside(touch)) return;
    beginEditing();
    // The caret goes to the character boundary nearest the tap.
    const float x = convertTouchToNodeSpace(touch).x;
    int best = 0;
    float bestDistance = -1;
    std::string before;
    for (int i = 0; i <= int(m_chars.size()); ++i) {
        const float d = std::fabs(kPadding + m_label->measureWidth(before) - x);
        if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
        if (i < int(m_chars.size())) before += m_chars[size_t(i)];
    }
    setCaret(best);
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
