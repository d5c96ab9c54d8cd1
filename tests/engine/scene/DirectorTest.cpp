#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Action.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"

using namespace kengine;

namespace {

std::vector<std::string> g_events;

struct TracingScene : Scene {
    std::string name;
    int updates = 0;
    bool init() override {
        Scene::init();
        scheduleUpdate();
        return true;
    }
    void onEnter() override {
        Scene::onEnter();
        g_events.push_back(name + " enter");
    }
    void onEnterTransitionDidFinish() override {
        Scene::onEnterTransitionDidFinish();
        g_events.push_back(name + " active");
    }
    void onExit() override {
        g_events.push_back(name + " exit");
        Scene::onExit();
    }
    void update(float) override { ++updates; }
    static TracingScene* make(const std::string& n) {
        auto* s = createAutoreleased<TracingScene>();
        s->name = n;
        return s;
    }
};

class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        d = Director::getInstance();
        d->setDesignResolutionSize(1136, 640);
        d->setAnimationInterval(1.0 / 60);
    }
    void TearDown() override { d->reset(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) d->mainLoop(1.0f / 60);
    }
    Director* d = nullptr;
};

}  // namespace

TEST_F(DirectorTest, ReplaceSceneTakesEffectBetweenFrames) {
    TracingScene* a = TracingScene::make("a");
    d->runWithScene(a);
    frames(1);
    EXPECT_EQ(d->getRunningScene(), a);
    TracingScene* b = TracingScene::make("b");
    b->retain();
    d->replaceScene(b);
    EXPECT_EQ(d->getRunningScene(), a);  // not yet: the current frame finishes with the old scene
    frames(1);
    EXPECT_EQ(d->getRunningScene(), b);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a enter", "a active", "a exit", "b enter", "b active"}));
    EXPECT_EQ(b->updates, 1);
    b->release();
}

TEST_F(DirectorTest, FadeTransitionSwapsAtHalfTimeAndBlocksTouches) {
    TracingScene* a = TracingScene::make("a");
    d->runWithScene(a);
    frames(1);
    TracingScene* b = TracingScene::make("b");
    d->replaceScene(TransitionFade::create(0.3f, b));
    frames(1);
    // The incoming scene enters at once; the old one leaves when the fade is over.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a enter", "a active", "b enter"}));
    EXPECT_FALSE(d->getTouchDispatcher()->isDispatchEvents());
    frames(20);  // 0.33 s: the fade has finished and handed over
    EXPECT_EQ(d->getRunningScene(), b);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a enter", "a active", "b enter", "a exit", "b active"}));
    EXPECT_TRUE(d->getTouchDispatcher()->isDispatchEvents());
}

TEST_F(DirectorTest, FixedDeltaTimeIgnoresTheWallClock) {
    d->setFixedDeltaTime(true);
    d->runWithScene(TracingScene::make("a"));
    for (int i = 0; i < 60; ++i) d->mainLoop();
    EXPECT_NEAR(d->getTotalTime(), 1.0, 1e-5);
    EXPECT_FLOAT_EQ(d->getDeltaTime(), 1.0f / 60);
    d->setFixedDeltaTime(false);
}

TEST_F(DirectorTest, RemovedNodeStopsItsActionsAndSchedules) {
    TracingScene* a = TracingScene::make("a");
    d->runWithScene(a);
    frames(1);
    Node* n = Node::create();
    a->addChild(n);
    int calls = 0;
    n->schedule([&](float) { ++calls; }, "tick", 0);
    n->runAction(MoveBy::create(1.0f, Vec2(100, 0)));
    frames(2);
    EXPECT_EQ(calls, 2);
    n->removeFromParent();
    frames(5);
    EXPECT_EQ(calls, 2);
}

TEST(Actions, SequenceRunsCallbacksOnceAndInOrder) {
    Director::getInstance()->reset();
    Node* n = Node::create();
    n->retain();
    n->onEnter();
    std::vector<int> calls;
    n->runAction(Sequence::create({MoveTo::create(0.5f, Vec2(100, 0)), CallFunc::create([&] { calls.push_back(1); }),
                                   DelayTime::create(0.25f), CallFunc::create([&] { calls.push_back(2); })}));
    auto* am = Director::getInstance()->getActionManager();
    for (int i = 0; i < 30; ++i) am->update(1.0f / 60);  // 0.5 s: the move is done, the first callback ran
    EXPECT_NEAR(n->getPositionX(), 100.0f, 0.01f);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    for (int i = 0; i < 60; ++i) am->update(1.0f / 60);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    n->onExit();
    n->release();
}

TEST(Actions, RepeatAndRotateBy) {
    Director::getInstance()->reset();
    Node* n = Node::create();
    n->retain();
    n->onEnter();
    n->runAction(Repeat::create(RotateBy::create(0.1f, 45), 3));
    auto* am = Director::getInstance()->getActionManager();
    for (int i = 0; i < 40; ++i) am->update(1.0f / 60);
    EXPECT_NEAR(n->getRotation(), 135.0f, 0.01f);
    n->onExit();
    n->release();
}

TEST(NodeTransform, AnchorRotationScaleAndIgnoreAnchor) {
    Node* parent = Node::create();
    parent->retain();
    parent->setPosition(Vec2(100, 50));
    Node* child = Node::create();
    child->setContentSize(Size(40, 20));
    child->setAnchorPoint(Vec2(0.5f, 0.5f));
    child->setPosition(Vec2(10, 10));
    child->setRotation(90);  // clockwise
    child->setScale(2);
    parent->addChild(child);
    // The anchor (centre) lands on the position; the local top-right corner goes to the right of it.
    Vec2 centre = child->convertToWorldSpace(Vec2(20, 10));
    EXPECT_NEAR(centre.x, 110, 1e-3);
    EXPECT_NEAR(centre.y, 60, 1e-3);
    Vec2 corner = child->convertToWorldSpace(Vec2(40, 20));
    EXPECT_NEAR(corner.x, 110 + 20, 1e-3);   // +y local (10 * 2) turned clockwise to +x
    EXPECT_NEAR(corner.y, 60 - 40, 1e-3);    // +x local (20 * 2) turned clockwise to -y
    Vec2 back = child->convertToNodeSpace(corner);
    EXPECT_NEAR(back.x, 40, 1e-3);
    EXPECT_NEAR(back.y, 20, 1e-3);
    child->setRotation(0);
    child->setScale(1);
    child->ignoreAnchorPointForPosition(true);
    EXPECT_NEAR(child->convertToWorldSpace(Vec2(0, 0)).x, 110, 1e-3);
    parent->release();
}
