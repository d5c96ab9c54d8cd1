// The name pop-up over the lobby against a scripted server: the name normalised and measured as the
// server does, the 12-unit box, the verdicts with the box keeping its focus, closing while the request is in
// flight, cancel and the back key.
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/scene/InputNamePopWindow.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/PvpSceneTestSupport.h"
#include "names/PlayerName.h"

using namespace kengine;
using namespace pvptest;

namespace {

// The pop-up's controls, design units at 1136 x 640 (y up).
const Vec2 kNameBox(568, 360), kOkBtn(438, 202), kCancelBtn(698, 202);

class InputNamePopTest : public PvpSceneTest {
protected:
    InputNamePopWindow* open() {
        startServer();
        lobby = enterLobby();
        pump();
        return childOf<InputNamePopWindow>(lobby);
    }
    // Types into the box the way the desktop forwards keyboard text.
    static void type(const std::string& text) {
        ASSERT_NE(EditBox::getFocused(), nullptr);
        EditBox::getFocused()->insertText(text);
    }
    // Nine-slice pictures of the box's size (the layout's stand-in) outside the box.
    static int nineSlicesOutsideTheBox(Node* n, EditBox* box) {
        if (n == box) return 0;
        auto* s = dynamic_cast<Scale9Sprite*>(n);
        int count = s && s->getContentSize().width == 440 && s->getContentSize().height == 50 ? 1 : 0;
        for (Node* c : n->getChildren()) count += nineSlicesOutsideTheBox(c, box);
        return count;
    }
    MultiLayer* lobby = nullptr;
};

TEST_F(InputNamePopTest, TheBoxIsFocusedHoldsTwelveCharactersAndShowsThePlaceholder) {
    InputNamePopWindow* w = open();
    ASSERT_NE(w, nullptr);
    EditBox* box = w->getInputBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(EditBox::getFocused(), box);
    EXPECT_EQ(box->getPlaceHolder(), "input your name");
    EXPECT_EQ(box->getPlaceholderFontColor(), Color3B(166, 166, 166));
    EXPECT_EQ(box->getFontColor(), Color3B(0, 0, 0));
    EXPECT_EQ(box->getReturnType(), EditBoxReturnType::Done);
    EXPECT_FLOAT_EQ(box->getContentSize().width, 440);
    EXPECT_FLOAT_EQ(box->getContentSize().height, 50);
    Vec2 centre = box->convertToWorldSpace(Vec2(220, 25));
    EXPECT_FLOAT_EQ(centre.x, kNameBox.x);
    EXPECT_FLOAT_EQ(centre.y, kNameBox.y);
    type("ABCDEFGHIJKLMNO");
    EXPECT_EQ(box->getText(), "ABCDEFGHIJKL");
    // The layout's stand-in picture made way for the box.
    EXPECT_EQ(nineSlicesOutsideTheBox(w, box), 0);
    box->returnPressed();  // the return key does nothing more
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), w);
    EXPECT_TRUE(requests().empty());
}

TEST_F(InputNamePopTest, NamesAreNormalisedAndMeasuredAsTheServerDoesBeforeSending) {
    InputNamePopWindow* w = open();
    struct Case {
        const char* typed;
        const char* sent;  // null: refused before sending
    } cases[] = {
        {"", nullptr},
        {"A", nullptr},
        {"\xc3\xa9", nullptr},  // é: one unit
        {"   A  ", nullptr},    // one unit once the blanks are cut
        {"Bo", "Bo"},           // exactly two is enough
        {"  Bob   Lee ", "Bob Lee"},
        {"\xe3\x80\x80\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99",
         "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99"},         // ideographic space
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},         // one character beyond U+FFFF: two UTF-16 units
        {"\xef\xbc\xa2\xef\xbd\x8f\xef\xbd\x82", "Bob"},  // full-width letters are the letters
        {"A\xcc\x88nn", "\xc3\x84nn"},                    // A and a combining diaeresis: one character
        {"\xc2\xa0\xc2\xa0", nullptr},                    // no-break spaces only
    };
    nameAnswer = [](const std::string&) { return Answer{200, "0"}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w->getInputBox()->setText(c.typed);
        w->getTipLabel()->setVisible(false);
        size_t before = requests().size();
        tap(kOkBtn);
        pump();
        EXPECT_EQ(requests().size(), before + (c.sent ? 1 : 0));
        EXPECT_TRUE(w->getTipLabel()->isVisible());
        EXPECT_EQ(w->getTipLabel()->getString(),
                  c.sent ? InputNamePopWindow::kOccupiedText : InputNamePopWindow::kRuleText);
        if (c.sent) {
            EXPECT_EQ(requests().back(), std::string("name ") + c.sent);
            EXPECT_EQ(w->getInputBox()->getText(), c.sent) << "the box shows what was sent";
        }
        // The tip stays inside its panel.
        Node* panel = w->getTipLabel()->getParent();
        ASSERT_NE(panel, nullptr);
        EXPECT_LE(w->getTipLabel()->boundingBox().size.width, panel->getContentSize().width - 40);
    }
    // What the server refuses for its characters is refused with the server's words, and not sent.
    for (const char* typed : {"\xe2\x80\x8b\xe2\x80\x8b",
                              "\xe2\x80\xae"
                              "ecilA",
                              "Ann\xe2\x80\x8d", "A\tB"}) {
        SCOPED_TRACE(typed);
        w->getInputBox()->setText(typed);
        w->getTipLabel()->setVisible(false);
        size_t before = requests().size();
        tap(kOkBtn);
        pump();
        EXPECT_EQ(requests().size(), before);
        EXPECT_TRUE(w->getTipLabel()->isVisible());
        EXPECT_EQ(w->getTipLabel()->getString(), InputNamePopWindow::kRefusedText);
    }
    // The box's maximum counts units of the normalised name: a character that expands to 18 does not
    // go in, a combining accent that joins the twelfth letter does.
    w->getInputBox()->setText("");
    type("\xef\xb7\xba");
    EXPECT_EQ(w->getInputBox()->getText(), "");
    type("abcdefghijke\xcc\x81");
    EXPECT_EQ(PlayerName::normalize(w->getInputBox()->getText()), "abcdefghijk\xc3\xa9");
    // The box's maximum counts the same units: six emoji fill it.
    const std::string emoji = "\xf0\x9f\x98\x80";
    w->getInputBox()->setText("");
    type(emoji + emoji + emoji + emoji + emoji + emoji + emoji);
    EXPECT_EQ(w->getInputBox()->getText(), emoji + emoji + emoji + emoji + emoji + emoji);
}

TEST_F(InputNamePopTest, ANameTheServerRefusesIsSaidAndThePopupStays) {
    InputNamePopWindow* w = open();
    nameAnswer = [](const std::string&) { return Answer{200, "-2"}; };
    type("Ann");
    tap(kOkBtn);
    pump();
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), w);
    EXPECT_EQ(w->getTipLabel()->getString(), "That name cannot be used");
    EXPECT_TRUE(w->getSubmitButton()->isEnabled());
    EXPECT_EQ(EditBox::getFocused(), w->getInputBox());
    EXPECT_EQ(w->getInputBox()->getText(), "Ann");
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 0);
}

TEST_F(InputNamePopTest, AnOccupiedNameCanBeEditedAndSentAgain) {
    InputNamePopWindow* w = open();
    nameAnswer = [](const std::string& n) { return Answer{200, n == "Ann" ? "0" : "317"}; };
    type("Ann");
    tap(kOkBtn);
    EXPECT_FALSE(w->getSubmitButton()->isEnabled());
    ASSERT_NE(w->getWaitingIndicator(), nullptr);
    EXPECT_TRUE(w->getWaitingIndicator()->isVisible());
    pump();
    EXPECT_EQ(w->getTipLabel()->getString(), "The name is occupied!");
    EXPECT_TRUE(w->getSubmitButton()->isEnabled());
    EXPECT_FALSE(w->getWaitingIndicator()->isVisible());
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "");

    // The box kept the focus through the confirm tap and the verdict, and the text for editing: the
    // editing keys edit (Backspace is no back key here).
    EditBox* box = w->getInputBox();
    EXPECT_EQ(EditBox::getFocused(), box);
    EXPECT_EQ(box->getText(), "Ann");
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), w);
    box->moveCaretHome();  // Home
    box->deleteForward();  // Delete
    EXPECT_EQ(box->getText(), "nn");
    type("A");
    box->moveCaretEnd();  // End
    type("iex");
    box->deleteBackward();  // Backspace
    EXPECT_EQ(box->getText(), "Annie");
    RefPtr<InputNamePopWindow> keep(w);
    tap(kOkBtn);
    pump();
    EXPECT_EQ(w->getParent(), nullptr) << "registered: the pop-up is gone";
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 317);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Annie");
    EXPECT_FALSE(lobby->isWaiting());
    EXPECT_EQ(requests(), (std::vector<std::string>{"name Ann", "name Annie"})) << "no query until asked";
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), lobby);
}

TEST_F(InputNamePopTest, NoAnswerSaysTheServerFailed) {
    InputNamePopWindow* w = open();
    nameAnswer = [](const std::string&) { return Answer{503, ""}; };
    type("Ann");
    tap(kOkBtn);
    pump();
    EXPECT_EQ(w->getTipLabel()->getString(), "The server is error, retry later!");
    EXPECT_TRUE(w->getSubmitButton()->isEnabled());
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 0);
}

TEST_F(InputNamePopTest, ClosingDuringTheRequestStillStoresTheNameAndNewMatchThenAsksForAMatch) {
    std::atomic<bool> release{false};
    nameAnswer = [&](const std::string&) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Answer{200, "317"};
    };
    ASSERT_NE(open(), nullptr);
    type("Ann");
    tap(kOkBtn);
    size_t sounds = buttonSounds();
    tap(kCancelBtn);
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), nullptr);
    EXPECT_EQ(NetPostName::m_instance.m_pListener, nullptr);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), lobby);
    release = true;
    pump();
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 317);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Ann");
    tap(Vec2(150, 400));  // the lobby's new-match button
    pump();
    EXPECT_EQ(requests(), (std::vector<std::string>{"name Ann", "match Ann"}));
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), nullptr);
}

TEST_F(InputNamePopTest, TheBackKeyCancelsAndThePopupTakesEveryTouch) {
    InputNamePopWindow* w = open();
    ASSERT_EQ(BackButtonHandler::m_instance.getListener(), w);
    tap(Vec2(150, 566));  // the lobby's back button, under the pop-up
    EXPECT_EQ(Director::getInstance()->getNextScene(), nullptr);
    size_t sounds = buttonSounds();
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), nullptr);
    EXPECT_EQ(EditBox::getFocused(), nullptr);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), lobby);
    EXPECT_TRUE(requests().empty());
}

}  // namespace
