#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>

#include "game/rubestuff/JointSprings.h"

namespace {

float omega(float hz) { return 2 * b2_pi * hz; }

struct Rig {
    b2World world{b2Vec2(0, -10)};
    b2Body* ground;
    b2Body* chassis;
    b2Body* wheel;
    Rig() {
        b2BodyDef gd;
        ground = world.CreateBody(&gd);
        b2BodyDef d;
        d.type = b2_dynamicBody;
        chassis = world.CreateBody(&d);
        b2PolygonShape box;
        box.SetAsBox(1.5f, 0.25f);
        chassis->CreateFixture(&box, 2.0f);
        d.position.Set(1, -0.5f);
        wheel = world.CreateBody(&d);
        b2CircleShape c;
        c.m_radius = 0.4f;
        wheel->CreateFixture(&c, 1.0f);
    }
    b2WheelJoint* wheelJoint(b2Body* a) {
        b2WheelJointDef wd;
        wd.Initialize(a, wheel, wheel->GetPosition(), b2Vec2(0, 1));
        return static_cast<b2WheelJoint*>(world.CreateJoint(&wd));
    }
};

TEST(JointSpringsTest, WheelSpringUsesTheEffectiveMassAlongTheAxis) {
    Rig r;
    // On a static body only the wheel moves along the axis: the mass is the wheel's.
    b2WheelJoint* fixed = r.wheelJoint(r.ground);
    EXPECT_NEAR(JointSprings::wheelAxisMass(*fixed), r.wheel->GetMass(), 1e-5);
    JointSprings::applyWheel(fixed, 4, 0.7f);
    EXPECT_NEAR(fixed->GetStiffness(), r.wheel->GetMass() * omega(4) * omega(4), 1e-3);
    EXPECT_NEAR(fixed->GetDamping(), 2 * r.wheel->GetMass() * 0.7f * omega(4), 1e-4);

    // On the chassis the anchor sits 1 m beside its centre, so its rotation adds to the inverse mass:
    // 1/m = 1/mA + 1/mB + (lever arm)^2 / I_A.
    b2WheelJoint* sprung = r.wheelJoint(r.chassis);
    float mA = r.chassis->GetMass(), mB = r.wheel->GetMass(), iA = r.chassis->GetInertia();
    float expected = 1.0f / (1 / mA + 1 / mB + 1.0f * 1.0f / iA);
    EXPECT_NEAR(JointSprings::wheelAxisMass(*sprung), expected, 1e-5);
    // That is softer than the reduced mass Box2D's own helper would use.
    float k = 0, c = 0;
    b2LinearStiffness(k, c, 4, 0.7f, r.chassis, r.wheel);
    JointSprings::applyWheel(sprung, 4, 0.7f);
    EXPECT_LT(sprung->GetStiffness(), k);

    // No frequency: no spring at all.
    JointSprings::applyWheel(sprung, 0, 0.7f);
    EXPECT_EQ(sprung->GetStiffness(), 0);
    EXPECT_EQ(sprung->GetDamping(), 0);
    JointSprings::applyWheel(sprung, NAN, 0.7f);
    EXPECT_EQ(sprung->GetStiffness(), 0);
}

TEST(JointSpringsTest, WeldSpringSoftensTheAngleByTheInertiasAboutTheCentres) {
    Rig r;
    b2WeldJointDef wd;
    wd.Initialize(r.chassis, r.wheel, r.wheel->GetPosition());
    auto* weld = static_cast<b2WeldJoint*>(r.world.CreateJoint(&wd));
    // The wheel's origin is its centre; the box's too, so GetInertia is already about the centre.
    float iA = r.chassis->GetInertia(), iB = r.wheel->GetInertia();
    float i = 1.0f / (1 / iA + 1 / iB);
    EXPECT_NEAR(JointSprings::weldAngularMass(*weld), i, 1e-6);
    JointSprings::applyWeld(weld, 2, 0.5f);
    EXPECT_NEAR(weld->GetStiffness(), i * omega(2) * omega(2), 1e-4);
    EXPECT_NEAR(weld->GetDamping(), 2 * i * 0.5f * omega(2), 1e-5);
    JointSprings::applyWeld(weld, 0, 0.5f);
    EXPECT_EQ(weld->GetStiffness(), 0);  // rigid again
}

TEST(JointSpringsTest, RegistryKeepsTheRatioAndFollowsThePose) {
    Rig r;
    b2WheelJoint* wj = r.wheelJoint(r.chassis);
    JointSprings springs;
    springs.setSpring(wj, 3, 0.6f);
    float hz = 0, zeta = 0;
    ASSERT_TRUE(springs.getSpring(wj, &hz, &zeta));
    EXPECT_FLOAT_EQ(hz, 3);
    EXPECT_FLOAT_EQ(zeta, 0.6f);
    springs.setFrequency(wj, 5);
    ASSERT_TRUE(springs.getSpring(wj, &hz, &zeta));
    EXPECT_FLOAT_EQ(hz, 5);
    EXPECT_FLOAT_EQ(zeta, 0.6f);
    float before = wj->GetStiffness();

    // Move the wheel further along the chassis: its lever arm grows, the effective mass shrinks, and
    // update() follows.
    r.wheel->SetTransform(b2Vec2(1.4f, -0.5f), 0);
    springs.update();
    EXPECT_LT(wj->GetStiffness(), before);
    EXPECT_NEAR(wj->GetStiffness(), JointSprings::wheelAxisMass(*wj) * omega(5) * omega(5), 1e-3);

    // Joints without a spring are not taken.
    b2RevoluteJointDef rd;
    rd.Initialize(r.chassis, r.wheel, r.wheel->GetPosition());
    b2Joint* rev = r.world.CreateJoint(&rd);
    springs.setSpring(rev, 3, 0.5f);
    EXPECT_FALSE(springs.getSpring(rev, nullptr, nullptr));
    springs.forget(wj);
    EXPECT_EQ(springs.size(), 0u);
}

TEST(JointSpringsTest, SettlesACarWithoutJitter) {
    // A chassis on two sprung wheels dropped onto flat ground settles and stops moving.
    b2World world(b2Vec2(0, -12));
    b2BodyDef gd;
    b2Body* ground = world.CreateBody(&gd);
    b2EdgeShape e;
    e.SetTwoSided(b2Vec2(-20, 0), b2Vec2(20, 0));
    ground->CreateFixture(&e, 0);
    b2BodyDef d;
    d.type = b2_dynamicBody;
    d.position.Set(0, 1.2f);
    b2Body* chassis = world.CreateBody(&d);
    b2PolygonShape box;
    box.SetAsBox(1.5f, 0.3f);
    chassis->CreateFixture(&box, 1.0f);
    JointSprings springs;
    for (float x : {-1.1f, 1.1f}) {
        d.position.Set(x, 0.5f);
        b2Body* w = world.CreateBody(&d);
        b2CircleShape c;
        c.m_radius = 0.4f;
        b2FixtureDef fd;
        fd.shape = &c;
        fd.density = 1;
        fd.friction = 0.9f;
        w->CreateFixture(&fd);
        b2WheelJointDef wd;
        wd.Initialize(chassis, w, w->GetPosition(), b2Vec2(0, 1));
        springs.setSpring(world.CreateJoint(&wd), 4, 0.7f);
    }
    for (int i = 0; i < 180; ++i) {
        springs.update();
        world.Step(1.0f / 60, 10, 10);
    }
    float y = chassis->GetPosition().y;
    float maxDy = 0;
    for (int i = 0; i < 60; ++i) {
        springs.update();
        world.Step(1.0f / 60, 10, 10);
        maxDy = std::max(maxDy, std::fabs(chassis->GetPosition().y - y));
    }
    EXPECT_LT(maxDy, 0.002f);
    EXPECT_NEAR(chassis->GetAngle(), 0, 1e-3);
    EXPECT_GT(y, 0.4f);  // still above the wheels' centres: the springs carry it
}

}  // namespace
