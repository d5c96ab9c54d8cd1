#include <gtest/gtest.h>

#include "engine/layout/LayoutAnimationManager.h"
#include "engine/layout/LayoutTestSupport.h"
#include "engine/scene/Scheduler.h"

using namespace kengine;
using layouttest::LayoutTest;

namespace {

const char* kCoin = R"({
  "sequences": [
    {"name": "TOUCHED", "duration": 0.5},
    {"name": "Pulse", "duration": 1, "next": "Pulse"}
  ],
  "root": {
    "type": "node", "opacity": 200, "cascadeOpacity": true,
    "animations": {"TOUCHED": {
      "opacity": [{"time": 0, "value": 255, "easing": "easeIn", "easingRate": 2}, {"time": 0.5, "value": 0}]
    }},
    "children": [
      {"type": "sprite", "file": "pics/icon.png", "name": "coin", "position": [10, 10], "scale": 1,
       "animations": {
         "TOUCHED": {
           "position": [{"time": 0, "value": [10, 10]}, {"time": 0.5, "value": [10, 60]}],
           "scale": [{"time": 0, "value": 1}, {"time": 0.25, "value": [2, 3]}],
           "color": [{"time": 0, "value": [255, 255, 255]}, {"time": 0.5, "value": [255, 0, 0]}],
           "visible": [{"time": 0, "value": true}, {"time": 0.4, "value": false}],
           "spriteFrame": [{"time": 0, "value": "pics/icon.png"}, {"time": 0.3, "value": "pics/cloud.png"}]
         },
         "Pulse": {
           "rotation": [{"time": 0, "value": 0, "easing": "instant"}, {"time": 1, "value": 90}]
         }
       }}
    ]
  }
})";

Sprite* coinOf(Node* root) { return static_cast<Sprite*>(root->getChildren().at(0)); }

}  // namespace

TEST_F(LayoutTest, NamedSequenceReachesItsKeyframeValues) {
    RefPtr<Node> root = read(kCoin);
    ASSERT_TRUE(root);
    scene->addChild(root.get());
    auto* am = dynamic_cast<LayoutAnimationManager*>(root->getUserObject());
    ASSERT_EQ(am, manager.get());
    Sprite* coin = coinOf(root.get());
    std::vector<std::string> finished;
    am->setAnimationCompletedCallback([&](const std::string& name) { finished.push_back(name); });

    ASSERT_TRUE(am->runAnimationsForSequenceNamed("TOUCHED"));
    EXPECT_EQ(am->getRunningSequenceName(), "TOUCHED");
    EXPECT_EQ(root->getOpacity(), 255) << "time 0 applies at once";

    Scheduler* s = Director::getInstance()->getScheduler();
    s->update(0.25f);
    EXPECT_EQ(coin->getPosition(), Vec2(10, 35));
    EXPECT_EQ(coin->getScaleX(), 2);
    EXPECT_EQ(coin->getScaleY(), 3);
    EXPECT_EQ(root->getOpacity(), 191) << "ease in: 255 - 255 * 0.5^2";
    EXPECT_EQ(coin->getColor(), Color3B(255, 128, 128));
    EXPECT_TRUE(coin->isVisible());
    EXPECT_EQ(coin->getTexture()->getPixelsWide(), 40);

    s->update(0.125f);
    EXPECT_TRUE(coin->isVisible()) << "flags step at their keyframe (0.4 s)";
    EXPECT_EQ(coin->getTexture()->getPixelsWide(), 64) << "pictures too (0.3 s)";
    s->update(0.05f);
    EXPECT_FALSE(coin->isVisible());
    EXPECT_TRUE(finished.empty());

    s->update(0.25f);  // past the end: the last keyframes hold
    EXPECT_EQ(coin->getPosition(), Vec2(10, 60));
    EXPECT_EQ(root->getOpacity(), 0);
    EXPECT_EQ(coin->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(finished, std::vector<std::string>{"TOUCHED"});
    EXPECT_EQ(am->getRunningSequenceName(), "");
    s->update(0.25f);
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(LayoutTest, AnotherSequenceRestoresWhatItDoesNotAnimateAndChains) {
    RefPtr<Node> root = read(kCoin);
    ASSERT_TRUE(root);
    scene->addChild(root.get());
    Sprite* coin = coinOf(root.get());
    manager->runAnimationsForSequenceNamed("TOUCHED");
    manager->advance(0.5f);
    ASSERT_EQ(coin->getPosition(), Vec2(10, 60));

    int completed = 0;
    manager->setAnimationCompletedCallback([&](const std::string& name) {
        EXPECT_EQ(name, "Pulse");
        ++completed;
    });
    manager->runAnimationsForSequenceNamed("Pulse");
    EXPECT_EQ(coin->getPosition(), Vec2(10, 10)) << "back to the file's value";
    EXPECT_EQ(root->getOpacity(), 200);
    EXPECT_TRUE(coin->isVisible());
    EXPECT_EQ(coin->getColor(), Color3B::white());
    EXPECT_EQ(coin->getTexture()->getPixelsWide(), 40);

    manager->advance(0.99f);
    EXPECT_EQ(coin->getRotation(), 0) << "instant holds until the next keyframe";
    manager->advance(0.02f);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(manager->getRunningSequenceName(), "Pulse") << "chained to itself";
    EXPECT_EQ(coin->getRotation(), 0) << "restarted at time 0";
}

TEST_F(LayoutTest, TimelinePlaysOnlyWhileTheRootIsInARunningScene) {
    RefPtr<Node> root = read(kCoin);
    ASSERT_TRUE(root);
    Sprite* coin = coinOf(root.get());
    manager->runAnimationsForSequenceNamed("TOUCHED");
    Scheduler* s = Director::getInstance()->getScheduler();
    s->update(0.25f);
    EXPECT_EQ(coin->getPosition(), Vec2(10, 10)) << "not in a scene yet";
    scene->addChild(root.get());
    s->update(0.25f);
    EXPECT_EQ(coin->getPosition(), Vec2(10, 35));
}

TEST_F(LayoutTest, UnknownSequencesAreRefused) {
    testsupport::LogCapture logs;
    RefPtr<Node> root = read(R"({"sequences": [{"name": "A", "duration": 1}],
      "root": {"type": "node", "animations": {"B": {"scale": [{"time": 0, "value": 2}]}}}})");
    ASSERT_TRUE(root);
    EXPECT_TRUE(logs.contains("ccb/Test.ccbi:2:52: animation for unknown sequence \"B\" skipped"));
    EXPECT_FALSE(manager->runAnimationsForSequenceNamed("B"));
    EXPECT_TRUE(logs.contains("no sequence named \"B\""));
    EXPECT_EQ(manager->getSequenceNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(root->getScale(), 1);
}

TEST_F(LayoutTest, CompletionCallbackIsDroppedWhenItsReceiverDies) {
    RefPtr<Node> root = read(kCoin);
    ASSERT_TRUE(root);
    int calls = 0;
    {
        auto token = std::make_shared<int>(0);
        manager->setAnimationCompletedCallback([&](const std::string&) { ++calls; }, token);
        manager->runAnimationsForSequenceNamed("TOUCHED");
        manager->advance(1);
        EXPECT_EQ(calls, 1);
    }
    manager->runAnimationsForSequenceNamed("TOUCHED");
    manager->advance(1);
    EXPECT_EQ(calls, 1);
}
