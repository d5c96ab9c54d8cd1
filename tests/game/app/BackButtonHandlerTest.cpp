#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/app/BackButtonHandler.h"

namespace {
std::vector<std::string> g_calls;
struct Screen : BackButtonListener {
    std::string name;
    explicit Screen(std::string n) : name(std::move(n)) {}
    void onBackButtonPressedCallback() override { g_calls.push_back(name); }
};
// A pop-up whose back key closes it, as a resume or cancel button would.
struct Popup : Screen {
    using Screen::Screen;
    void onBackButtonPressedCallback() override {
        Screen::onBackButtonPressedCallback();
        BackButtonHandler::m_instance.removeListener(this);
    }
};

class BackButtonHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        BackButtonHandler::m_instance.clear();
    }
    void TearDown() override { BackButtonHandler::m_instance.clear(); }
};
}  // namespace

TEST_F(BackButtonHandlerTest, NoListenerDoesNothing) {
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BackButtonHandlerTest, ClosedPopupHandsTheKeyBackToTheScreen) {
    Screen race("race");
    Popup pause("pause");
    BackButtonHandler::m_instance.setListener(&race);
    BackButtonHandler::m_instance.setListener(&pause);
    BackButtonHandler::m_instance.BackButtonPressed();  // resumes: the pop-up leaves
    BackButtonHandler::m_instance.BackButtonPressed();  // the race opens its pause pop-up again
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pause", "race"}));
}

TEST_F(BackButtonHandlerTest, DestroyedListenerIsNeverCalled) {
    Screen map("map");
    BackButtonHandler::m_instance.setListener(&map);
    {
        auto popup = std::make_unique<Screen>("settings");
        BackButtonHandler::m_instance.setListener(popup.get());
    }  // destroyed without unregistering itself
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"map"}));
}

TEST_F(BackButtonHandlerTest, ShowingAgainMovesToTheTop) {
    Screen a("a"), b("b");
    BackButtonHandler::m_instance.setListener(&a);
    BackButtonHandler::m_instance.setListener(&b);
    BackButtonHandler::m_instance.setListener(&a);
    BackButtonHandler::m_instance.BackButtonPressed();
    BackButtonHandler::m_instance.removeListener(&a);
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b"}));
}
