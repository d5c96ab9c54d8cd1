#include <gtest/gtest.h>

#include <functional>

#include "engine/audio/AudioEngine.h"
#include "engine/input/KeyboardDispatcher.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/MenuItem.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/GameOverPopWindow.h"
#include "game/scene/PausePopWindow.h"
#include "game/scene/PlayUILayer.h"

using namespace racetest;
using kengine::Director;
using kengine::Vec2;

namespace {

// A crate for the stand-in car to ride, dropped onto the level's ground.
b2Body* crate(GameNode* g) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(6, 8);
    b2Body* b = g->getWorld()->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1, 0.5f);
    b->CreateFixture(&box, 1.0f);
    return b;
}

template <class T>
T* childOf(kengine::Node* parent) {
    for (kengine::Node* n : parent->getChildren())
        if (auto* t = dynamic_cast<T*>(n)) return t;
    return nullptr;
}

class PausePopWindowTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        kengine::FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), false);
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_save.file("data.db"), "pause-test"));
        PlatFormUtil::hideAd();
    }
    void TearDown() override {
        DBHandler::m_instance.close();
        RaceTest::TearDown();
    }

    // A race under way for half a second, then paused.
    PausePopWindow* pausedRace(GameNode** game, FakeCar** car, const Json::Value& pvp = Json::Value()) {
        GameNode* g = pvp.isNull() ? startRace() : startRace("arena", pvp);
        *car = FakeCar::make(crate(g), g);
        g->setHero(*car);
        g->setGameState(kGameStateRacing);
        frames(30);
        g->pauseGame();
        *game = g;
        return childOf<PausePopWindow>(g);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    }
    static void tap(const Vec2& designPoint) {
        kengine::RefPtr<kengine::Touch> t = touchAt(designPoint.x, designPoint.y, 3);
        auto* d = Director::getInstance()->getTouchDispatcher();
        d->touchesBegan({t.get()});
        d->touchesEnded({t.get()});
    }
    // The menu item whose selector is the nth of the layout (resume, restart, exit), in world space.
    static Vec2 buttonCentre(PausePopWindow* w, int nth) {
        std::vector<kengine::MenuItem*> items;
        std::vector<kengine::Node*> stack{w};
        while (!stack.empty()) {
            kengine::Node* n = stack.back();
            stack.pop_back();
            if (auto* item = dynamic_cast<kengine::MenuItem*>(n)) items.push_back(item);
            for (auto it = n->getChildren().rbegin(); it != n->getChildren().rend(); ++it)
                stack.push_back(*it);
        }
        EXPECT_GT(items.size(), size_t(nth));
        kengine::MenuItem* item = items[size_t(nth)];
        kengine::Size s = item->getContentSize();
        return item->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
    }

    testsupport::TempDir m_save;
};

}  // namespace

TEST_F(PausePopWindowTest, PausingThenTheBackKeyResumesExactlyWhereTheRaceStood) {
    GameNode* g = nullptr;
    FakeCar* car = nullptr;
    PausePopWindow* w = pausedRace(&g, &car);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getZOrder(), 1024);
    EXPECT_EQ(g->getGameState(), kGameStatePaused);
    EXPECT_TRUE(PlatFormUtil::isBannerShown());
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), w);

    Vec2 where = car->getPosition();
    float time = g->getRaceTime();
    b2Vec2 velocity = car->getBody()->GetLinearVelocity();
    frames(60);
    // Nothing reaches the race beneath: an accelerator touch is swallowed.
    float w0 = Director::getInstance()->getVisibleSize().width;
    kengine::RefPtr<kengine::Touch> t = touchAt(0.9f * w0, 200, 1);
    Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
    Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    EXPECT_EQ(g->getOperateState(), kOperateNone);
    EXPECT_EQ(car->getPosition(), where);
    EXPECT_FLOAT_EQ(g->getRaceTime(), time);

    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(childOf<PausePopWindow>(g), nullptr);
    EXPECT_FALSE(PlatFormUtil::isBannerShown());
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), g);
    EXPECT_EQ(car->getPosition(), where);
    EXPECT_EQ(car->getBody()->GetLinearVelocity(), velocity);
    frames(1);
    EXPECT_GT(g->getRaceTime(), time);
}

TEST_F(PausePopWindowTest, ExitShowsTheGameOverPopUpHalfASecondLaterWithAnEmptyTitle) {
    GameNode* g = nullptr;
    FakeCar* car = nullptr;
    PausePopWindow* w = pausedRace(&g, &car);
    ASSERT_NE(w, nullptr);
    tap(buttonCentre(w, 2));
    EXPECT_EQ(childOf<PausePopWindow>(g), nullptr);
    EXPECT_EQ(g->getGameState(), kGameStateEnding);
    EXPECT_TRUE(PlatFormUtil::isBannerShown());  // stays for the game-over pop-up
    frames(27);
    EXPECT_EQ(childOf<GameOverPopWindow>(g), nullptr);
    frames(5);
    GameOverPopWindow* over = childOf<GameOverPopWindow>(g);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_EQ(over->getLabelTitle()->getString(), "");
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), over);
}

TEST_F(PausePopWindowTest, ItsOwnButtonsResumeAndRestart) {
    GameNode* g = nullptr;
    FakeCar* car = nullptr;
    PausePopWindow* w = pausedRace(&g, &car);
    tap(buttonCentre(w, 0));
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(childOf<PausePopWindow>(g), nullptr);

    g->pauseGame();
    w = childOf<PausePopWindow>(g);
    ASSERT_NE(w, nullptr);
    tap(buttonCentre(w, 1));
    EXPECT_FALSE(PlatFormUtil::isBannerShown());
    kengine::Scene* next = Director::getInstance()->getNextScene();
    ASSERT_NE(next, nullptr);
    GameNode* fresh = childOf<GameNode>(next);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getGameLevelMapKey(), "flat");
    EXPECT_EQ(fresh->getGameState(), kGameStateReady);
}

TEST_F(PausePopWindowTest, APvpRaceOffersNoRestart) {
    Json::Value entry;
    Json::Reader().parse(R"({"pvpId":7,"round":0,"turn":true,"rs":true,"c_id":9,"map_0":"arena"})", entry);
    GameNode* g = nullptr;
    FakeCar* car = nullptr;
    PausePopWindow* w = pausedRace(&g, &car, entry);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->getRestartItem(), nullptr);
    EXPECT_FALSE(w->getRestartItem()->isVisible());
    w->onRestartBtnClicked();
    EXPECT_EQ(Director::getInstance()->getNextScene(), nullptr);
    EXPECT_EQ(childOf<PausePopWindow>(g), w);
    // Resume still works.
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
}

TEST_F(PausePopWindowTest, TheButtonTheBackKeyAndPPauseAsOneAction) {
    GameNode* g = nullptr;
    FakeCar* car = nullptr;
    PausePopWindow* w = pausedRace(&g, &car);
    ASSERT_NE(w, nullptr);
    w->onResumeBtnClicked();
    ASSERT_NE(g->getPlayUILayer(), nullptr);
    kengine::KeyEvent p;
    p.code = kengine::KeyCode::P;
    p.pressed = true;
    struct Case {
        const char* way;
        std::function<void()> press;
    } cases[] = {
        {"pause button", [&] { g->getPlayUILayer()->onPauseClicked(nullptr); }},
        {"back key", [] { BackButtonHandler::m_instance.BackButtonPressed(); }},
        {"P", [&] { Director::getInstance()->getKeyboardDispatcher()->dispatch(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        ASSERT_EQ(g->getGameState(), kGameStateRacing);
        kengine::AudioEngine::getInstance().clearRequests();
        c.press();
        EXPECT_EQ(g->getGameState(), kGameStatePaused);
        EXPECT_EQ(kengine::AudioEngine::getInstance().countRequests(kengine::AudioRequest::Kind::PlayEffect,
                                                                    kSfxButton),
                  1u);
        PausePopWindow* shown = childOf<PausePopWindow>(g);
        ASSERT_NE(shown, nullptr);
        shown->onResumeBtnClicked();
        frames(1);
    }
}
