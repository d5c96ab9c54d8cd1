// The race scene's pedal zones, drag joint, keys and camera.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/KeyboardDispatcher.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/ui/LabelTTF.h"
#include "game/debug/PhysicsDebugNode.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/RaceTestSupport.h"

using namespace racetest;
using kengine::Director;
using kengine::KeyCode;
using kengine::KeyEvent;
using kengine::Size;
using kengine::Vec2;

namespace {

// Visible width 1136: brake below 397.6, accelerator above 738.4.
const float kBrakeX = 100, kMiddleX = 568, kAccelX = 1000;

}  // namespace

using GameNodeInputTest = RaceTest;

TEST_F(GameNodeInputTest, PedalZones) {
    struct Case {
        float x;
        OperateState pedal;
    } cases[] = {{0, kOperateBrake},        {397.5f, kOperateBrake}, {397.7f, kOperateNone},
                 {568, kOperateNone},       {738.3f, kOperateNone},  {738.5f, kOperateAccelerate},
                 {1136, kOperateAccelerate}};
    for (const Case& c : cases) EXPECT_EQ(RaceInput::pedalForX(c.x, 1136), c.pedal) << c.x;
}

TEST_F(GameNodeInputTest, TwoFingerPedalSequences) {
    enum Kind { Down, Up, Cancel };
    struct Step {
        Kind kind;
        int id;
        float x;       // where the finger is now
        float startX;  // where it went down (for Up and Cancel)
        OperateState after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<OperateState> animations;
    } cases[] = {
        {"accelerate, brake with a second finger, lift the brake",
         {{Down, 0, kAccelX, kAccelX, kOperateAccelerate},
          {Down, 1, kBrakeX, kBrakeX, kOperateBrake},
          {Up, 1, kBrakeX, kBrakeX, kOperateAccelerate}},
         {kOperateAccelerate, kOperateBrake, kOperateAccelerate}},
        {"the middle zone changes nothing",
         {{Down, 0, kMiddleX, kMiddleX, kOperateNone}, {Up, 0, kMiddleX, kMiddleX, kOperateNone}},
         {}},
        {"the start position decides which pedal is released",
         {{Down, 0, kAccelX, kAccelX, kOperateAccelerate}, {Up, 0, kBrakeX, kAccelX, kOperateNone}},
         {kOperateAccelerate, kOperateNone}},
        {"a second finger on a held pedal only sets it in effect",
         {{Down, 0, kAccelX, kAccelX, kOperateAccelerate},
          {Down, 1, kBrakeX, kBrakeX, kOperateBrake},
          {Down, 2, kAccelX, kAccelX, kOperateAccelerate},
          {Up, 0, kAccelX, kAccelX, kOperateBrake}},
         {kOperateAccelerate, kOperateBrake, kOperateBrake}},
        {"a cancelled touch ends like an ended one",
         {{Down, 0, kAccelX, kAccelX, kOperateAccelerate}, {Cancel, 0, kAccelX, kAccelX, kOperateNone}},
         {kOperateAccelerate, kOperateNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCar* car = nullptr;
        GameNode* g = startRaceWithCar(&car, false);
        std::map<int, kengine::RefPtr<kengine::Touch>> fingers;
        for (const Step& s : c.steps) {
            if (s.kind == Down) {
                fingers[s.id] = touchAt(s.x, 300, s.id);
                EXPECT_TRUE(g->ccTouchBegan(fingers[s.id].get()));
            } else {
                kengine::Touch* t = fingers[s.id].get();
                float h = Director::getInstance()->getVisibleSize().height;
                t->setTouchInfo(Vec2(s.x, h - 300));
                if (s.kind == Up)
                    g->ccTouchEnded(t);
                else
                    g->ccTouchCancelled(t);
            }
            EXPECT_EQ(g->getOperateState(), s.after);
        }
        EXPECT_EQ(car->animations, c.animations);
    }
}

TEST_F(GameNodeInputTest, TheFirstTouchStartsTheRaceAndPressesItsPedal) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    EXPECT_EQ(g->getGameState(), kGameStateReady);
    // Through the dispatcher: the scene claims the touch at priority 0.
    auto t = touchAt(kAccelX, 300);
    Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(g->getOperateState(), kOperateAccelerate);
    EXPECT_EQ(g->getHeldPedals(), std::vector<OperateState>{kOperateAccelerate});
    Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    EXPECT_EQ(g->getOperateState(), kOperateNone);
    EXPECT_TRUE(g->getHeldPedals().empty());
}

TEST_F(GameNodeInputTest, WithoutACarTouchesOnlyStartTheRace) {
    m_makeCar = false;
    GameNode* g = startRace();
    auto t = touchAt(kAccelX, 300);
    EXPECT_TRUE(g->ccTouchBegan(t.get()));
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(g->getOperateState(), kOperateNone);
    g->getInput().press(kOperateBrake);
    g->ccTouchEnded(t.get());
    EXPECT_TRUE(g->getHeldPedals().empty());
}

TEST_F(GameNodeInputTest, WatchModeTapsStartThenSkip) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    g->setPvpMode(kPvpModeWatch, true);
    g->getHintLabel()->setVisible(true);
    auto first = touchAt(kAccelX, 300);
    g->ccTouchBegan(first.get());
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(g->getHintLabel()->getString(), "Tap to skip");
    auto second = touchAt(kBrakeX, 300, 1);
    g->ccTouchBegan(second.get());
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_FALSE(g->isWatchMode());
    EXPECT_EQ(g->getPvpMode(), kPvpModeAgainst);
    EXPECT_FALSE(g->getHintLabel()->isVisible());
}

TEST_F(GameNodeInputTest, TouchableBodiesAreDraggedWithASpring) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    car->setPosition(Vec2(100, 300));  // the camera keeps the layer at its origin
    g->updateCamera(0);
    ASSERT_EQ(g->getGameLayer()->getPosition(), Vec2(0, 0));

    auto makeBox = [&](float x, float y, b2BodyType type) {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, y);
        b2Body* b = g->getWorld()->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b->CreateFixture(&box, 2.0f);
        return b;
    };
    b2Body* plain = makeBox(5, 12, b2_dynamicBody);
    ProbeNode::make(plain, g);  // not touchable
    b2Body* piece = makeBox(8, 12, b2_dynamicBody);
    ProbeNode* pieceNode = ProbeNode::make(piece, g);
    pieceNode->setTouchable(true);
    b2Body* wall = makeBox(11, 12, b2_staticBody);
    ProbeNode::make(wall, g)->setTouchable(true);

    for (float x : {5.0f, 11.0f}) {
        auto t = touchAt(x * 48, 12 * 48);
        g->ccTouchBegan(t.get());
        EXPECT_EQ(g->getMouseJoint(), nullptr) << x;
        g->ccTouchEnded(t.get());
    }
    auto t = touchAt(8 * 48, 12 * 48);
    g->ccTouchBegan(t.get());
    ASSERT_NE(g->getMouseJoint(), nullptr);
    b2MouseJoint* j = g->getMouseJoint();
    float m = piece->GetMass(), w = 2 * b2_pi * 5;
    EXPECT_NEAR(j->GetStiffness(), m * w * w, 1e-3f);
    EXPECT_NEAR(j->GetDamping(), 2 * m * 0.7f * w, 1e-3f);
    EXPECT_NEAR(j->GetMaxForce(), 500 * m, 1e-3f);
    EXPECT_EQ(j->GetBodyB(), piece);
    EXPECT_FALSE(j->GetCollideConnected());
    float h = Director::getInstance()->getVisibleSize().height;
    t->setTouchInfo(Vec2(9 * 48, h - 13 * 48));
    g->ccTouchMoved(t.get());
    EXPECT_NEAR(j->GetTarget().x, 9, 1e-4f);
    EXPECT_NEAR(j->GetTarget().y, 13, 1e-4f);
    g->ccTouchEnded(t.get());
    EXPECT_EQ(g->getMouseJoint(), nullptr);
    EXPECT_EQ(g->getWorld()->GetJointCount(), 0);

    // A dragged piece that is removed takes its joint along; the scene forgets it.
    auto again = touchAt(8 * 48, 12 * 48, 1);
    g->ccTouchBegan(again.get());
    ASSERT_NE(g->getMouseJoint(), nullptr);
    g->removeB2Body(piece);
    g->removeB2Bodies();
    EXPECT_EQ(g->getMouseJoint(), nullptr);
    g->ccTouchMoved(again.get());
    g->ccTouchEnded(again.get());
}

TEST_F(GameNodeInputTest, DesktopKeysReachThePedalsPauseAndTheOverlay) {
    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    kengine::KeyboardDispatcher* keys = Director::getInstance()->getKeyboardDispatcher();
    auto key = [&](KeyCode c, bool down) {
        KeyEvent e;
        e.code = c;
        e.pressed = down;
        return keys->dispatch(e);
    };
    struct Case {
        KeyCode code;
        OperateState pedal;
    } cases[] = {{KeyCode::Right, kOperateAccelerate}, {KeyCode::Up, kOperateAccelerate},
                 {KeyCode::D, kOperateAccelerate},     {KeyCode::PadTriggerRight, kOperateAccelerate},
                 {KeyCode::Left, kOperateBrake},       {KeyCode::Down, kOperateBrake},
                 {KeyCode::A, kOperateBrake},          {KeyCode::PadTriggerLeft, kOperateBrake}};
    for (const Case& c : cases) {
        EXPECT_TRUE(key(c.code, true));
        EXPECT_EQ(g->getOperateState(), c.pedal);
        EXPECT_TRUE(key(c.code, false));
        EXPECT_EQ(g->getOperateState(), kOperateNone);
    }
    EXPECT_EQ(g->getGameState(), kGameStateRacing);  // the first pedal started the race
    // Accelerator held, brake pressed and let go: the accelerator is in effect again.
    key(KeyCode::Right, true);
    key(KeyCode::Left, true);
    key(KeyCode::Left, false);
    EXPECT_EQ(g->getOperateState(), kOperateAccelerate);
    key(KeyCode::Right, false);

    key(KeyCode::P, true);
    EXPECT_EQ(g->getGameState(), kGameStatePaused);
    key(KeyCode::P, false);
    key(KeyCode::P, true);
    EXPECT_EQ(g->getGameState(), kGameStateRacing);

    EXPECT_FALSE(g->getDebugDrawNode()->isEnabled());
    key(KeyCode::F3, true);
    EXPECT_TRUE(g->getDebugDrawNode()->isEnabled());
    key(KeyCode::F3, false);
    key(KeyCode::F3, true);
    EXPECT_FALSE(g->getDebugDrawNode()->isEnabled());
    EXPECT_FALSE(key(KeyCode::Space, true));
}

TEST_F(GameNodeInputTest, CameraPositionFollowsAndClamps) {
    Size vs(1136, 640);
    struct Case {
        Vec2 follow;
        float scale;
        Vec2 want;
    } cases[] = {
        {{100, 50}, 1.0f, {0, 0}},  // left of and below the clamp: the layer's origin
        {{1000.7f, 900.2f}, 1.0f, {284 - 1000, 320 - 900}},
        {{1000, 900}, 0.5f, {(284 - 1000) * 0.5f, (320 - 900) * 0.5f}},
        {{-50, 400}, 1.0f, {0, -80}},
    };
    for (const Case& c : cases) {
        Vec2 p = RaceCamera::cameraLayerPosition(c.follow, vs, Vec2(), c.scale);
        EXPECT_FLOAT_EQ(p.x, c.want.x) << c.follow.x;
        EXPECT_FLOAT_EQ(p.y, c.want.y) << c.follow.x;
    }
    EXPECT_EQ(RaceCamera::cameraLayerPosition({1000, 900}, vs, Vec2(10, 20), 1.0f),
              Vec2(284 - 1000 + 10, 320 - 900 + 20));
}

TEST_F(GameNodeInputTest, ZoomMovesTowardsTheCarsWishAtMostPointFifteenPerSecond) {
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(1.0f, 0.4f, 1.0f), 0.85f);
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(0.4f, 1.0f, 1.0f), 0.55f);
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(1.0f, 0.95f, 1.0f), 0.95f);  // closer than one step: there
    EXPECT_FLOAT_EQ(RaceCamera::stepCameraScale(0.7f, 0.7f, 0.1f), 0.7f);

    FakeCar* car = nullptr;
    GameNode* g = startRaceWithCar(&car, false);
    car->setPosition(Vec2(2000, 800));
    car->sceneScale = 0.35f;
    float s = 1.0f;
    for (int i = 0; i < 60; ++i) g->update(1.0f / 60);
    for (int i = 0; i < 60; ++i) s = RaceCamera::stepCameraScale(s, 0.35f, 1.0f / 60);
    EXPECT_FLOAT_EQ(g->getCameraScale(), s);
    EXPECT_NEAR(g->getCameraScale(), 0.85f, 1e-4f);
    EXPECT_FLOAT_EQ(g->getGameLayer()->getScale(), g->getCameraScale());
    Vec2 want =
        RaceCamera::cameraLayerPosition(Vec2(2000, 800), Size(1136, 640), Vec2(), g->getCameraScale());
    EXPECT_EQ(g->getGameLayer()->getPosition(), want);
    // Paused: the camera stands.
    g->setGameState(kGameStatePaused);
    car->setPosition(Vec2(3000, 800));
    g->update(1.0f / 60);
    EXPECT_EQ(g->getGameLayer()->getPosition(), want);
}
