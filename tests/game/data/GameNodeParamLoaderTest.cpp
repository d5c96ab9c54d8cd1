#include <gtest/gtest.h>

#include "game/data/GameNodeParamLoader.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

const char* kParams =
    "oak,9,9,9,9,9,9,9\n"  // before any section: ignored
    "#TREEPARAMS,,,,,,,\n"
    "key,b0,b1,b2,b3,damping,frequency,density\n"
    "oak,3,2,1.4,1,0.7,12,1.2\n"
    "oak,1,1,1,1,1,1,1\n"
    "pine,2\n"
    "#BRIDGEPARAMS\n"
    "t\n"
    "default,1,2,3\n"
    "#BRIDGE2PARAMS\n"
    "t\n"
    "default,1,0.9,0,300,-8,0.25\n"
    "#ICICLEPARAM\n"
    "t\n"
    "default,1,0.8,0.6,0.5\n";

TEST(GameNodeParamLoaderTest, ReadsEachSectionAndKeepsTheFirstRowOfAKey) {
    GameNodeParamLoader l;
    LogCapture log;
    l.loadLines(GameUtil::splitLines(kParams));
    const TreeParam* oak = l.getTreeParam("oak");
    ASSERT_NE(oak, nullptr);
    EXPECT_FLOAT_EQ(oak->breakForce0, 3);
    EXPECT_FLOAT_EQ(oak->breakForce2, 1.4f);
    EXPECT_FLOAT_EQ(oak->weldDamping, 0.7f);
    EXPECT_FLOAT_EQ(oak->weldFrequency, 12);
    EXPECT_FLOAT_EQ(oak->rootDensity, 1.2f);
    EXPECT_FALSE(l.hasTreeParam("pine"));
    EXPECT_TRUE(log.contains("has 2 columns, needs 8; skipped"));
    const Bridge2Param* conveyor = l.getBridge2Param("default");
    ASSERT_NE(conveyor, nullptr);
    EXPECT_FLOAT_EQ(conveyor->maxMotorTorque, 300);
    EXPECT_FLOAT_EQ(conveyor->motorSpeed, -8);
    EXPECT_FLOAT_EQ(conveyor->rollerRadius, 0.25f);
    const IcicleParam* icicle = l.getIcicleParam("default");
    ASSERT_NE(icicle, nullptr);
    EXPECT_FLOAT_EQ(icicle->breakForce1, 0.8f);
    EXPECT_FLOAT_EQ(icicle->breakForce3, 0.5f);
    ASSERT_NE(l.getBridgeParam("default"), nullptr);
    EXPECT_FLOAT_EQ(l.getBridgeParam("default")->value3, 3);
}

TEST(GameNodeParamLoaderTest, MissingKeysRaiseTheAssertionAndGiveNothing) {
    GameNodeParamLoader l;
    l.loadLines({});
    LogCapture log;
    EXPECT_EQ(l.getTreeParam("x"), nullptr);
    EXPECT_EQ(l.getBridgeParam("x"), nullptr);
    EXPECT_EQ(l.getBridge2Param("x"), nullptr);
    EXPECT_EQ(l.getIcicleParam("x"), nullptr);
    for (const char* m :
         {"getTreeParam error!", "getBridgeParam error!", "getBridge2Param error!", "getIcicleParam error!"})
        EXPECT_TRUE(log.contains(std::string("Assert failed: ") + m)) << m;
}

}  // namespace
