#include <gtest/gtest.h>

#include "engine/ui/ControlButton.h"
#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/UiTestUtil.h"

using namespace kengine;

namespace {

class ControlButtonTest : public uitest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        behind = uitest::CatchAllLayer::create(0);
        scene->addChild(behind);
        normal = Scale9Sprite::createWithTexture(uitest::solidTexture(80, 40));
        highlighted = Scale9Sprite::createWithTexture(uitest::solidTexture(80, 40, 100));
        disabled = Scale9Sprite::createWithTexture(uitest::solidTexture(80, 40, 50));
        button = ControlButton::create(normal);
        button->setBackgroundSpriteForState(highlighted, ControlState::Highlighted);
        button->setBackgroundSpriteForState(disabled, ControlState::Disabled);
        button->setPosition(Vec2(200, 200));  // centre; covers x 160..240, y 180..220
        button->addHandler(kControlEventTouchUpInside, [this](Ref*, unsigned e) {
            EXPECT_EQ(e, kControlEventTouchUpInside);
            ++clicks;
        });
        button->addHandler(kControlEventTouchUpOutside | kControlEventTouchCancel,
                           [this](Ref*, unsigned) { ++misses; });
        scene->addChild(button);
    }

    Scale9Sprite* shown() const {
        Scale9Sprite* s = nullptr;
        for (Scale9Sprite* b : {normal, highlighted, disabled})
            if (b->isVisible()) {
                EXPECT_EQ(s, nullptr) << "two backgrounds visible";
                s = b;
            }
        return s;
    }

    uitest::CatchAllLayer* behind = nullptr;
    Scale9Sprite *normal = nullptr, *highlighted = nullptr, *disabled = nullptr;
    ControlButton* button = nullptr;
    int clicks = 0, misses = 0;
};

}  // namespace

TEST_F(ControlButtonTest, SizesToItsNormalBackground) {
    EXPECT_EQ(button->getContentSize(), Size(80, 40));
    button->setPreferredSize(Size(200, 50));
    EXPECT_EQ(button->getContentSize(), Size(200, 50));
    EXPECT_EQ(highlighted->getContentSize(), Size(200, 50));
}

TEST_F(ControlButtonTest, StatesFollowTheFingerAndShowTheirBackground) {
    EXPECT_EQ(button->getState(), ControlState::Normal);
    EXPECT_EQ(shown(), normal);
    down(200, 200);
    EXPECT_EQ(button->getState(), ControlState::Highlighted);
    EXPECT_EQ(shown(), highlighted);
    move(400, 400);
    EXPECT_EQ(button->getState(), ControlState::Normal);
    EXPECT_EQ(shown(), normal);
    up(400, 400);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(misses, 1);

    down(170, 185);
    move(400, 400);
    move(235, 215);
    EXPECT_EQ(shown(), highlighted);
    up(235, 215);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shown(), normal);
    EXPECT_EQ(behind->began, 0) << "a touch on the button is swallowed";

    button->setEnabled(false);
    EXPECT_EQ(button->getState(), ControlState::Disabled);
    EXPECT_EQ(shown(), disabled);
    tap(200, 200);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(behind->began, 1) << "a disabled button lets the touch through";
}

TEST_F(ControlButtonTest, MissingStateBackgroundFallsBackToNormal) {
    button->setBackgroundSpriteForState(nullptr, ControlState::Highlighted);
    down(200, 200);
    EXPECT_EQ(shown(), normal);
    up(200, 200);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlButtonTest, PriorityDecidesAgainstOtherHandlers) {
    // At −200 a modal layer at −128 cannot hide the button; at 0 (after the layer) it can.
    auto* modal = uitest::CatchAllLayer::create(-128);
    scene->addChild(modal);
    tap(200, 200);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(modal->began, 1);
    button->setTouchPriority(-200);
    tap(200, 200);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(modal->began, 1);
}
