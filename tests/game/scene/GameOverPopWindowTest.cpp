#include <gtest/gtest.h>

#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LabelBMFont.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/GameOverPopWindow.h"

using namespace racetest;
using kengine::Director;

namespace {

class GameOverPopWindowTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        kengine::FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), false);
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_save.file("data.db"), "game-over-test"));
        game = startRace();
        game->setGameState(kGameStateOver);
        GameOverParam p;
        p.reason = "DRIVER DOWN";
        p.distance = 812;
        p.coins = 3140;
        p.airBonuses = 2;
        p.flips = 3;
        window = GameOverPopWindow::node(game, p);
        game->addChild(window, 1024);
    }
    void TearDown() override {
        DBHandler::m_instance.close();
        RaceTest::TearDown();
    }

    static void wait(float seconds) {
        for (int i = 0; i < int(seconds * 10 + 0.5f); ++i) Director::getInstance()->mainLoop(0.1f);
    }
    // A finger on the accelerator zone: the race scene would take it if the pop-up let it through.
    static void touch() {
        float w = Director::getInstance()->getVisibleSize().width;
        kengine::RefPtr<kengine::Touch> t = touchAt(0.9f * w, 100, 2);
        Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
        Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    }
    static bool goesToMapSelection() {
        auto* fade = dynamic_cast<kengine::TransitionFade*>(Director::getInstance()->getNextScene());
        if (!fade || fade->getDuration() != GameOverPopWindow::kFadeTime) return false;
        kengine::Scene* in = fade->getInScene();
        return in && !in->getChildren().empty() && dynamic_cast<ChooseMapLayer*>(in->getChildren().front());
    }

    testsupport::TempDir m_save;
    GameNode* game = nullptr;
    GameOverPopWindow* window = nullptr;
};

}  // namespace

TEST_F(GameOverPopWindowTest, ShowsTheRunAndTakesTheBackKeyAndTheBanner) {
    struct Case {
        kengine::LabelBMFont* (GameOverPopWindow::*label)() const;
        const char* text;
    } cases[] = {
        {&GameOverPopWindow::getLabelTitle, "DRIVER DOWN"},
        {&GameOverPopWindow::getLabelContinue, "TOUCH TO CONTINUE"},
        {&GameOverPopWindow::getLabelDistance, "DISTANCE: 812m"},
        {&GameOverPopWindow::getLabelCoin, "+3140 COINS"},
        {&GameOverPopWindow::getLabelAirTime, "2xAIR TIME"},
        {&GameOverPopWindow::getLabelFlip, "3xFLIP"},
    };
    for (const Case& c : cases) {
        kengine::LabelBMFont* label = (window->*c.label)();
        ASSERT_NE(label, nullptr) << c.text;
        EXPECT_EQ(label->getString(), c.text);
    }
    EXPECT_TRUE(PlatFormUtil::isBannerShown());
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), window);
}

TEST_F(GameOverPopWindowTest, ATouchLeavesOnlyAfterTwoSeconds) {
    wait(1.9f);
    touch();
    EXPECT_EQ(Director::getInstance()->getNextScene(), nullptr);
    EXPECT_EQ(game->getOperateState(), kOperateNone);  // taken by the pop-up, not by the race beneath
    wait(0.2f);
    EXPECT_GT(window->getTimeShown(), 2.0f);
    EXPECT_TRUE(PlatFormUtil::isBannerShown());
    touch();
    EXPECT_TRUE(goesToMapSelection());
    EXPECT_FALSE(PlatFormUtil::isBannerShown());
    EXPECT_EQ(game->getOperateState(), kOperateNone);
}

TEST_F(GameOverPopWindowTest, TheBackKeyNeverRestartsTheSettledRun) {
    int coins = DBHandler::m_instance.getUserInfo()->nCoin;
    BackButtonHandler::m_instance.BackButtonPressed();
    wait(0.5f);
    EXPECT_EQ(game->getGameState(), kGameStateOver);
    EXPECT_EQ(Director::getInstance()->getNextScene(), nullptr);
    EXPECT_EQ(window->getParent(), game);
    wait(1.7f);
    EXPECT_TRUE(PlatFormUtil::isBannerShown());
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_TRUE(goesToMapSelection());
    EXPECT_FALSE(PlatFormUtil::isBannerShown()) << "the back key leaves as the touch does";
    EXPECT_EQ(game->getGameState(), kGameStateOver);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, coins);
}

TEST_F(GameOverPopWindowTest, AnEmptyTitleHidesItsRibbon) {
    ASSERT_NE(window->getTitleRibbon(), nullptr);
    EXPECT_TRUE(window->getTitleRibbon()->isVisible());  // "DRIVER DOWN"
    GameOverParam finish;                                // a finish, or Exit from the pause window
    finish.distance = 3150;
    GameOverPopWindow* second = GameOverPopWindow::node(game, finish);
    game->addChild(second, 1025);
    ASSERT_NE(second->getLabelTitle(), nullptr);
    EXPECT_EQ(second->getLabelTitle()->getString(), "");
    ASSERT_NE(second->getTitleRibbon(), nullptr);
    EXPECT_FALSE(second->getTitleRibbon()->isVisible());
}
