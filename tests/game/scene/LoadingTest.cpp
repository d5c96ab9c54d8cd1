#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/scene/LoadingLayer.h"
#include "game/scene/SceneTestSupport.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

using scenetest::kWinH;
using scenetest::kWinW;

using Screen = scenetest::TouchCountingScreen;

class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        Director::getInstance()->setDesignResolutionSize(kWinW, kWinH);
        Scene* scene = Scene::create();
        screen = Screen::create();
        scene->addChild(screen);
        // The lobby's indicator: right of a 300-point list.
        loading = LoadingLayer::create(Size(kWinW - 300, kWinH), true);
        loading->setPosition(Vec2(300, 0));
        screen->addChild(loading, 10);
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->applyPendingScene();
    }
    void TearDown() override { Director::getInstance()->reset(); }

    // Whether a tap at (x, y) reached the screen behind.
    bool reachesScreen(float x, float y) {
        int before = screen->touches;
        RefPtr<Touch> t = Touch::create(1, Vec2(x, kWinH - y), kWinH);
        TouchDispatcher* d = Director::getInstance()->getTouchDispatcher();
        d->touchesBegan({t.get()});
        d->touchesEnded({t.get()});
        return screen->touches > before;
    }

    Screen* screen = nullptr;
    LoadingLayer* loading = nullptr;
};

}  // namespace

TEST_F(LoadingTest, BlocksTouchesInsideItsRectangleOnlyAndNothingWhileHidden) {
    struct Case {
        float x, y;
        bool visible, reaches;
    } cases[] = {
        {299, 320, true, true}, {301, 320, true, false}, {1130, 5, true, false},
        {20, 600, true, true},  {301, 320, false, true}, {800, 320, false, true},
    };
    for (const Case& c : cases) {
        loading->setVisible(c.visible);
        EXPECT_EQ(reachesScreen(c.x, c.y), c.reaches)
            << c.x << "," << c.y << (c.visible ? " shown" : " hidden");
    }
}

TEST_F(LoadingTest, TheSpinnerTurns945DegreesInAboutASecondThenStops) {
    Sprite* spinner = loading->getSpinner();
    ASSERT_NE(spinner, nullptr) << "common/loading.png is missing";
    EXPECT_EQ(spinner->getPosition(), Vec2((kWinW - 300) / 2, kWinH / 2));
    for (int i = 0; i < 30; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_GT(spinner->getRotation(), 0.0f);
    EXPECT_LT(spinner->getRotation(), 945.0f) << "still turning half-way";
    for (int i = 0; i < 36; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_FLOAT_EQ(spinner->getRotation(), 945.0f);
    for (int i = 0; i < 120; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_FLOAT_EQ(spinner->getRotation(), 945.0f);
}

TEST_F(LoadingTest, TheBackdropCoversTheWholeSizeAtOpacity160) {
    LoadingLayer* bare = LoadingLayer::create(Size(200, 100), false);
    ASSERT_NE(bare, nullptr);
    bool bareHasColour = false;
    for (Node* c : bare->getChildren()) bareHasColour |= dynamic_cast<LayerColor*>(c) != nullptr;
    EXPECT_FALSE(bareHasColour);
    LayerColor* dim = nullptr;
    for (Node* c : loading->getChildren())
        if (auto* l = dynamic_cast<LayerColor*>(c)) dim = l;
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->getOpacity(), 160);
    EXPECT_EQ(dim->getColor(), Color3B::black());
    EXPECT_EQ(dim->getContentSize(), Size(kWinW - 300, kWinH));
}
