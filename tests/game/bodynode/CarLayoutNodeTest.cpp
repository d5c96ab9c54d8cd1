#include <gtest/gtest.h>

#include "engine/base/Ref.h"
#include "game/bodynode/CarLayoutNode.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

TEST(CarLayoutNodeTest, PartsAreBoundByBodyNameAndTheFirstNodeOfANameCounts) {
    LogCapture log;
    kengine::RefPtr<CarLayoutNode> car = CarLayoutNode::nodeFromString(
        testsupport::readFile(testsupport::testDataDir() + "/cars/car_testcar.ccbi"), "t");
    ASSERT_TRUE(car);
    ASSERT_EQ(car->m_mapParts.size(), 4u);
    EXPECT_EQ(car->getPart("carBody")->getName(), "first");
    EXPECT_EQ(car->getPart("carBody")->getParent(), car.get());
    EXPECT_NE(car->getPart("wheel1"), nullptr);
    EXPECT_NE(car->getPart("spoiler"), nullptr);  // every name is taken, even one no body has
    EXPECT_EQ(car->getPart("wheel9"), nullptr);
    EXPECT_NE(car->getAnimationManager(), nullptr);
    EXPECT_EQ(car->getAnimationManager(), car->getUserObject());
    EXPECT_FALSE(log.contains("not taken"));  // members and custom properties alike
    // The pedal animations leave the parts where they are.
    kengine::Vec2 before = car->getPart("wheel1")->getPosition();
    car->playForwardAnimation();
    car->playBackAnimation();
    car->playNormalAnimation();
    EXPECT_EQ(car->getPart("wheel1")->getPosition(), before);
}

TEST(CarLayoutNodeTest, OnlyALayoutWhoseRootIsACarMakesACar) {
    LogCapture log;
    EXPECT_EQ(CarLayoutNode::nodeFromString(R"({"root": {"type": "node", "children": []}})", "plain"),
              nullptr);
    EXPECT_TRUE(log.contains("the root of plain is not a CarLayoutNode"));
    EXPECT_EQ(CarLayoutNode::nodeFromString("{", "broken"), nullptr);
    EXPECT_EQ(CarLayoutNode::node("car_ccb/no_such_car.ccbi"), nullptr);
    kengine::AutoreleasePool::instance().clear();
}

}  // namespace
