#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/KeyboardDispatcher.h"
#include "engine/platform/DesktopHost.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"

using namespace kengine;

namespace {
class DesktopHostTest : public ::testing::Test {
protected:
    void TearDown() override { Director::getInstance()->reset(); }
};

struct TouchLog : Layer {
    std::vector<std::string> events;
    bool init() override {
        Layer::init();
        setTouchMode(TouchMode::OneByOne);
        setTouchEnabled(true);
        return true;
    }
    bool ccTouchBegan(Touch* t) override {
        events.push_back("began " + std::to_string(int(t->getLocation().x)) + "," + std::to_string(int(t->getLocation().y)));
        return true;
    }
    void ccTouchMoved(Touch*) override { events.push_back("moved"); }
    void ccTouchEnded(Touch* t) override {
        events.push_back("ended start " + std::to_string(int(t->getStartLocation().x)));
    }
    void ccTouchCancelled(Touch*) override { events.push_back("cancelled"); }
};
}  // namespace

TEST_F(DesktopHostTest, ScriptedTouchesKeysAndBackReachTheGame) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 10;
    o.fixedDt = true;
    std::string err;
    ASSERT_TRUE(parseInputScript("1, down, 100, 200\n2, move, 150, 200\n3, up, 150, 210\n"
                                 "4, down, 10, 10, 3\n5, cancel, 10, 10, 3\n6, key, right, down\n7, back\n",
                                 &o.script, &err))
        << err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Director::getInstance()->setDesignResolutionSize(1136, 640);
    Scene* scene = Scene::create();
    auto* layer = createAutoreleased<TouchLog>();
    scene->addChild(layer);
    Director::getInstance()->runWithScene(scene);
    std::vector<KeyCode> keys;
    Director::getInstance()->getKeyboardDispatcher()->addListener([&](const KeyEvent& e) {
        if (e.pressed) keys.push_back(e.code);
        return false;
    });
    int backs = 0;
    host.onBackKey = [&] { ++backs; };
    Director::getInstance()->applyPendingScene();
    EXPECT_EQ(host.run(), 0);
    EXPECT_EQ(layer->events, (std::vector<std::string>{"began 100,200", "moved", "ended start 100", "began 10,10",
                                                       "cancelled"}));
    EXPECT_EQ(keys, (std::vector<KeyCode>{KeyCode::Right, KeyCode::Escape}));
    EXPECT_EQ(backs, 1);
}

TEST_F(DesktopHostTest, FocusedEditBoxTakesTextAndBackspace) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 2;
    std::string err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Scene* scene = Scene::create();
    EditBox* box = EditBox::create(Size(440, 50), nullptr);
    ASSERT_NE(box, nullptr);
    scene->addChild(box);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    box->beginEditing();
    int backs = 0;
    host.onBackKey = [&] { ++backs; };
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", "Zoë");
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    host.run();
    EXPECT_EQ(box->getText(), "Zoë");
    host.key(KeyCode::Backspace, true);
    host.key(KeyCode::Backspace, false);
    EXPECT_EQ(box->getText(), "Zo");
    EXPECT_EQ(backs, 0) << "Backspace edits the focused box instead of going back";
    box->endEditing();
    host.key(KeyCode::Backspace, true);
    EXPECT_EQ(backs, 1);
}
