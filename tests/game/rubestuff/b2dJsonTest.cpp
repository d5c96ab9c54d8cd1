#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/rubestuff/b2dJson.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

Json::Value parseOrDie(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(b2dJson::parse(text.data(), text.data() + text.size(), &v)) << text;
    return v;
}

struct Loaded {
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, -10));
    b2dJson json;
    bool ok = false;
    explicit Loaded(const std::string& text) { ok = json.readIntoWorld(parseOrDie(text), world.get()); }
};

TEST(b2dJsonTest, FloatsAreNumbersOrEightHexDigitsOfTheBitPattern) {
    const struct {
        Json::Value value;
        float expected;
        bool bad;
    } cases[] = {
        {Json::Value(0.25), 0.25f, false},
        {Json::Value(1), 1.0f, false},
        {Json::Value("3E99999A"), 0.3f, false},
        {Json::Value("3e99999a"), 0.3f, false},  // lower case is accepted too
        {Json::Value("C1200000"), -10.0f, false},
        {Json::Value("3FC90FDB"), 1.5707964f, false},
        {Json::Value(), 7.0f, false},  // missing: the default, no report
        {Json::Value("3E99999"), 7.0f, true},
        {Json::Value("3E99999AB"), 7.0f, true},
        {Json::Value("0x3E9999"), 7.0f, true},
        {Json::Value("7F800000"), 7.0f, true},  // infinity is not a usable value
        {Json::Value(true), 7.0f, true},
        {Json::Value(Json::arrayValue), 7.0f, true},
    };
    for (const auto& c : cases) {
        bool bad = false;
        EXPECT_FLOAT_EQ(b2dJson::readFloat(c.value, 7.0f, &bad), c.expected) << c.value.toStyledString();
        EXPECT_EQ(bad, c.bad) << c.value.toStyledString();
    }
}

TEST(b2dJsonTest, VectorsAreObjectsOrTheNumberZero) {
    bool bad = false;
    b2Vec2 v = b2dJson::readVec(parseOrDie(R"({"x": "40200000", "y": -1})"), b2Vec2(9, 9), &bad);
    EXPECT_FLOAT_EQ(v.x, 2.5f);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
    EXPECT_FALSE(bad);
    v = b2dJson::readVec(Json::Value(0), b2Vec2(9, 9), &bad);
    EXPECT_EQ(v, b2Vec2(0, 0));
    v = b2dJson::readVec(parseOrDie(R"({"y": 3})"), b2Vec2(9, 9), &bad);
    EXPECT_EQ(v, b2Vec2(0, 3));
    EXPECT_FALSE(bad);
    v = b2dJson::readVec(Json::Value("1,2"), b2Vec2(9, 9), &bad);
    EXPECT_EQ(v, b2Vec2(9, 9));
    EXPECT_TRUE(bad);

    std::vector<b2Vec2> pts;
    EXPECT_TRUE(b2dJson::readVertices(parseOrDie(R"({"x": [0, 1, "3F000000"], "y": [0, 0, 1]})"), &pts));
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[2], b2Vec2(0.5f, 1));
    EXPECT_FALSE(b2dJson::readVertices(parseOrDie(R"({"x": [0, 1], "y": [0]})"), &pts));
    EXPECT_TRUE(pts.empty());
    EXPECT_FALSE(b2dJson::readVertices(parseOrDie(R"({"x": [0, "a"], "y": [0, 1]})"), &pts));
}

TEST(b2dJsonTest, PolygonCheckRejectsWhatBox2DWouldAbortOn) {
    using P = std::vector<b2Vec2>;
    EXPECT_TRUE(b2dJson::isValidPolygon(P{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_TRUE(
        b2dJson::isValidPolygon(P{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}}));  // inner point dropped
    EXPECT_FALSE(b2dJson::isValidPolygon(P{{0, 0}, {1, 0}}));
    EXPECT_FALSE(b2dJson::isValidPolygon(P{{0, 0}, {1, 0}, {2, 0}}));             // collinear
    EXPECT_FALSE(b2dJson::isValidPolygon(P{{0, 0}, {0.001f, 0}, {0, 0.0005f}}));  // welded away
    EXPECT_FALSE(b2dJson::isValidPolygon(P(9, b2Vec2(0, 0))));                    // too many points
}

TEST(b2dJsonTest, BodyFieldsAndTheFormatsDefaults) {
    Loaded l(R"({
      "body": [
        {"name": "full", "type": 2, "position": {"x": 1, "y": 2}, "angle": 0.5,
         "linearVelocity": {"x": 3, "y": 0}, "angularVelocity": -1, "linearDamping": 0.1,
         "angularDamping": 0.2, "gravityScale": 0.5, "awake": true, "allowSleep": false, "bullet": true,
         "fixedRotation": true, "active": false,
         "fixture": [{"name": "box", "density": 2, "friction": "3E99999A", "restitution": 0.5,
                      "sensor": true, "filter-categoryBits": 256, "filter-maskBits": 1,
                      "filter-groupIndex": -2,
                      "polygon": {"vertices": {"x": [-1, 1, 1, -1], "y": [-1, -1, 1, 1]}}}]},
        {"fixture": [{"circle": {"center": 0, "radius": 0.5}}]}
      ]})");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.json.getCreatedBodies().size(), 2u);
    b2Body* b = l.json.getBodyByName("full");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetType(), b2_dynamicBody);
    EXPECT_EQ(b->GetPosition(), b2Vec2(1, 2));
    EXPECT_FLOAT_EQ(b->GetAngle(), 0.5f);
    EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, 3);
    EXPECT_FLOAT_EQ(b->GetAngularVelocity(), -1);
    EXPECT_FLOAT_EQ(b->GetLinearDamping(), 0.1f);
    EXPECT_FLOAT_EQ(b->GetAngularDamping(), 0.2f);
    EXPECT_FLOAT_EQ(b->GetGravityScale(), 0.5f);
    EXPECT_TRUE(b->IsAwake());
    EXPECT_FALSE(b->IsSleepingAllowed());
    EXPECT_TRUE(b->IsBullet());
    EXPECT_TRUE(b->IsFixedRotation());
    EXPECT_FALSE(b->IsEnabled());
    b2Fixture* f = b->GetFixtureList();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(l.json.getFixtureName(f), "box");
    EXPECT_EQ(l.json.getFixtureByName("box"), f);
    EXPECT_FLOAT_EQ(f->GetDensity(), 2);
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
    EXPECT_FLOAT_EQ(f->GetRestitution(), 0.5f);
    EXPECT_TRUE(f->IsSensor());
    EXPECT_EQ(f->GetFilterData().categoryBits, 0x0100);
    EXPECT_EQ(f->GetFilterData().maskBits, 0x0001);
    EXPECT_EQ(f->GetFilterData().groupIndex, -2);
    EXPECT_FLOAT_EQ(b->GetMass(), 8.0f);  // 2 x 2 m at density 2, computed from the fixture

    // Everything left out takes the format's default, several of which differ from Box2D's.
    b2Body* d = l.json.getBodyByIndex(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(d->GetGravityScale(), 1);
    EXPECT_FALSE(d->IsAwake());
    EXPECT_TRUE(d->IsSleepingAllowed());
    EXPECT_TRUE(d->IsEnabled());
    b2Fixture* g = d->GetFixtureList();
    EXPECT_FLOAT_EQ(g->GetFriction(), 0);
    EXPECT_EQ(g->GetFilterData().categoryBits, 1);
    EXPECT_EQ(g->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(g->GetFilterData().groupIndex, 0);
    EXPECT_EQ(l.json.getBodyName(d), "");
    EXPECT_EQ(l.json.getIndexOfBody(d), 1);
}

TEST(b2dJsonTest, StoredMassDataOverridesOnlyWhenAMassIsGiven) {
    Loaded l(R"({"body": [
        {"name": "stored", "type": 2, "massData-mass": 5, "massData-center": {"x": 0.5, "y": 0},
         "massData-I": 4, "fixture": [{"density": 1, "circle": {"radius": 1}}]},
        {"name": "computed", "type": 2, "massData-center": {"x": 0.5, "y": 0},
         "fixture": [{"density": 1, "circle": {"radius": 1}}]}]})");
    b2Body* s = l.json.getBodyByName("stored");
    EXPECT_FLOAT_EQ(s->GetMass(), 5);
    EXPECT_FLOAT_EQ(s->GetLocalCenter().x, 0.5f);
    EXPECT_FLOAT_EQ(s->GetInertia(), 4);  // about the origin, as stored
    b2Body* c = l.json.getBodyByName("computed");
    EXPECT_NEAR(c->GetMass(), b2_pi, 1e-4);
    EXPECT_FLOAT_EQ(c->GetLocalCenter().x, 0);
}

TEST(b2dJsonTest, ShapesOfEveryKindAndTheOnesThatAreSkipped) {
    LogCapture log;
    Loaded l(R"({"body": [{"name": "b", "type": 0, "fixture": [
        {"name": "line", "polygon": {"vertices": {"x": [0, 2], "y": [0, 0]}}},
        {"name": "open", "chain": {"vertices": {"x": [0, 1, 2], "y": [0, 1, 0]}}},
        {"name": "loop", "chain": {"vertices": {"x": [0, 1, 1, 0], "y": [0, 0, 1, 0]},
                                   "hasPrevVertex": true, "hasNextVertex": true,
                                   "prevVertex": {"x": 1, "y": 1}, "nextVertex": {"x": 1, "y": 0}}},
        {"name": "edge", "edge": {"vertex1": 0, "vertex2": {"x": 0, "y": 3}}},
        {"name": "flat", "polygon": {"vertices": {"x": [0, 1, 2], "y": [0, 0, 0]}}},
        {"name": "dot", "circle": {"center": 0, "radius": 0}},
        {"name": "nine", "polygon": {"vertices": {"x": [0,1,2,3,4,5,6,7,8], "y": [0,1,0,1,0,1,0,1,0]}}},
        {"name": "none"}
      ]}]})");
    b2dJson& j = l.json;
    ASSERT_NE(j.getFixtureByName("line"), nullptr);
    EXPECT_EQ(j.getFixtureByName("line")->GetType(), b2Shape::e_edge);
    b2Fixture* open = j.getFixtureByName("open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetType(), b2Shape::e_chain);
    EXPECT_EQ(open->GetShape()->GetChildCount(), 2);
    b2Fixture* loop = j.getFixtureByName("loop");
    ASSERT_NE(loop, nullptr);
    // The repeated closing point is dropped: three points make three edges.
    EXPECT_EQ(loop->GetShape()->GetChildCount(), 3);
    EXPECT_EQ(j.getFixtureByName("edge")->GetType(), b2Shape::e_edge);
    EXPECT_EQ(j.getFixtureByName("flat"), nullptr);
    EXPECT_EQ(j.getFixtureByName("dot"), nullptr);
    EXPECT_EQ(j.getFixtureByName("nine"), nullptr);
    int count = 0;
    for (b2Fixture* f = j.getBodyByName("b")->GetFixtureList(); f; f = f->GetNext()) ++count;
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(log.contains("fixture skipped"));
}

TEST(b2dJsonTest, ValuesOfTheWrongTypeReadAsDefaultsWithALogLine) {
    LogCapture log;
    Loaded l(R"({"body": [
        {"name": "odd", "type": "2", "position": [1, 2], "angle": "pi", "awake": 1,
         "fixture": [{"friction": "abc", "density": -1, "filter-groupIndex": 1.5,
                      "circle": {"center": {"x": 1, "y": "no"}, "radius": 1}}]},
        "not a body",
        {"name": "after", "fixture": [{"circle": {"radius": 1}}]}]})");
    ASSERT_TRUE(l.ok);
    b2Body* b = l.json.getBodyByName("odd");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetType(), b2_staticBody);
    EXPECT_EQ(b->GetPosition(), b2Vec2(0, 0));
    EXPECT_FLOAT_EQ(b->GetAngle(), 0);
    EXPECT_FALSE(b->IsAwake());
    b2Fixture* f = b->GetFixtureList();
    EXPECT_FLOAT_EQ(f->GetFriction(), 0);
    EXPECT_FLOAT_EQ(f->GetDensity(), 0);
    EXPECT_EQ(f->GetFilterData().groupIndex, 0);
    EXPECT_EQ(static_cast<b2CircleShape*>(f->GetShape())->m_p, b2Vec2(0, 0));
    // A non-object entry is skipped but keeps its index, so later indices still match the file.
    EXPECT_EQ(l.json.getBodyByIndex(1), nullptr);
    EXPECT_EQ(l.json.getBodyByIndex(2), l.json.getBodyByName("after"));
    EXPECT_TRUE(log.contains("b2dJson: body 0 (odd): bad value for \"friction\""));
    EXPECT_TRUE(log.contains("bad value for \"type\""));
    EXPECT_TRUE(log.contains("bad vector \"position\""));

    // Not a document at all.
    b2World w(b2Vec2(0, -10));
    b2dJson j;
    EXPECT_FALSE(j.readIntoWorld(Json::Value("x"), &w));
    EXPECT_FALSE(j.readIntoWorld(parseOrDie(R"({"body": {"a": 1}, "joint": 3})"), nullptr));
    EXPECT_TRUE(j.readIntoWorld(parseOrDie(R"({"body": {"a": 1}, "joint": 3})"), &w));
    EXPECT_EQ(w.GetBodyCount(), 0);
}

const char* kTwoBoxes = R"(
  "body": [
    {"name": "a", "type": 2, "awake": true, "fixture": [{"density": 1, "polygon": {"vertices":
      {"x": [-1, 1, 1, -1], "y": [-0.5, -0.5, 0.5, 0.5]}}}]},
    {"name": "b", "type": 2, "position": {"x": 1, "y": -0.5}, "awake": true,
     "fixture": [{"density": 1, "circle": {"radius": 0.4}}]},
    {"name": "c", "type": 2, "position": {"x": -1, "y": -0.5}, "awake": true,
     "fixture": [{"density": 1, "circle": {"radius": 0.4}}]}
  ])";

TEST(b2dJsonTest, EveryJointTypeACarFileCanHold) {
    Loaded l(std::string("{") + kTwoBoxes + R"(, "joint": [
      {"type": "revolute", "name": "rev", "bodyA": 0, "bodyB": 1, "anchorA": {"x": 1, "y": -0.5},
       "enableLimit": true, "lowerLimit": -0.5, "upperLimit": 0.25, "enableMotor": true,
       "motorSpeed": 2, "maxMotorTorque": 10, "refAngle": 0.1},
      {"type": "prismatic", "name": "pri", "bodyA": 0, "bodyB": 2, "localAxisA": {"x": 0, "y": 2},
       "enableLimit": true, "lowerLimit": -0.1, "upperLimit": 0.2, "maxMotorForce": 5},
      {"type": "distance", "name": "rod", "bodyA": 1, "bodyB": 2, "length": 2},
      {"type": "distance", "name": "soft", "bodyA": 1, "bodyB": 2, "length": 2, "frequency": 3,
       "dampingRatio": 0.5},
      {"type": "rope", "name": "rope", "bodyA": 0, "bodyB": 1, "maxLength": 1.5},
      {"type": "wheel", "name": "whl", "bodyA": 0, "bodyB": 1, "anchorA": {"x": 1, "y": -0.5},
       "localAxisA": {"x": 0, "y": 3}, "enableMotor": true, "motorSpeed": -5, "maxMotorTorque": 20,
       "springFrequency": 4, "springDampingRatio": 0.7},
      {"type": "weld", "name": "weld", "bodyA": 0, "bodyB": 2, "refAngle": 0.2, "frequency": 2,
       "dampingRatio": 0.3},
      {"type": "friction", "name": "fri", "bodyA": 0, "bodyB": 1, "maxForce": 3, "maxTorque": 4},
      {"type": "motor", "name": "mot", "bodyA": 0, "bodyB": 2, "anchorA": {"x": 0.5, "y": 0},
       "refAngle": 0.3, "maxForce": 6, "maxTorque": 7, "correctionFactor": 2},
      {"type": "hinge", "name": "unknown", "bodyA": 0, "bodyB": 1}
    ]})");
    b2dJson& j = l.json;
    ASSERT_EQ(j.getCreatedJoints().size(), 9u);

    auto* rev = static_cast<b2RevoluteJoint*>(j.getJointByName("rev"));
    ASSERT_EQ(rev->GetType(), e_revoluteJoint);
    EXPECT_TRUE(rev->IsLimitEnabled());
    EXPECT_FLOAT_EQ(rev->GetLowerLimit(), -0.5f);
    EXPECT_FLOAT_EQ(rev->GetUpperLimit(), 0.25f);
    EXPECT_TRUE(rev->IsMotorEnabled());
    EXPECT_FLOAT_EQ(rev->GetMotorSpeed(), 2);
    EXPECT_FLOAT_EQ(rev->GetMaxMotorTorque(), 10);
    EXPECT_FLOAT_EQ(rev->GetReferenceAngle(), 0.1f);
    EXPECT_EQ(rev->GetLocalAnchorA(), b2Vec2(1, -0.5f));

    auto* pri = static_cast<b2PrismaticJoint*>(j.getJointByName("pri"));
    EXPECT_EQ(pri->GetLocalAxisA(), b2Vec2(0, 1));
    EXPECT_FLOAT_EQ(pri->GetUpperLimit(), 0.2f);
    EXPECT_FLOAT_EQ(pri->GetMaxMotorForce(), 5);

    // Frequency 0 is a rigid rod; a frequency makes an unlimited spring.
    auto* rod = static_cast<b2DistanceJoint*>(j.getJointByName("rod"));
    EXPECT_FLOAT_EQ(rod->GetMinLength(), 2);
    EXPECT_FLOAT_EQ(rod->GetMaxLength(), 2);
    auto* soft = static_cast<b2DistanceJoint*>(j.getJointByName("soft"));
    EXPECT_GT(soft->GetStiffness(), 0);
    EXPECT_GT(soft->GetMaxLength(), 1e30f);

    // A rope is a distance joint that only limits the largest distance.
    auto* rope = static_cast<b2DistanceJoint*>(j.getJointByName("rope"));
    ASSERT_EQ(rope->GetType(), e_distanceJoint);
    EXPECT_FLOAT_EQ(rope->GetMaxLength(), 1.5f);
    EXPECT_LE(rope->GetMinLength(), b2_linearSlop);
    EXPECT_FLOAT_EQ(rope->GetStiffness(), 0);

    auto* whl = static_cast<b2WheelJoint*>(j.getJointByName("whl"));
    EXPECT_EQ(whl->GetLocalAxisA(), b2Vec2(0, 1));  // normalised here; Box2D 2.4 would keep (0, 3)
    EXPECT_FLOAT_EQ(whl->GetMotorSpeed(), -5);
    EXPECT_FLOAT_EQ(whl->GetMaxMotorTorque(), 20);
    EXPECT_FALSE(whl->IsLimitEnabled());
    float hz = 0, zeta = 0;
    EXPECT_TRUE(j.getSprings().getSpring(whl, &hz, &zeta));
    EXPECT_FLOAT_EQ(hz, 4);
    EXPECT_FLOAT_EQ(zeta, 0.7f);
    float m = JointSprings::wheelAxisMass(*whl);
    EXPECT_NEAR(whl->GetStiffness(), m * std::pow(2 * b2_pi * 4, 2), 1e-3);

    auto* weld = static_cast<b2WeldJoint*>(j.getJointByName("weld"));
    EXPECT_FLOAT_EQ(weld->GetReferenceAngle(), 0.2f);
    EXPECT_GT(weld->GetStiffness(), 0);

    auto* fri = static_cast<b2FrictionJoint*>(j.getJointByName("fri"));
    EXPECT_FLOAT_EQ(fri->GetMaxForce(), 3);
    EXPECT_FLOAT_EQ(fri->GetMaxTorque(), 4);

    auto* mot = static_cast<b2MotorJoint*>(j.getJointByName("mot"));
    EXPECT_EQ(mot->GetLinearOffset(), b2Vec2(0.5f, 0));  // older files keep it in anchorA
    EXPECT_FLOAT_EQ(mot->GetAngularOffset(), 0.3f);
    EXPECT_FLOAT_EQ(mot->GetCorrectionFactor(), 1);  // clamped to [0, 1]

    EXPECT_EQ(j.getJointByName("unknown"), nullptr);
}

TEST(b2dJsonTest, GearJointsComeLastAndBadReferencesSkipTheJoint) {
    LogCapture log;
    // The gear is listed first; its joints 1 and 2 must exist before it is made.
    Loaded l(std::string("{") + kTwoBoxes + R"(, "joint": [
      {"type": "gear", "name": "gear", "bodyA": 1, "bodyB": 2, "joint1": 1, "joint2": 2, "ratio": 2},
      {"type": "revolute", "name": "r1", "bodyA": 0, "bodyB": 1, "anchorA": {"x": 1, "y": -0.5}},
      {"type": "revolute", "name": "r2", "bodyA": 0, "bodyB": 2, "anchorA": {"x": -1, "y": -0.5}},
      {"type": "gear", "name": "gearToNothing", "bodyA": 1, "bodyB": 2, "joint1": 1, "joint2": 9},
      {"type": "gear", "name": "gearToItself", "bodyA": 1, "bodyB": 2, "joint1": 1, "joint2": 1},
      {"type": "revolute", "name": "outOfRange", "bodyA": 0, "bodyB": 3},
      {"type": "revolute", "name": "negative", "bodyA": -1, "bodyB": 0},
      {"type": "revolute", "name": "text", "bodyA": "0", "bodyB": 1},
      {"type": "revolute", "name": "same", "bodyA": 1, "bodyB": 1},
      {"type": "weld", "name": "noB", "bodyA": 0}
    ]})");
    const auto& joints = l.json.getCreatedJoints();
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(joints[0], l.json.getJointByName("r1"));
    EXPECT_EQ(joints[1], l.json.getJointByName("r2"));
    auto* gear = static_cast<b2GearJoint*>(joints[2]);
    ASSERT_EQ(gear->GetType(), e_gearJoint);
    EXPECT_EQ(l.json.getJointByName("gear"), gear);
    EXPECT_EQ(gear->GetJoint1(), l.json.getJointByName("r1"));
    EXPECT_EQ(gear->GetJoint2(), l.json.getJointByName("r2"));
    EXPECT_FLOAT_EQ(gear->GetRatio(), 2);
    EXPECT_EQ(l.json.getJointByIndex(0), gear);  // file index, not creation order
    EXPECT_EQ(l.json.getJointByIndex(3), nullptr);
    EXPECT_EQ(l.world->GetJointCount(), 3);
    EXPECT_TRUE(log.contains("joint 5 (outOfRange): refers to a missing body"));
    EXPECT_TRUE(log.contains("joint 3 (gearToNothing): does not couple"));

    // Destroying a coupled joint takes its gear with it (Box2D would leave it dangling).
    EXPECT_TRUE(l.json.destroyJoint(l.json.getJointByName("r1")));
    EXPECT_EQ(l.world->GetJointCount(), 1);
    EXPECT_EQ(l.json.getJointByName("gear"), nullptr);
    EXPECT_EQ(l.json.getCreatedJoints().size(), 1u);
}

TEST(b2dJsonTest, BodiesAreMovedByTheOffsetAndWorldPointsToo) {
    b2World w(b2Vec2(0, -10));
    b2dJson j;
    ASSERT_TRUE(j.readIntoWorld(parseOrDie(std::string("{") + kTwoBoxes + R"(, "joint": [
      {"type": "mouse", "name": "m", "bodyA": 0, "bodyB": 1, "anchorB": {"x": 1, "y": -0.5},
       "target": {"x": 2, "y": 0}, "maxForce": 50, "frequency": 5, "dampingRatio": 0.7}]})"),
                                &w, b2Vec2(10, 2)));
    EXPECT_EQ(j.getBodyByName("a")->GetPosition(), b2Vec2(10, 2));
    EXPECT_EQ(j.getBodyByName("b")->GetPosition(), b2Vec2(11, 1.5f));
    auto* m = static_cast<b2MouseJoint*>(j.getJointByName("m"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetTarget(), b2Vec2(12, 2));
    EXPECT_NEAR(m->GetStiffness(), j.getBodyByName("b")->GetMass() * std::pow(2 * b2_pi * 5, 2), 1e-2);
}

TEST(b2dJsonTest, DestroyingABodyDropsItAndItsJointsFromEveryTable) {
    Loaded l(std::string("{") + kTwoBoxes + R"(, "joint": [
      {"type": "revolute", "name": "r1", "bodyA": 0, "bodyB": 1},
      {"type": "wheel", "name": "w2", "bodyA": 0, "bodyB": 2, "springFrequency": 3}]})");
    b2Body* c = l.json.getBodyByName("c");
    b2Joint* w2 = l.json.getJointByName("w2");
    EXPECT_TRUE(l.json.getSprings().getSpring(w2, nullptr, nullptr));
    EXPECT_TRUE(l.json.destroyBody(c));
    EXPECT_EQ(l.json.getBodyByName("c"), nullptr);
    EXPECT_EQ(l.json.getBodyByIndex(2), nullptr);
    EXPECT_EQ(l.json.getJointByName("w2"), nullptr);
    EXPECT_EQ(l.json.getCreatedJoints().size(), 1u);
    EXPECT_EQ(l.json.getSprings().size(), 0u);
    EXPECT_EQ(l.world->GetBodyCount(), 2);
    EXPECT_FALSE(l.json.destroyBody(c));  // already gone: nothing happens
}

}  // namespace

// Car models that once aborted inside Box2D (in a step or at creation): the fault is left out and
// reported, the rest of the car is built and steps on the ground.
TEST(b2dJsonTest, HostileCarModelsAreRefusedBeforeBox2DSeesThem) {
    struct Case {
        const char* file;
        const char* logged;
        bool chassis;
    } cases[] = {
        {"two-vertex-polygon-8.9e17.json", "polygon without a vertex list", true},
        {"circle-far-from-origin.json", "fixture skipped: mass or inertia out of range", true},
        {"mass-data-inertia-below-zero.json", "stored mass data", true},
        {"position-1e39.json", "bad vector \"position\"; (0, 0) is used", true},
        {"density-1e30.json", "fixture skipped: density, friction or restitution", true},
    };
    for (const Case& c : cases) {
        std::string text = testsupport::readFile(testsupport::testDataDir() + "/fuzz/car_json/" + c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        LogCapture log;
        Loaded l(text);
        EXPECT_TRUE(l.ok) << c.file;
        EXPECT_TRUE(log.contains(c.logged)) << c.file << " should log: " << c.logged;
        b2Body* chassis = l.json.getBodyByName("carBody");
        EXPECT_EQ(chassis != nullptr, c.chassis) << c.file;
        for (int i = 0; i < 120; ++i) l.world->Step(1.0f / 60, 10, 10);
        if (chassis) { EXPECT_TRUE(std::isfinite(chassis->GetPosition().y)) << c.file; }
    }
}
