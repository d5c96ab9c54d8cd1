#include <gtest/gtest.h>

#include <memory>

#include "engine/base/FileUtils.h"
#include "game/app/GameConstants.h"
#include "game/rubestuff/b2dJsonCar.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

std::string circleBody(const std::string& name, float x = 0, float y = 0) {
    return "{\"name\": \"" + name + "\", \"type\": 2, \"position\": {\"x\": " + std::to_string(x) +
           ", \"y\": " + std::to_string(y) +
           "}, \"fixture\": [{\"density\": 1, \"circle\": {\"radius\": 0.3}}]}";
}

struct CarWorld {
    b2World world{b2Vec2(0, -10)};
    b2dJsonCar car;
    b2Body* place = nullptr;
    CarWorld() {
        b2BodyDef d;
        d.position.Set(10, 2);
        place = world.CreateBody(&d);
    }
    b2Body* load(const std::string& bodies, const std::string& joints = "") {
        return car.readCarFromString("{\"body\": [" + bodies + "], \"joint\": [" + joints + "]}", place,
                                     &world);
    }
};

TEST(b2dJsonCarTest, BodyNamesDecideTheGroups) {
    const struct {
        const char* name;
        bool wheel, car, rider, humanStick;
    } cases[] = {
        {"wheel1", true, false, false, false},
        {"wheelBack", true, false, false, false},
        {"frontwheel", false, false, false, false},  // "wheel" must begin the name
        {"Wheel1", false, false, false, false},      // case-sensitive
        {"carBody", false, true, false, false},
        {"mycarBody2", false, true, false, false},  // contains
        {"human", false, false, true, true},
        {"humanHead", false, false, true, true},
        {"stick", false, false, true, true},
        {"attachmentBox", false, false, true, false},
        {"stickyAttachment", false, false, true, true},  // "stick" is contained; "attachment" is not
        {"ignore", false, false, false, false},
    };
    for (const auto& c : cases) {
        CarWorld w;
        w.load(circleBody(c.name));
        b2Body* b = w.car.getBodyByName(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(w.car.m_mapWheelBodies.count(c.name) == 1, c.wheel) << c.name;
        EXPECT_EQ(w.car.m_mapCarBodies.count(b) == 1, c.car) << c.name;
        EXPECT_EQ(w.car.m_mapRiderBodies.count(b) == 1, c.rider) << c.name;
        EXPECT_EQ(w.car.m_mapHumanStickBodies.count(b) == 1, c.humanStick) << c.name;
    }
    // A body without a name joins nothing.
    CarWorld w;
    w.load("{\"type\": 2, \"fixture\": [{\"circle\": {\"radius\": 1}}]}");
    EXPECT_TRUE(w.car.m_mapRiderBodies.empty() && w.car.m_mapCarBodies.empty() &&
                w.car.m_mapWheelBodies.empty());
}

TEST(b2dJsonCarTest, JointNamesDecideTheJointGroups) {
    CarWorld w;
    std::string bodies =
        circleBody("carBody") + "," + circleBody("wheel1", 1, -1) + "," + circleBody("stick", 0, 1);
    w.load(bodies, R"(
      {"type": "wheel", "name": "wheelJoint1", "bodyA": 0, "bodyB": 1, "localAxisA": {"x": 0, "y": 1}},
      {"type": "revolute", "name": "wheelJoint2", "bodyA": 0, "bodyB": 1},
      {"type": "weld", "name": "stickJoint1", "bodyA": 0, "bodyB": 2},
      {"type": "weld", "name": "stickJoint2", "bodyA": 0, "bodyB": 2},
      {"type": "weld", "name": "myStickJoint", "bodyA": 0, "bodyB": 2},
      {"type": "weld", "name": "xstickJoint3", "bodyA": 0, "bodyB": 2},
      {"type": "revolute", "name": "attachmentJoint1", "bodyA": 0, "bodyB": 2},
      {"type": "revolute", "name": "attachmentJoint200", "bodyA": 0, "bodyB": 2},
      {"type": "revolute", "name": "attachmentJoint2000", "bodyA": 0, "bodyB": 2},
      {"type": "wheel", "name": "wheelJoint1", "bodyA": 0, "bodyB": 2}
    )");
    auto name = [&](b2Joint* j) { return w.car.getJointName(j); };
    ASSERT_EQ(w.car.m_vecStickJoints.size(), 2u);
    EXPECT_EQ(name(w.car.m_vecStickJoints[0]), "stickJoint2");
    EXPECT_EQ(name(w.car.m_vecStickJoints[1]), "xstickJoint3");
    ASSERT_EQ(w.car.m_vecAttachmentJoints.size(), 2u);
    EXPECT_EQ(name(w.car.m_vecAttachmentJoints[0]), "attachmentJoint1");
    EXPECT_EQ(name(w.car.m_vecAttachmentJoints[1]), "attachmentJoint2000");
    // Only wheel joints, and the first of a name.
    ASSERT_EQ(w.car.m_mapWheelJoints.size(), 1u);
    EXPECT_EQ(w.car.m_mapWheelJoints.at("wheelJoint1"), w.car.getCreatedJoints()[0]);
    EXPECT_EQ(w.car.m_mapWheelJoints.at("wheelJoint1")->GetBodyB(), w.car.getBodyByName("wheel1"));
    EXPECT_EQ(w.car.getStickJoint(), w.car.getJointByName("stickJoint1"));
    EXPECT_EQ(w.car.getStickBody(), w.car.getBodyByName("stick"));
}

TEST(b2dJsonCarTest, TheFirstBodyOfANameStaysInTheMap) {
    CarWorld w;
    w.load(circleBody("wheel1", 1, 0) + "," + circleBody("wheel1", 2, 0));
    ASSERT_EQ(w.car.getCreatedBodies().size(), 2u);
    EXPECT_EQ(w.car.m_mapWheelBodies.at("wheel1"), w.car.getCreatedBodies()[0]);
}

TEST(b2dJsonCarTest, PlacesTheCarRelativeToThePlaceholderAndReturnsTheChassis) {
    CarWorld w;
    b2Body* chassis = w.load(
        "{\"name\": \"carBody\", \"type\": 2, \"position\": {\"x\": 1, \"y\": 0.5}, "
        "\"angle\": 0.3, \"fixture\": [{\"circle\": {\"radius\": 1}}]}," +
        circleBody("wheel1", -1, -0.5));
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(chassis, w.car.getBodyByName("carBody"));
    EXPECT_FLOAT_EQ(chassis->GetPosition().x, 11);
    EXPECT_FLOAT_EQ(chassis->GetPosition().y, 2.5f);
    EXPECT_FLOAT_EQ(chassis->GetAngle(), 0.3f);
    EXPECT_FLOAT_EQ(w.car.getBodyByName("wheel1")->GetPosition().x, 9);
    EXPECT_FLOAT_EQ(w.car.getBodyByName("wheel1")->GetPosition().y, 1.5f);
}

TEST(b2dJsonCarTest, ReportsBodiesWithoutFixturesAndCarsWithoutAChassis) {
    LogCapture log;
    CarWorld w;
    b2Body* chassis = w.load("{\"name\": \"bare\", \"type\": 2}," + circleBody("wheel1"));
    EXPECT_EQ(chassis, nullptr);  // no "carBody", although the other bodies exist
    EXPECT_EQ(w.car.getCreatedBodies().size(), 2u);
    EXPECT_EQ(w.world.GetBodyCount(), 3);
    EXPECT_TRUE(log.contains("Assert failed: b2dJsonCar::readCarFromValue -- pFixtureList==NULL"));
}

TEST(b2dJsonCarTest, UnreadableTextCreatesNothing) {
    for (const char* text : {"", "{\"body\": [", "not json", "[1, 2"}) {
        CarWorld w;
        EXPECT_EQ(w.car.readCarFromString(text, w.place, &w.world), nullptr) << text;
        EXPECT_EQ(w.world.GetBodyCount(), 1) << text;
    }
    // Comments are allowed.
    CarWorld w;
    EXPECT_NE(w.car.readCarFromString("// a car\n{\"body\": [/* chassis */" + circleBody("carBody") + "]}",
                                      w.place, &w.world),
              nullptr);
}

TEST(b2dJsonCarTest, IgnoreBodiesAreDestroyedWithTheirJoints) {
    CarWorld w;
    w.load(circleBody("carBody") + "," + circleBody("ignore", 3, 0) + "," + circleBody("stick", 0, 1) + "," +
               circleBody("ignore", 4, 0),
           R"({"type": "weld", "name": "stickJoint2", "bodyA": 1, "bodyB": 2},
              {"type": "weld", "name": "stickJoint3", "bodyA": 0, "bodyB": 2})");
    ASSERT_EQ(w.car.m_vecStickJoints.size(), 2u);
    w.car.clearIgnoreBodies();
    EXPECT_EQ(w.world.GetBodyCount(), 3);  // placeholder, carBody, stick
    EXPECT_EQ(w.car.getBodyByName("ignore"), nullptr);
    EXPECT_EQ(w.car.getCreatedBodies().size(), 2u);
    ASSERT_EQ(w.car.m_vecStickJoints.size(), 1u);  // no pointer to the joint Box2D destroyed
    EXPECT_EQ(w.car.getJointName(w.car.m_vecStickJoints[0]), "stickJoint3");
    EXPECT_EQ(w.world.GetJointCount(), 1);
}

class CarFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().setSearchPaths({m_dir.path()});
        kengine::FileUtils::getInstance().createDirectories(m_dir.path() + "decode");
    }
    void TearDown() override { kengine::FileUtils::getInstance().setSearchPaths(m_saved); }
    TempDir m_dir;
    std::vector<std::string> m_saved;
};

TEST_F(CarFileTest, DecodingReadsTheEncipheredCopyUnderTheBaseName) {
    std::string text = "{\"body\": [" + circleBody("carBody", 1, 0.5) + "]}";
    ASSERT_TRUE(testsupport::writeFile(m_dir.file("decode/tiny.ab"), Rc4::apply(kConfigFileKey(), text)));
    ASSERT_TRUE(testsupport::writeFile(m_dir.file("plain.json"), text));
    {
        CarWorld w;
        b2Body* b = w.car.readCarFromFile("car_json/tiny.json", w.place, &w.world, true);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b->GetPosition().x, 11);
        EXPECT_EQ(w.car.getWorld(), &w.world);
    }
    {
        CarWorld w;
        EXPECT_NE(w.car.readCarFromFile("plain.json", w.place, &w.world, false), nullptr);
    }
    for (bool decode : {true, false}) {
        CarWorld w;
        EXPECT_EQ(w.car.readCarFromFile("car_json/missing.json", w.place, &w.world, decode), nullptr);
        EXPECT_EQ(w.world.GetBodyCount(), 1);
    }
}

}  // namespace
