// The race's controls as state: held pedals, the keys' pedals and the drag joint, without a scene.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/base/Ref.h"
#include "game/bodynode/BodyNode.h"
#include "game/levelsvg/RaceInput.h"

using kengine::KeyCode;

TEST(RaceInputTest, TheLastPedalStillHeldIsTheOneInEffect) {
    RaceInput in;
    EXPECT_FALSE(in.press(kOperateNone));
    EXPECT_EQ(in.getOperateState(), kOperateNone);
    // True means the pedal was not held before. kOperateNone and a pedal already held both return
    // false, though the latter still changes the state.
    EXPECT_TRUE(in.press(kOperateAccelerate));
    EXPECT_TRUE(in.press(kOperateBrake));
    EXPECT_EQ(in.getOperateState(), kOperateBrake);
    // Pressed again: in effect again, held once.
    EXPECT_FALSE(in.press(kOperateAccelerate));
    EXPECT_EQ(in.getOperateState(), kOperateAccelerate);
    // The list keeps the order of first presses, so its last entry need not be the pedal in
    // effect: here that is the accelerator, at the front.
    EXPECT_EQ(in.getHeldPedals(), (std::vector<OperateState>{kOperateAccelerate, kOperateBrake}));
    // The brake was held last: letting the accelerator go leaves it in effect.
    EXPECT_EQ(in.release(kOperateAccelerate), kOperateBrake);
    EXPECT_EQ(in.release(kOperateAccelerate), kOperateBrake);  // not held: nothing changes
    EXPECT_EQ(in.release(kOperateBrake), kOperateNone);
    EXPECT_TRUE(in.getHeldPedals().empty());

    // Two pedals are held, so releaseAll has to empty the whole list; releasing only the one in
    // effect would fall back to the brake.
    in.press(kOperateBrake);
    in.press(kOperateAccelerate);
    in.releaseAll();
    EXPECT_EQ(in.getOperateState(), kOperateNone);
    EXPECT_TRUE(in.getHeldPedals().empty());
}

TEST(RaceInputTest, KeysAndScreenZonesStandForPedals) {
    const struct {
        KeyCode key;
        OperateState pedal;
    } keys[] = {
        {KeyCode::Right, kOperateAccelerate}, {KeyCode::Up, kOperateAccelerate},
        {KeyCode::D, kOperateAccelerate},     {KeyCode::PadTriggerRight, kOperateAccelerate},
        {KeyCode::Left, kOperateBrake},       {KeyCode::Down, kOperateBrake},
        {KeyCode::A, kOperateBrake},          {KeyCode::PadTriggerLeft, kOperateBrake},
        {KeyCode::P, kOperateNone},           {KeyCode::F5, kOperateNone},
    };
    for (const auto& k : keys) EXPECT_EQ(RaceInput::pedalForKey(k.key), k.pedal) << int(k.key);

    // Zone borders at 0.35 w and 0.65 w belong to the middle.
    EXPECT_EQ(RaceInput::pedalForX(34.9f, 100), kOperateBrake);
    EXPECT_EQ(RaceInput::pedalForX(35.0f, 100), kOperateNone);
    EXPECT_EQ(RaceInput::pedalForX(65.0f, 100), kOperateNone);
    EXPECT_EQ(RaceInput::pedalForX(65.1f, 100), kOperateAccelerate);
}

TEST(RaceInputTest, HeldKeysPressBrakeFirst) {
    kengine::KeyboardDispatcher keys;
    EXPECT_TRUE(RaceInput::heldPedalKeys(keys).empty());
    keys.dispatch(kengine::KeyEvent{KeyCode::D, true, false});
    EXPECT_EQ(RaceInput::heldPedalKeys(keys), std::vector<OperateState>{kOperateAccelerate});
    // The brake key goes down second yet is listed first, so the order is fixed and not that of
    // the key events. Pressing the pedals in this order leaves the accelerator in effect, since
    // the last press wins.
    keys.dispatch(kengine::KeyEvent{KeyCode::Down, true, false});
    EXPECT_EQ(RaceInput::heldPedalKeys(keys), (std::vector<OperateState>{kOperateBrake, kOperateAccelerate}));
}

TEST(RaceInputTest, DragsOnlyATouchableBodyAndForgetsAJointTheWorldDestroyed) {
    // Declared before the input and the node, so it is destroyed after both and outlives what they
    // hold of it.
    b2World world(b2Vec2(0, -12));
    RaceInput in;
    EXPECT_FALSE(in.beginDrag(b2Vec2(0, 0)));  // no world yet
    // Attaching also provides the ground body, which a mouse joint needs as its fixed body A.
    in.attachWorld(&world);
    ASSERT_NE(in.getGroundBody(), nullptr);

    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(2, 2);
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    // Half extents: the box covers 1.5 to 2.5 on both axes, so a drag at (2, 2) hits it and one at
    // (5, 5) misses.
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 1.0f);
    kengine::RefPtr<BodyNode> node(BodyNode::create());
    node->initWithBody(body, nullptr);

    EXPECT_FALSE(in.beginDrag(b2Vec2(2, 2)));  // not touchable
    node->setTouchable(true);
    EXPECT_FALSE(in.beginDrag(b2Vec2(5, 5)));  // nothing there
    ASSERT_TRUE(in.beginDrag(b2Vec2(2, 2)));
    b2MouseJoint* joint = in.getMouseJoint();
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetBodyA(), in.getGroundBody());
    EXPECT_EQ(joint->GetBodyB(), body);
    EXPECT_FALSE(in.beginDrag(b2Vec2(2, 2)));  // one drag at a time
    in.moveDrag(b2Vec2(3, 4));
    EXPECT_EQ(joint->GetTarget(), b2Vec2(3, 4));
    EXPECT_TRUE(in.endDrag());
    EXPECT_EQ(world.GetJointCount(), 0);
    EXPECT_FALSE(in.endDrag());

    // The dragged body goes: the world destroys the joint with it and says so.
    struct Forward : b2DestructionListener {
        RaceInput* input = nullptr;
        // Box2D calls this for joints it destroys along with a body, not for an explicit
        // DestroyJoint. Without the forwarding, the input would keep a pointer to a freed joint.
        void SayGoodbye(b2Joint* j) override { input->jointDestroyed(j); }
        void SayGoodbye(b2Fixture*) override {}
    } forward;
    forward.input = &in;
    world.SetDestructionListener(&forward);
    ASSERT_TRUE(in.beginDrag(b2Vec2(2, 2)));
    // The node outlives the body, so it lets go of it first and is not left pointing at freed
    // memory.
    node->setBody(nullptr);
    world.DestroyBody(body);
    EXPECT_EQ(in.getMouseJoint(), nullptr);
    EXPECT_FALSE(in.endDrag());
    // The listener is a local that dies before the world, so the world must not keep its address.
    world.SetDestructionListener(nullptr);
}
