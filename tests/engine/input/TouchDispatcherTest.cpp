#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

using namespace kengine;

namespace {

std::vector<std::string> g_log;

struct Handler : TouchDelegate {
    std::string name;
    bool claim = true;
    explicit Handler(std::string n, bool c = true) : name(std::move(n)), claim(c) {}
    bool ccTouchBegan(Touch*) override {
        g_log.push_back(name + ":began");
        return claim;
    }
    void ccTouchMoved(Touch*) override { g_log.push_back(name + ":moved"); }
    void ccTouchEnded(Touch*) override { g_log.push_back(name + ":ended"); }
    void ccTouchCancelled(Touch*) override { g_log.push_back(name + ":cancelled"); }
    void ccTouchesBegan(const std::vector<Touch*>&) override { g_log.push_back(name + ":std-began"); }
    void ccTouchesEnded(const std::vector<Touch*>&) override { g_log.push_back(name + ":std-ended"); }
    void ccTouchesCancelled(const std::vector<Touch*>&) override { g_log.push_back(name + ":std-cancelled"); }
};

class TouchDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        Director::getInstance()->setDesignResolutionSize(1136, 640);
        touch = Touch::create(1, Vec2(100, 100), 640);
        touch->retain();
    }
    void TearDown() override {
        touch->release();
        Director::getInstance()->reset();
    }
    void tap() {
        d.touchesBegan({touch});
        d.touchesEnded({touch});
    }
    TouchDispatcher d;
    Touch* touch = nullptr;
};

}  // namespace

TEST_F(TouchDispatcherTest, LowerPriorityFirstAndSwallowStopsTheRest) {
    Handler a("a"), b("b"), c("c");
    d.addTargetedDelegate(&b, 0, true);
    d.addTargetedDelegate(&a, -128, true);
    d.addTargetedDelegate(&c, 10, false);
    tap();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:began", "a:ended"}));
}

TEST_F(TouchDispatcherTest, NonClaimingAndNonSwallowingHandlersLetTheTouchOn) {
    Handler a("a", false), b("b"), c("c"), s("s");
    d.addTargetedDelegate(&a, -10, true);  // does not claim
    d.addTargetedDelegate(&b, 0, false);   // claims but does not swallow
    d.addTargetedDelegate(&c, 5, true);
    d.addStandardDelegate(&s, 0);
    tap();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:began", "b:began", "c:began", "b:ended", "c:ended"}));
}

TEST_F(TouchDispatcherTest, EqualPriorityNewestFirst) {
    Handler first("first"), second("second");
    d.addTargetedDelegate(&first, 0, true);
    d.addTargetedDelegate(&second, 0, true);
    tap();
    EXPECT_EQ(g_log.front(), "second:began");
}

TEST_F(TouchDispatcherTest, StandardHandlersGetOnlyUnswallowedTouches) {
    Handler t("t", false), s("s");
    d.addTargetedDelegate(&t, 0, true);
    d.addStandardDelegate(&s, 0);
    tap();
    EXPECT_EQ(g_log, (std::vector<std::string>{"t:began", "s:std-began", "s:std-ended"}));
}

TEST_F(TouchDispatcherTest, CancelForOthersLeavesTheOwnerAlone) {
    Handler button("button"), s("std");
    struct Stealer : Handler {
        TouchDispatcher* disp = nullptr;
        Stealer() : Handler("scroll") {}
        void ccTouchMoved(Touch* t) override {
            Handler::ccTouchMoved(t);
            disp->cancelTouchForOthers(t, this);
        }
    } scroll;
    scroll.disp = &d;
    d.addTargetedDelegate(&button, -128, false);
    d.addTargetedDelegate(&scroll, 0, false);
    d.addStandardDelegate(&s, 0);
    d.touchesBegan({touch});
    d.touchesMoved({touch});
    d.touchesEnded({touch});
    EXPECT_EQ(g_log, (std::vector<std::string>{"button:began", "scroll:began", "std:std-began", "button:moved",
                                               "scroll:moved", "button:cancelled", "std:std-cancelled",
                                               "scroll:ended"}));
}

TEST_F(TouchDispatcherTest, RemovalDuringDeliveryTakesEffectAtOnce) {
    Handler b("b");
    struct Remover : Handler {
        TouchDispatcher* disp;
        TouchDelegate* victim;
        Remover(TouchDispatcher* d, TouchDelegate* v) : Handler("r", false), disp(d), victim(v) {}
        bool ccTouchBegan(Touch* t) override {
            disp->removeDelegate(victim);
            return Handler::ccTouchBegan(t);
        }
    } r(&d, &b);
    d.addTargetedDelegate(&b, 10, true);
    d.addTargetedDelegate(&r, 0, true);
    tap();
    EXPECT_EQ(g_log, (std::vector<std::string>{"r:began"}));
    EXPECT_FALSE(d.isRegistered(&b));
}

namespace {
// A modal pop-up at -128 that swallows everything, with its own button at the same priority.
struct ButtonLayer : Layer {
    std::string name;
    bool init() override {
        Layer::init();
        setTouchMode(TouchMode::OneByOne);
        setTouchEnabled(true);
        return true;
    }
    bool ccTouchBegan(Touch*) override {
        g_log.push_back(name);
        return true;
    }
};
}  // namespace

TEST_F(TouchDispatcherTest, ModalLayerStillLetsItsOwnButtonWork) {
    TouchDispatcher& real = *Director::getInstance()->getTouchDispatcher();
    Scene* scene = Scene::create();
    auto* screen = createAutoreleased<ButtonLayer>();
    screen->name = "screen";
    scene->addChild(screen);
    auto* popup = createAutoreleased<ButtonLayer>();
    popup->name = "popup";
    popup->setTouchPriority(-128);
    auto* button = createAutoreleased<ButtonLayer>();
    button->name = "button";
    button->setTouchPriority(-128);
    popup->addChild(button);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    scene->addChild(popup);  // enters now: the pop-up registers before its child

    real.touchesBegan({touch});
    real.touchesEnded({touch});
    EXPECT_EQ(g_log, (std::vector<std::string>{"button"}));

    popup->removeFromParent();  // closing the pop-up unregisters both
    g_log.clear();
    real.touchesBegan({touch});
    real.touchesEnded({touch});
    EXPECT_EQ(g_log, (std::vector<std::string>{"screen"}));
}

TEST_F(TouchDispatcherTest, DestroyedDelegateIsNeverCalled) {
    TouchDispatcher& real = *Director::getInstance()->getTouchDispatcher();
    {
        Handler gone("gone");
        real.addTargetedDelegate(&gone, 0, true);
    }
    real.touchesBegan({touch});
    real.touchesEnded({touch});
    EXPECT_TRUE(g_log.empty());
}
