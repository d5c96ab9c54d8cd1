// The name pop-up over the lobby against a scripted server: the length rule as the platform counts,
// the 12-character box, the verdicts, closing while the request is in flight, cancel and the back key.
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/scene/InputNamePopWindow.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/PvpSceneTestSupport.h"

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

TEST_F(InputNamePopTest, NamesShorterThanTwoCharactersAreRefusedBeforeSending) {
    InputNamePopWindow* w = open();
    struct Case {
        const char* name;
        bool sent;
    } cases[] = {
        {"", false},
        {"A", false},
        {"\xc3\xa9", false},         // é: one unit
        {"Bo", true},                // exactly two is enough
        {"\xf0\x9f\x98\x80", true},  // one character beyond U+FFFF: two UTF-16 units
    };
    nameAnswer = [](const std::string&) { return Answer{200, "0"}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->getInputBox()->setText(c.name);
        w->getTipLabel()->setVisible(false);
        size_t before = requests().size();
        tap(kOkBtn);
        pump();
        EXPECT_EQ(requests().size(), before + (c.sent ? 1 : 0));
        EXPECT_TRUE(w->getTipLabel()->isVisible());
        EXPECT_EQ(w->getTipLabel()->getString(),
                  c.sent ? InputNamePopWindow::kOccupiedText : InputNamePopWindow::kRuleText);
        if (c.sent) { EXPECT_EQ(requests().back(), std::string("name ") + c.name); }
    }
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

    tap(kNameBox);  // the confirm tap ended editing; the player taps the box again
    type("ie");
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
    open();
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
