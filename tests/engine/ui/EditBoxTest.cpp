#include <gtest/gtest.h>

#include "engine/ui/EditBox.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/UiTestUtil.h"
#include "engine/ui/Utf8.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

struct Recorder : EditBoxDelegate {
    std::vector<std::string> events;
    void editBoxEditingDidBegin(EditBox*) override { events.push_back("begin"); }
    void editBoxEditingDidEnd(EditBox*) override { events.push_back("end"); }
    void editBoxTextChanged(EditBox*, const std::string& t) override { events.push_back("changed:" + t); }
    void editBoxReturn(EditBox*) override { events.push_back("return"); }
};

class EditBoxTest : public uitest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        box = EditBox::create(Size(440, 50), Scale9Sprite::createWithTexture(uitest::solidTexture(30, 30)));
        box->setPosition(Vec2(568, 360));  // centre; covers x 348..788, y 335..385
        box->setPlaceHolder("input your name");
        box->setMaxLength(12);
        box->setReturnType(EditBoxReturnType::Done);
        box->setTouchPriority(-129);
        box->setDelegate(&rec);
        scene->addChild(box);
    }
    uitest::SearchPathScope fonts{testsupport::resourcesDir() + "/"};
    Recorder rec;
    EditBox* box = nullptr;
};

}  // namespace

TEST_F(EditBoxTest, MaxLengthCountsCharactersNotBytes) {
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"abcdefghijklmnop", "abcdefghijkl"},
        // é is 2 bytes, 漢 3, the emoji 4: twelve characters fit, whatever their bytes.
        {"ééééééééééééé", "éééééééééééé"},
        {"漢字漢字漢字漢字漢字漢字漢", "漢字漢字漢字漢字漢字漢字"},
        {"\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97"
         "\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97"
         "\xF0\x9F\x9A\x97",
         "\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97"
         "\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97\xF0\x9F\x9A\x97"},
        // Malformed bytes and control characters are dropped, not counted.
        {"ab\xC3\x28"
         "c\x01\n\xE6\xBC"
         "d",
         "ab(cd"},
    };
    for (const Case& c : cases) {
        box->setText("");
        box->insertText(c.typed);
        EXPECT_EQ(box->getText(), c.kept) << c.typed;
        // Typed key by key, as text input events arrive.
        box->setText("");
        for (const std::string& key : utf8::splitCodePoints(c.typed)) box->insertText(key);
        EXPECT_EQ(box->getText(), c.kept) << c.typed;
    }
}

TEST_F(EditBoxTest, TypingAllAtOnceAndDeletingWholeCharacters) {
    box->insertText("Zoë漢");
    EXPECT_EQ(box->getText(), "Zoë漢");
    box->deleteBackward();
    EXPECT_EQ(box->getText(), "Zoë");
    box->deleteBackward();
    EXPECT_EQ(box->getText(), "Zo");
    box->setText("123456789012345");
    EXPECT_EQ(box->getText(), "123456789012");
    box->insertText("x");
    EXPECT_EQ(box->getText(), "123456789012");
}

TEST_F(EditBoxTest, PlaceholderShowsOnlyWhileEmpty) {
    box->setFontColor(Color3B(0, 0, 0));
    box->setPlaceholderFontColor(Color3B(166, 166, 166));
    EXPECT_TRUE(box->getPlaceholderLabel()->isVisible());
    EXPECT_FALSE(box->getTextLabel()->isVisible());
    EXPECT_EQ(box->getPlaceholderLabel()->getColor(), Color3B(166, 166, 166));
    box->insertText("a");
    EXPECT_FALSE(box->getPlaceholderLabel()->isVisible());
    EXPECT_TRUE(box->getTextLabel()->isVisible());
    EXPECT_EQ(box->getTextLabel()->getString(), "a");
    EXPECT_EQ(box->getTextLabel()->getColor(), Color3B(0, 0, 0));
}

TEST_F(EditBoxTest, TapFocusesTapElsewhereEndsAndReturnReports) {
    auto* modal = uitest::CatchAllLayer::create(-128);
    scene->addChild(modal);
    tap(568, 360);
    EXPECT_TRUE(box->isEditing());
    EXPECT_EQ(EditBox::getFocused(), box);
    EXPECT_EQ(modal->began, 0) << "the box at -129 comes before the pop-up at -128";
    box->insertText("hi");
    tap(100, 100);
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(modal->began, 1);
    tap(568, 360);
    box->returnPressed();
    EXPECT_FALSE(box->isEditing());
    const std::vector<std::string> want = {"begin", "changed:hi", "end", "begin", "end", "return"};
    EXPECT_EQ(rec.events, want);
}

TEST_F(EditBoxTest, TheCaretMovesByCharacterAndEditsWhereItStands) {
    // Each step: an editing action, then the text and the caret (in characters) it leaves.
    struct Step {
        std::function<void()> act;
        const char* text;
        int caret;
    } steps[] = {
        {[&] { box->insertText("Zoë漢"); }, "Zoë漢", 4},
        {[&] { box->moveCaretLeft(); }, "Zoë漢", 3},
        {[&] { box->moveCaretLeft(); }, "Zoë漢", 2},
        {[&] { box->insertText("x"); }, "Zoxë漢", 3},
        {[&] { box->deleteForward(); }, "Zox漢", 3},  // the whole two-byte ë
        {[&] { box->deleteBackward(); }, "Zo漢", 2},
        {[&] { box->moveCaretHome(); }, "Zo漢", 0},
        {[&] { box->deleteBackward(); }, "Zo漢", 0},  // nothing before the caret
        {[&] { box->moveCaretLeft(); }, "Zo漢", 0},
        {[&] { box->deleteForward(); }, "o漢", 0},
        {[&] { box->moveCaretEnd(); }, "o漢", 2},
        {[&] { box->deleteForward(); }, "o漢", 2},  // nothing after it
        {[&] { box->moveCaretRight(); }, "o漢", 2},
        {[&] {
             box->moveCaretHome();
             box->insertText("\xF0\x9F\x98\x80");
         },
         "\xF0\x9F\x98\x80o漢", 1},
        {[&] { box->setText("abc"); }, "abc", 3},
    };
    box->beginEditing();
    float lastX = -1;
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(box->getText(), s.text);
        EXPECT_EQ(box->getCaret(), s.caret) << s.text;
        lastX = box->getCaretX();
    }
    EXPECT_TRUE(box->isCaretVisible());
    box->moveCaretHome();
    EXPECT_LT(box->getCaretX(), lastX) << "the caret is drawn where it stands";
    box->endEditing();
    EXPECT_FALSE(box->isCaretVisible());
}

TEST_F(EditBoxTest, ATapPutsTheCaretAtTheNearestCharacter) {
    box->insertText("WWWW");
    const float left = 348;  // the box's left edge on screen
    tap(left + 2, 360);
    EXPECT_EQ(box->getCaret(), 0);
    tap(left + box->getCaretX() + box->getTextLabel()->measureWidth("WW") + 1, 360);
    EXPECT_EQ(box->getCaret(), 2);
    tap(786, 360);  // right of the text
    EXPECT_EQ(box->getCaret(), 4);
}

TEST_F(EditBoxTest, ABoxThatKeepsItsFocusKeepsItThroughTapsAndReturn) {
    box->setKeepsFocus(true);
    tap(568, 360);
    ASSERT_TRUE(box->isEditing());
    tap(100, 100);  // elsewhere (a confirm button, say)
    EXPECT_TRUE(box->isEditing());
    box->returnPressed();
    EXPECT_TRUE(box->isEditing());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"begin", "return"}));
    box->endEditing();
    EXPECT_FALSE(box->isEditing());
}

TEST_F(EditBoxTest, AMeasureSetsTheUnitOfTheMaximumLength) {
    // UTF-16 units: a character beyond U+FFFF counts two.
    box->setLengthMeasure([](const std::string& t) {
        int n = 0;
        for (const std::string& cp : utf8::splitCodePoints(t)) n += cp.size() == 4 ? 2 : 1;
        return n;
    });
    const std::string emoji = "\xF0\x9F\x98\x80";
    box->insertText(emoji + emoji + emoji + emoji + emoji + emoji + emoji);
    EXPECT_EQ(box->getText(), emoji + emoji + emoji + emoji + emoji + emoji);
    box->setText("abcdefghijk" + emoji);
    EXPECT_EQ(box->getText(), "abcdefghijk") << "an emoji does not fit in the last unit";
    box->insertText("l");
    EXPECT_EQ(box->getText(), "abcdefghijkl");
}

TEST_F(EditBoxTest, ADestroyedDelegateIsNeverCalled) {
    {
        Recorder shortLived;
        box->setDelegate(&shortLived);
        box->insertText("a");
        EXPECT_EQ(shortLived.events.size(), 1u);
    }
    EXPECT_EQ(box->getDelegate(), nullptr);
    box->insertText("b");  // would crash or be caught by sanitizers if the dead delegate were called
    box->returnPressed();
    EXPECT_EQ(box->getText(), "ab");
}
