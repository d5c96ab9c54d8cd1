/*
 * Checks the autopilot at two levels: the pedal rule alone, as a function of angle, spin and
 * whether the car is in the air, and then the whole pilot driving a car in a test rig. The driving
 * test alternates one pilot update with one rig frame, so the pilot decides anew before each
 * frame.
 */
#include <gtest/gtest.h>

#include "game/bodynode/CarTestSupport.h"
#include "game/levelsvg/Autopilot.h"

using cartest::CarResources;
using cartest::Rig;

namespace {

TEST(AutopilotTest, PedalRuleKeepsTheCarOffItsBack) {
    using V = Autopilot::View;
    auto view = [](float angle, float w, bool inAir) {
        V v;
        v.angle = angle;
        v.angularVelocity = w;
        v.inAir = inAir;
        return v;
    };
    // Spin counts as well as angle: at 0.5 on the ground a spin of 0.2 still accelerates while 1.5
    // releases the pedal. In the air, brake answers a raised or rising nose and accelerate a
    // lowered or falling one.
    const struct {
        const char* what;
        V view;
        OperateState pedal;
    } cases[] = {
        {"level ground", view(0, 0, false), kOperateAccelerate},
        {"an ordinary climb", view(0.5f, 0.2f, false), kOperateAccelerate},
        {"nose rising fast", view(0.5f, 1.5f, false), kOperateNone},
        {"steep climb", view(0.8f, 0, false), kOperateNone},
        {"about to flip backwards", view(0.9f, 1.0f, false), kOperateBrake},
        {"past the point", view(1.3f, 0, false), kOperateBrake},
        {"downhill", view(-0.6f, 0, false), kOperateAccelerate},
        {"level flight", view(0.05f, 0, true), kOperateNone},
        {"nose up in the air", view(0.5f, 0, true), kOperateBrake},
        {"pitching up in the air", view(0.2f, 2.0f, true), kOperateBrake},
        {"nose down in the air", view(-0.6f, 0, true), kOperateAccelerate},
        {"pitching down in the air", view(-0.2f, -2.0f, true), kOperateAccelerate},
    };
    for (const auto& c : cases) EXPECT_EQ(Autopilot::choosePedal(c.view), c.pedal) << c.what;
}

TEST(AutopilotTest, StartsTheRaceAfterSettlingAndDrivesOn) {
    CarResources res;
    Rig rig;
    HeroCar* car = rig.car(b2Vec2(5, 1.2f));
    ASSERT_NE(car, nullptr);
    GameNode* g = rig.game();
    Autopilot* pilot = Autopilot::create(g, false);
    ASSERT_EQ(pilot->getParent(), g);
    // 50 updates of 1/60 s are about 0.83 s, still within the settling time. The next 20 bring it
    // to about 1.17 s, past the first press.
    for (int i = 0; i < 50; ++i) {
        pilot->update(1.0f / 60);
        rig.frames(1);
    }
    EXPECT_EQ(g->getGameState(), kGameStateReady);  // settling
    for (int i = 0; i < 20; ++i) {
        pilot->update(1.0f / 60);
        rig.frames(1);
    }
    EXPECT_EQ(g->getGameState(), kGameStateRacing);  // the first press started the race
    float x0 = car->getBody()->GetPosition().x;
    for (int i = 0; i < 180; ++i) {
        pilot->update(1.0f / 60);
        rig.frames(1);
    }
    // At least 10 m in the 180 frames, or 3 s.
    EXPECT_GT(car->getBody()->GetPosition().x, x0 + 10);
    EXPECT_EQ(g->getOperateState(), kOperateAccelerate);
    EXPECT_FALSE(Autopilot::s_bEnabled);
    // With the flag off, no pilot is attached and the result is null.
    EXPECT_EQ(Autopilot::attachIfEnabled(g), nullptr);
}

}  // namespace
