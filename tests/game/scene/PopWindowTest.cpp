/*
 * Runs the same two checks over several kinds of pop-up window, each described by a row with a
 * factory and the selector names its layout uses. One test shows a window over a screen that
 * counts touches and watches the touches and the back-button listener while it is up and after it
 * has left. The other asks unshown windows to resolve selectors by name. A new kind of window is
 * covered by adding a row to the table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Scene.h"
#include "game/app/BackButtonHandler.h"
#include "game/scene/ConfirmBuyPopWindow.h"
#include "game/scene/ExitWP8PopWindow.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/SceneTestSupport.h"
#include "game/scene/SettingPopWindow.h"
#include "game/scene/UpgradePopWindow.h"

using namespace kengine;

namespace {

using scenetest::kWinH;
using scenetest::kWinW;

// What every pop-up shares, over windows of several kinds: modal over the screen beneath, the back key
// while shown, and the layout's selectors for menu items and controls alike.
class PopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        Director::getInstance()->setDesignResolutionSize(kWinW, kWinH);
        // The handler is shared by the whole program, so it is cleared before and after each test;
        // the checks for a null listener depend on it.
        BackButtonHandler::m_instance.clear();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->applyPendingScene();
        screen = scenetest::TouchCountingScreen::create();
        scene->addChild(screen);
    }
    void TearDown() override {
        Director::getInstance()->reset();
        BackButtonHandler::m_instance.clear();
    }

    // A touch in the window's bottom left corner, clear of its buttons.
    static void touchCorner() {
        // The y coordinate counts down from the top here, so kWinH - 2 is two units above the
        // bottom edge.
        RefPtr<Touch> t = Touch::create(3, Vec2(2, kWinH - 2), kWinH);
        Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
        Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    }

    Scene* scene = nullptr;
    scenetest::TouchCountingScreen* screen = nullptr;
};

struct Kind {
    const char* name;
    std::function<PopWindow*()> make;
    std::vector<std::string> selectors;  // what its layout's buttons name
};

const std::vector<Kind>& kinds() {
    // Built once, on the first call. The rows hold factories and not windows, so each test gets
    // new ones.
    static const std::vector<Kind> all = {
        {"confirm unlock",
         [] { return ConfirmBuyPopWindow::node(nullptr, 500); },
         {"onOkBtnClicked", "onCancelBtnClicked"}},
        {"not enough coins",
         [] {
             return NoEnoughCoinPopWindow::node(NoEnoughCoinInfo{900, 10});
         },
         {"onCancelBtnClicked"}},
        {"settings",
         [] { return SettingPopWindow::node(); },
         {"onCancelBtnClicked", "onMusicBtnClicked", "onSoundBtnClicked", "onGhostBtnClicked"}},
        {"new version", [] { return UpgradePopWindow::node(); }, {"onOkBtnClicked"}},
        {"exit", [] { return ExitWP8PopWindow::node(); }, {"onExitBtnClicked", "onCancelBtnClicked"}},
    };
    return all;
}

}  // namespace

TEST_F(PopWindowTest, AShownWindowSwallowsEveryTouchAndHoldsTheBackKeyUntilItLeaves) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        screen->touches = 0;
        // This reference keeps the window alive after removeFromParent, when the scene has let go
        // of it.
        RefPtr<PopWindow> window(kind.make());
        ASSERT_NE(window.get(), nullptr);
        EXPECT_EQ(window->getTouchPriority(), PopWindow::kTouchPriority);
        scene->addChild(window.get());
        EXPECT_EQ(BackButtonHandler::m_instance.getListener(), window.get());
        touchCorner();
        EXPECT_EQ(screen->touches, 0);
        window->removeFromParent();
        EXPECT_EQ(BackButtonHandler::m_instance.getListener(), nullptr);
        // The same touch must now reach the screen. This proves that the count of 0 above came
        // from the window and not from a touch that missed.
        touchCorner();
        EXPECT_EQ(screen->touches, 1);
    }
}

TEST_F(PopWindowTest, TheLayoutsSelectorsResolveForMenuItemsAndControlsAndNoOthers) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        RefPtr<PopWindow> window(kind.make());
        for (const std::string& name : kind.selectors) {
            // Each name has to resolve both ways, because a layout may attach it to a menu item or
            // to a control.
            EXPECT_TRUE(bool(window->resolveMenuSelector(window.get(), name))) << name;
            EXPECT_TRUE(bool(window->resolveControlSelector(window.get(), name))) << name;
        }
        // An unknown name must give an empty selector, which converts to false.
        EXPECT_FALSE(bool(window->resolveMenuSelector(window.get(), "onNoSuchBtnClicked")));
        EXPECT_FALSE(bool(window->resolveControlSelector(window.get(), "onNoSuchBtnClicked")));
    }
}
