#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/NotificationCenter.h"
#include "engine/input/MouseWheel.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "game/scene/ScrollView.h"

using namespace kengine;

namespace {

constexpr float kWinW = 1136, kWinH = 640;

// A screen behind the view: one targeted handler at priority 0 that takes every touch, as map and car
// selection do.
class Behind : public Layer {
public:
    static Behind* create() { return createAutoreleased<Behind>(); }
    bool init() override {
        Layer::init();
        setTouchMode(TouchMode::OneByOne);
        setTouchEnabled(true);
        return true;
    }
    bool ccTouchBegan(Touch*) override {
        events.push_back("began");
        return true;
    }
    void ccTouchEnded(Touch*) override { events.push_back("ended"); }
    void ccTouchCancelled(Touch*) override { events.push_back("cancelled"); }
    std::vector<std::string> events;
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->setDesignResolutionSize(kWinW, kWinH);
        ScrollView::s_timeOfDay = [this] { return clock; };
        Scene* scene = Scene::create();
        behind = Behind::create();
        scene->addChild(behind);
        container = Node::create();
        container->setContentSize(Size(3000, 300));
        view = ScrollView::create(Size(kWinW, 300), container);
        view->setDirection(kScrollViewDirectionHorizontal);
        view->setPosition(Vec2(0, 140));
        behind->addChild(view);
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->applyPendingScene();
    }
    void TearDown() override {
        for (Touch* t : touches) t->release();
        ScrollView::s_timeOfDay = nullptr;
        Director::getInstance()->reset();
    }
    TouchDispatcher* dispatcher() { return Director::getInstance()->getTouchDispatcher(); }
    Touch* down(float x, float y, int id = 1) {
        Touch* t = Touch::create(id, Vec2(x, kWinH - y), kWinH);
        t->retain();
        touches.push_back(t);
        dispatcher()->touchesBegan({t});
        return t;
    }
    void move(Touch* t, float x, float y) {
        clock += 1.0 / 60;
        t->setTouchInfo(Vec2(x, kWinH - y));
        dispatcher()->touchesMoved({t});
    }
    void up(Touch* t) { dispatcher()->touchesEnded({t}); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) view->update(1.0f / 60);
    }

    double clock = 1000;
    std::vector<Touch*> touches;
    Behind* behind = nullptr;
    Node* container = nullptr;
    ScrollView* view = nullptr;
};

}  // namespace

TEST_F(ScrollViewTest, APressStaysATapUntilTheFingerMovesMoreThanTenPoints) {
    struct Case {
        float dx;
        std::vector<std::string> behindSees;
        bool dragged;
    } cases[] = {
        {0, {"began", "ended"}, false},
        {10, {"began", "ended"}, true},  // moved, but not far enough to take the press away
        {11, {"began", "cancelled"}, true},
    };
    for (const Case& c : cases) {
        behind->events.clear();
        view->setContentOffset(Vec2(-500, 0));
        Touch* t = down(600, 300);
        if (c.dx != 0) move(t, 600 - c.dx, 300);
        EXPECT_EQ(view->isDragging(), c.dragged) << c.dx;
        up(t);
        EXPECT_EQ(behind->events, c.behindSees) << "moved " << c.dx;
        EXPECT_FALSE(view->isTouchDown());
    }
}

TEST_F(ScrollViewTest, FlickVelocityIsTwiceTheFingerSpeedAndLosesFourPercentPerFrame) {
    view->setContentOffset(Vec2(-1000, 0));
    Touch* t = down(600, 300);
    move(t, 570, 300);  // 30 points in 1/60 s
    EXPECT_FLOAT_EQ(view->getVelocity().x, -3600.0f);
    EXPECT_FLOAT_EQ(view->getContentOffset().x, -1030.0f);
    up(t);
    EXPECT_FLOAT_EQ(view->getVelocity().x, -3600.0f) << "the velocity survives the release";
    frames(1);
    EXPECT_FLOAT_EQ(view->getVelocity().x, -3456.0f);
    EXPECT_NEAR(view->getContentOffset().x, -1030.0f - 3456.0f / 60, 1e-3);
    frames(1);
    EXPECT_NEAR(view->getVelocity().x, -3600.0f * 0.96f * 0.96f, 1e-2);
    EXPECT_EQ(view->getVelocity().y, 0.0f) << "a horizontal view never moves vertically";
}

TEST_F(ScrollViewTest, DragPastAnEdgeMovesLessAndLessAndNeverBackwards) {
    struct Case {
        float beyond;  // how far past the start edge the content already is
        float expectedStep;
    } cases[] = {
        {0, 10.0f},
        {kWinW * 0.5f, 10.0f * 0.03125f},  // half a window: 10 × 0.5^5 ≈ 0.31
        {kWinW, 0.0f},
        {kWinW * 1.5f, 0.0f},  // beyond one window the drag stops instead of reversing
    };
    for (const Case& c : cases) {
        Touch* t = down(300, 300);
        move(t, 340, 300);  // past the tap slop first
        container->setPosition(Vec2(c.beyond, 0));
        move(t, 350, 300);
        EXPECT_NEAR(view->getContentOffset().x - c.beyond, c.expectedStep, 1e-4) << c.beyond;
        up(t);
        frames(120);  // back on the edge before the next case
    }
    // The far edge resists the same way.
    float lo = view->minContainerOffset().x;
    Touch* t = down(600, 300);
    move(t, 560, 300);
    container->setPosition(Vec2(lo - kWinW * 0.5f, 0));
    move(t, 550, 300);
    EXPECT_NEAR(view->getContentOffset().x - (lo - kWinW * 0.5f), -10.0f * 0.03125f, 1e-4);
    up(t);
}

TEST_F(ScrollViewTest, ReleasedPastAnEdgeItSpringsBackAndSettlesExactlyOnIt) {
    float lo = view->minContainerOffset().x;
    struct Case {
        float start, flick, edge;
    } cases[] = {{0, 40, 0}, {lo, -40, lo}};
    for (const Case& c : cases) {
        view->setContentOffset(Vec2(c.start, 0));
        Touch* t = down(600, 300);
        for (int i = 1; i <= 6; ++i) move(t, 600 + c.flick * float(i), 300);
        up(t);
        frames(1);
        bool wasPast =
            c.flick > 0 ? view->getContentOffset().x > c.edge : view->getContentOffset().x < c.edge;
        EXPECT_TRUE(wasPast) << c.edge;
        for (int i = 0; i < 60; ++i) {
            frames(1);
            float x = view->getContentOffset().x;
            bool overshot = c.flick > 0 ? x < c.edge : x > c.edge;
            ASSERT_FALSE(overshot) << "frame " << i << " at " << x;
        }
        EXPECT_EQ(view->getContentOffset().x, c.edge) << "settles on the edge, not near it";
        EXPECT_EQ(view->getVelocity().x, 0.0f);
        frames(10);
        EXPECT_EQ(view->getContentOffset().x, c.edge) << "and stays there";
    }
}

TEST_F(ScrollViewTest, ContentLeftPastAnEdgeIsPulledBackInAFifthOfASecond) {
    for (float past : {37.3f, 0.7f, 411.9f}) {
        container->setPosition(Vec2(past, 0));
        int frame = 0;
        while (view->getContentOffset().x != 0 && frame < 60) {
            frames(1);
            ++frame;
            ASSERT_GE(view->getContentOffset().x, 0.0f) << past << " overshot at frame " << frame;
        }
        EXPECT_EQ(view->getContentOffset().x, 0.0f) << past;
        EXPECT_LE(frame, 13) << past;  // 0.2 s at 60 frames a second, and the frame that lands
    }
}

TEST_F(ScrollViewTest, ContentOffsetIsClampedToTheContent) {
    float lo = kWinW - 3000;
    EXPECT_FLOAT_EQ(view->minContainerOffset().x, lo);
    struct Case {
        Vec2 asked, got;
    } cases[] = {
        {{-100, 0}, {-100, 0}},
        {{250, 40}, {0, 0}},
        {{-5000, -40}, {lo, 0}},
    };
    for (const Case& c : cases) {
        view->setContentOffset(c.asked);
        EXPECT_EQ(view->getContentOffset(), c.got) << c.asked.x << "," << c.asked.y;
    }
}

TEST_F(ScrollViewTest, TouchesOutsideTheWindowOrOnAHiddenViewAreNotTaken) {
    Touch* above = down(600, 500);  // the window is y 140..440
    EXPECT_EQ(view->getTrackedTouchCount(), 0u);
    up(above);
    view->setVisible(false);
    Touch* hidden = down(600, 300, 2);
    EXPECT_EQ(view->getTrackedTouchCount(), 0u);
    up(hidden);
    view->setVisible(true);
    Touch* inside = down(600, 300, 3);
    EXPECT_EQ(view->getTrackedTouchCount(), 1u);
    up(inside);
    EXPECT_EQ(view->getTrackedTouchCount(), 0u);
}

TEST_F(ScrollViewTest, AFingerLiftedWhileTheViewWasHiddenDoesNotBlockTheNextDrag) {
    view->setContentOffset(Vec2(-500, 0));
    Touch* t = down(600, 300);
    view->setVisible(false);
    up(t);
    view->setVisible(true);
    Touch* next = down(600, 300, 2);
    move(next, 580, 300);
    EXPECT_FLOAT_EQ(view->getContentOffset().x, -520.0f);
    up(next);
}

TEST_F(ScrollViewTest, DrawsItsChildrenClippedToTheWindowInWorldSpace) {
    behind->setScale(0.5f);  // an ancestor's scale shrinks the clip with the content
    Layer* item = LayerColor::create(Color4B(255, 0, 0, 255), 50, 50);
    view->addChild(item);
    EXPECT_EQ(item->getParent(), container);
    std::unique_ptr<Renderer> r = createNullRenderer();
    r->setRecording(true);
    r->beginFrame(int(kWinW), int(kWinH), Rect(0, 0, kWinW, kWinH), Size(kWinW, kWinH), Color4F(0, 0, 0, 1));
    Director::getInstance()->getRunningScene()->visit(*r, AffineTransform::identity());
    r->endFrame();
    ASSERT_FALSE(r->getRecords().empty());
    const DrawRecord& rec = r->getRecords().back();
    ASSERT_TRUE(rec.scissored);
    Rect expected = view->getViewRect();
    EXPECT_NEAR(rec.scissor.origin.x, expected.origin.x, 1e-3);
    EXPECT_NEAR(rec.scissor.origin.y, expected.origin.y, 1e-3);
    EXPECT_NEAR(rec.scissor.size.width, kWinW * 0.5f, 1e-3);
    EXPECT_NEAR(rec.scissor.size.height, 300 * 0.5f, 1e-3);
    EXPECT_EQ(r->currentScissor(), nullptr) << "the clip ends with the view";
}

TEST_F(ScrollViewTest, TheWheelScrollsOnlyTheViewUnderThePointer) {
    view->setContentOffset(Vec2(-600, 0));
    auto wheel = [](float x, float y, float notches) {
        NotificationCenter::getInstance().postNotification(
            kMouseWheelNotification, MouseWheelEvent::create(Vec2(x, y), Vec2(0, notches)));
    };
    wheel(500, 300, -1);  // towards the user: further along the row
    EXPECT_FLOAT_EQ(view->getContentOffset().x, -600 - ScrollView::kWheelStep);
    wheel(500, 300, 20);
    EXPECT_FLOAT_EQ(view->getContentOffset().x, 0.0f) << "clamped at the start";
    wheel(500, 600, -1);  // above the window
    EXPECT_FLOAT_EQ(view->getContentOffset().x, 0.0f);
}
