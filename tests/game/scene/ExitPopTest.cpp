#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/ControlButton.h"
#include "game/app/BackButtonHandler.h"
#include "game/scene/ExitWP8PopWindow.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

constexpr float kWinH = 640;

void collectButtons(Node* n, std::vector<ControlButton*>& out) {
    for (Node* c : n->getChildren()) {
        if (auto* b = dynamic_cast<ControlButton*>(c)) out.push_back(b);
        collectButtons(c, out);
    }
}

class ExitPopTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        Director::getInstance()->setDesignResolutionSize(1136, kWinH);
        BackButtonHandler::m_instance.clear();
        AudioEngine::getInstance().clearRequests();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->applyPendingScene();
    }
    void TearDown() override {
        Director::getInstance()->reset();
        BackButtonHandler::m_instance.clear();
    }
    // The pop-up's buttons from left to right: exit, cancel.
    static std::vector<ControlButton*> buttons(Node* popup) {
        std::vector<ControlButton*> out;
        collectButtons(popup, out);
        std::sort(out.begin(), out.end(), [](ControlButton* a, ControlButton* b) {
            return a->convertToWorldSpace(Vec2()).x < b->convertToWorldSpace(Vec2()).x;
        });
        return out;
    }
    static void tapOn(Node* n) {
        Vec2 p = n->convertToWorldSpace(Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
        RefPtr<Touch> t = Touch::create(1, Vec2(p.x, kWinH - p.y), kWinH);
        Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
        Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    }
    Scene* scene = nullptr;
};

}  // namespace

TEST_F(ExitPopTest, ItTakesTheBackKeyWhenMadeAndTheKeyClosesIt) {
    ExitWP8PopWindow* w = ExitWP8PopWindow::node();
    RefPtr<ExitWP8PopWindow> keep(w);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), w) << "before it is even shown";
    scene->addChild(w);
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), nullptr);
    EXPECT_FALSE(Director::getInstance()->isEnding());
    EXPECT_EQ(AudioEngine::getInstance().countRequests(AudioRequest::Kind::PlayEffect, "sound/button.mp3"),
              1u);
}

TEST_F(ExitPopTest, ExitEndsTheApplicationSilentlyAndCancelOnlyCloses) {
    ExitWP8PopWindow* w = ExitWP8PopWindow::node();
    RefPtr<ExitWP8PopWindow> keep(w);
    scene->addChild(w);
    std::vector<ControlButton*> b = buttons(w);
    ASSERT_EQ(b.size(), 2u);
    tapOn(b[1]);  // cancel
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_FALSE(Director::getInstance()->isEnding());

    AudioEngine::getInstance().clearRequests();
    scene->addChild(w);
    tapOn(b[0]);  // exit
    EXPECT_TRUE(Director::getInstance()->isEnding());
    EXPECT_EQ(AudioEngine::getInstance().countRequests(AudioRequest::Kind::PlayEffect), 0u);
}
