// A one-line text input box: a nine-slice background, the text (or a placeholder while empty) in a
// TrueType label clipped to the box, a caret that moves by character, a maximum length (characters, or
// whatever a length measure counts), and a delegate told when editing begins and ends, when the text
// changes and when the return key is pressed. A tap on the box focuses it (one box at a time); a tap
// elsewhere or the return key ends editing unless the box keeps its focus (setKeepsFocus: a modal form
// whose only field it is). On the desktop the host forwards SDL text input and the editing keys to the
// focused box (insertText, deleteBackward, deleteForward, moveCaret..., returnPressed; tests call them
// directly). The delegate is not owned; a destroyed delegate is never called.
//
//   auto* box = EditBox::create(Size(440, 50), Scale9Sprite::create("multi/textarea_bg.png"));
//   box->setFontColor(Color3B(0, 0, 0));
//   box->setPlaceHolder("input your name");
//   box->setMaxLength(12);
//   box->setReturnType(EditBoxReturnType::Done);
//   box->setDelegate(this);
//   box->setTouchPriority(-129);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

    // Replaces the text (cut to the maximum length) and puts the caret at its end; no delegate call.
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
    // In the length measure's unit (characters by default); 0 or less means no limit.
    void setMaxLength(int n);
    int getMaxLength() const { return m_maxLength; }
    // How the maximum length counts a text (UTF-8 in, a length out); empty: code points.
    void setLengthMeasure(std::function<int(const std::string&)> measure);
    int measuredLength(const std::string& utf8) const;
    // Taps elsewhere and the return key leave the focus here; only endEditing (or leaving the scene)
    // takes it away.
    void setKeepsFocus(bool keep) { m_keepsFocus = keep; }
    bool keepsFocus() const { return m_keepsFocus; }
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
    // Inserts what fits of the text at the caret (malformed bytes and control characters are dropped)
    // and moves the caret past it; tells the delegate when the text changed.
    void insertText(const std::string& utf8);
    // Removes the character before the caret (Backspace) / at the caret (Delete).
    void deleteBackward();
    void deleteForward();
    // The caret, in characters from the start (0 .. character count).
    int getCaret() const { return m_caret; }
    void setCaret(int index);
    void moveCaretLeft() { setCaret(m_caret - 1); }
    void moveCaretRight() { setCaret(m_caret + 1); }
    void moveCaretHome() { setCaret(0); }
    void moveCaretEnd() { setCaret(int(m_chars.size())); }
    // The caret's x in the box's own coordinates, and whether it shows (the box has the focus).
    float getCaretX() const;
    bool isCaretVisible() const;
    // Ends editing unless the box keeps its focus, then tells the delegate editBoxReturn.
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
    bool accepts(const std::string& codePoint, const std::string& textSoFar) const;
    void setChars(std::vector<std::string> chars);
    void refreshLabels();
    void notifyTextChanged();

    static EditBox* s_focused;

    std::string m_text;
    std::vector<std::string> m_chars;  // m_text split into code points; the caret indexes it
    int m_caret = 0;
    bool m_keepsFocus = false;
    std::function<int(const std::string&)> m_measure;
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
    Node* m_caretNode = nullptr;             // child: a thin bar in the text colour
};

}  // namespace kengine
