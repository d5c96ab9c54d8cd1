#include <gtest/gtest.h>

#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/UiTestUtil.h"

using namespace kengine;

namespace {

class MenuTest : public uitest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        behind = uitest::CatchAllLayer::create(0);
        scene->addChild(behind);
        // A 100 × 60 item whose centre is at (300, 200) in the scene.
        normal = Sprite::createWithTexture(uitest::solidTexture(100, 60));
        selected = Sprite::createWithTexture(uitest::solidTexture(100, 60, 128));
        item = MenuItemSprite::create(normal, selected, nullptr, [this](Ref* sender) {
            ++clicks;
            EXPECT_EQ(sender, item);
        });
        menu = Menu::create({item});
        menu->setPosition(Vec2(0, 0));
        item->setPosition(Vec2(300, 200));
        scene->addChild(menu);
    }

    uitest::CatchAllLayer* behind = nullptr;
    Sprite* normal = nullptr;
    Sprite* selected = nullptr;
    MenuItemSprite* item = nullptr;
    Menu* menu = nullptr;
    int clicks = 0;
};

}  // namespace

TEST_F(MenuTest, CallbackRunsOnlyWhenReleasedOnTheItem) {
    tap(300, 200);
    EXPECT_EQ(clicks, 1);

    // Slide off and release outside: nothing.
    down(260, 180);
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(selected->isVisible());
    EXPECT_FALSE(normal->isVisible());
    move(500, 500);
    EXPECT_FALSE(item->isSelected());
    EXPECT_TRUE(normal->isVisible());
    up(500, 500);
    EXPECT_EQ(clicks, 1);

    // Slide off and back on: the release counts.
    down(300, 200);
    move(500, 500);
    move(340, 220);
    EXPECT_TRUE(item->isSelected());
    up(340, 220);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(item->isSelected());
}

TEST_F(MenuTest, SwallowsTouchesOnItemsBeforeALayerAtZero) {
    tap(300, 200);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(behind->began, 0);

    tap(100, 100);  // misses the item: passes to the layer
    EXPECT_EQ(behind->began, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(MenuTest, DisabledOrHiddenItemsAndMenusLetTouchesThrough) {
    struct Case {
        const char* what;
        std::function<void()> apply, undo;
    } cases[] = {
        {"disabled item", [&] { item->setEnabled(false); }, [&] { item->setEnabled(true); }},
        {"hidden item", [&] { item->setVisible(false); }, [&] { item->setVisible(true); }},
        {"hidden menu", [&] { menu->setVisible(false); }, [&] { menu->setVisible(true); }},
        {"disabled menu", [&] { menu->setEnabled(false); }, [&] { menu->setEnabled(true); }},
    };
    for (auto& c : cases) {
        behind->began = 0;
        c.apply();
        tap(300, 200);
        EXPECT_EQ(behind->began, 1) << c.what;
        EXPECT_EQ(clicks, 0) << c.what;
        c.undo();
    }
    tap(300, 200);
    EXPECT_EQ(clicks, 1);
}

TEST_F(MenuTest, HitTestFollowsScaleAndParentTransforms) {
    Node* holder = Node::create();
    holder->setPosition(Vec2(500, 0));
    menu->removeFromParentAndCleanup(false);
    holder->addChild(menu);
    scene->addChild(holder);
    item->setScale(2);  // now 200 × 120 around (800, 200) in the scene
    tap(300, 200);
    EXPECT_EQ(clicks, 0);
    tap(895, 255);
    EXPECT_EQ(clicks, 1);
}

TEST_F(MenuTest, CallbackMayRemoveTheMenu) {
    item->setCallback([this](Ref*) {
        ++clicks;
        menu->removeFromParent();
    });
    tap(300, 200);
    EXPECT_EQ(clicks, 1);
    tap(300, 200);  // the menu left with its handler
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(behind->began, 1);
}
