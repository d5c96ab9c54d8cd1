// A one-line text input box: a nine-slice background, the text (or a placeholder while empty) in a
// TrueType label clipped to the box, a maximum length in characters (code points, not bytes), and a
// delegate told when editing begins and ends, when the text changes and when the return key is pressed.
// A tap on the box focuses it (one box at a time); a tap elsewhere ends editing. On the desktop the
// host forwards SDL text input to the focused box through insertText / deleteBackward / returnPressed
// (tests call them directly). The delegate is not owned; a destroyed delegate is never called.
//
//   auto* box = EditBox::create(Size(440, 50), Scale9Sprite::create("multi/textarea_bg.png"));
//   box->setFontColor(Color3B(0, 0, 0));
//   box->setPlaceHolder("input your name");
//   box->setMaxLength(12);
//   box->setReturnType(EditBoxReturnType::Done);
//   box->setDelegate(this);
//   box->setTouchPriority(-129);
#pragma once

#include <memory>
#include <string>

#include "engine/ui/Control.h"
#include "engine/ui/Lifeline.h"

namespace kengine {

class EditBox;
class LabelTTF;
class Scale9Sprite;

class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox*) {}
    virtual void editBoxEditingDidEnd(EditBox*) {}
    virtual void editBoxTextChanged(EditBox*, const std::string& /*text*/) {}
    virtual void editBoxReturn(EditBox* editBox) = 0;

    const Lifeline& editBoxDelegateLifeline() const { return m_lifeline; }

private:
    Lifeline m_lifeline;
};

// What the keyboard's return key says; the desktop has one return key whatever this is.
enum class EditBoxReturnType { Default, Done, Send, Search, Go };
// Any: every printable character. Numeric: digits. Decimal: digits and one '.'.
enum class EditBoxInputMode { Any, Numeric, Decimal };

class EditBox : public Control {
public:
    // background may be null.
    static EditBox* create(const Size& size, Scale9Sprite* background);
    bool initWithSizeAndBackground(const Size& size, Scale9Sprite* background);

    // Replaces the text (cut to the maximum length); no delegate call.
    void setText(const std::string& utf8);
    const std::string& getText() const { return m_text; }
    void setPlaceHolder(const std::string& utf8);
    const std::string& getPlaceHolder() const { return m_placeholder; }
    void setFont(const std::string& fontName, float fontSize);
    void setFontColor(const Color3B& c);
    const Color3B& getFontColor() const { return m_fontColor; }
    void setPlaceholderFont(const std::string& fontName, float fontSize);
    void setPlaceholderFontColor(const Color3B& c);
    const Color3B& getPlaceholderFontColor() const { return m_placeholderColor; }
    // Characters; 0 or less means no limit.
    void setMaxLength(int n);
    int getMaxLength() const { return m_maxLength; }
    void setReturnType(EditBoxReturnType t) { m_returnType = t; }
    EditBoxReturnType getReturnType() const { return m_returnType; }
    void setInputMode(EditBoxInputMode m) { m_inputMode = m; }
    EditBoxInputMode getInputMode() const { return m_inputMode; }
    void setDelegate(EditBoxDelegate* d);
    EditBoxDelegate* getDelegate() const;

    // --- editing
    void beginEditing();
    void endEditing();
    bool isEditing() const { return s_focused == this; }
    static EditBox* getFocused() { return s_focused; }
    // Appends what fits of the text (malformed bytes and control characters are dropped); tells the
    // delegate when the text changed.
    void insertText(const std::string& utf8);
    // Removes the last character.
    void deleteBackward();
    // Ends editing, then tells the delegate editBoxReturn.
    void returnPressed();

    LabelTTF* getTextLabel() const { return m_label; }
    LabelTTF* getPlaceholderLabel() const { return m_placeholderLabel; }

    bool ccTouchBegan(Touch* touch) override;
    void ccTouchEnded(Touch* touch) override;
    void onExit() override;
    ~EditBox() override;
    void setContentSize(const Size& s) override;
    void visit(Renderer& renderer, const AffineTransform& parentToWorld) override;

private:
    bool accepts(const std::string& codePoint) const;
    void refreshLabels();
    void notifyTextChanged();

    static EditBox* s_focused;

    std::string m_text;
    std::string m_placeholder;
    Color3B m_fontColor = Color3B::white();
    Color3B m_placeholderColor = Color3B(166, 166, 166);
    int m_maxLength = 0;
    EditBoxReturnType m_returnType = EditBoxReturnType::Default;
    EditBoxInputMode m_inputMode = EditBoxInputMode::Any;
    EditBoxDelegate* m_delegate = nullptr;
    std::weak_ptr<const void> m_delegateAlive;
    Scale9Sprite* m_background = nullptr;    // child
    LabelTTF* m_label = nullptr;             // child
    LabelTTF* m_placeholderLabel = nullptr;  // child
};

}  // namespace kengine
