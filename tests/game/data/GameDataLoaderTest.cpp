#include <gtest/gtest.h>

#include "game/data/GameDataLoader.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

const char* kTitles =
    "key/name,extra,wheels,tr,hz,damp,midair,engine,tire,susp,power,downforce,weight,4wd,booster,"
    "gravity,price,layout,flag,sound,extra,rotation";

// A #CARS row; ranges are the ten cells of columns 6-15.
std::string car(const std::string& keyName, const std::string& ranges, const std::string& price = "coin:100",
                const std::string& layout = "car_x.ccbi") {
    return keyName + ",3,wheel1:yes/no;wheel2:no/yes,0.3,4.5,0.6," + ranges + "," + price + "," + layout +
           ",1,x.mp3,tag/a*b*c,0.8";
}

// Engine, tire, suspension and fuel upgradable.
const char* kFour = "2/2,1/8,1/6,1/6,1/7,2/2,2/2,3/3,1/1,1/1";

GameDataLoader load(const std::string& text) {
    GameDataLoader loader;
    loader.loadLines(GameUtil::splitLines(text));
    return loader;
}

TEST(GameDataLoaderTest, ReadsEveryColumnOfACarRow) {
    GameDataLoader l;
    l.loadLines(GameUtil::splitLines(
        std::string("#CARS\n") + kTitles + "\n" +
        car("jeep/Jeep", "3/9,1/8,2/6,4/4,1/7,2/2,5/6,3/3,1/1,1/1", "gem:15", "abc1.ccbi") + "\n"));
    ASSERT_EQ(l.getCarKeys(), std::vector<std::string>{"jeep"});
    CarInfo_Config c = l.getCarConfig("jeep");
    EXPECT_EQ(c.strCarKey, "jeep");
    EXPECT_EQ(c.strCarName, "Jeep");
    EXPECT_EQ(c.nExtra, 3);
    EXPECT_EQ(c.strWheels, "wheel1:yes/no;wheel2:no/yes");
    EXPECT_FLOAT_EQ(c.fTorqueReactionFactor, 0.3f);
    EXPECT_FLOAT_EQ(c.fSpringFrequency, 4.5f);
    EXPECT_FLOAT_EQ(c.fDampingRatio, 0.6f);
    EXPECT_EQ(c.nMidAirMin, 3);
    EXPECT_EQ(c.nMidAirMax, 9);
    EXPECT_EQ(c.nEngineMin, 1);
    EXPECT_EQ(c.nEngineMax, 8);
    EXPECT_EQ(c.nTireMin, 2);
    EXPECT_EQ(c.nTireMax, 6);
    EXPECT_EQ(c.nSuspensionMin, 4);
    EXPECT_EQ(c.nSuspensionMax, 4);
    EXPECT_EQ(c.nPowerMax, 7);
    EXPECT_EQ(c.nWeightFactorMin, 5);
    EXPECT_EQ(c.nWeightFactorMax, 6);
    EXPECT_EQ(c.nFourWDMin, 3);
    EXPECT_TRUE(c.bGemPrice);
    EXPECT_EQ(c.nPrice, 15);
    EXPECT_EQ(c.strLayoutName, "abc1.ccbi");
    EXPECT_EQ(c.strLayoutPath, "car_ccb/abc1.ccbi");
    EXPECT_EQ(c.strIconPath, "ui/car_icon1.png");
    EXPECT_TRUE(c.bExtraFlag);
    EXPECT_EQ(c.strEngineSound, "sound/monsterSound/x.mp3");
    EXPECT_EQ(c.strExtraA, "tag");
    EXPECT_EQ(c.strExtraB, "a,b,c");
    EXPECT_FLOAT_EQ(c.fRotationFactor, 0.8f);
    EXPECT_EQ(c.nIndex, 0);
    // Rotation, engine, tire, fuel: weight (5/6) never makes a kind upgradable. Sorted by value.
    EXPECT_EQ(l.getUpgradeTypes("jeep"),
              (std::vector<UpgradeType>{UPGRADE_ENGINE, UPGRADE_TIRE, UPGRADE_GAS, UPGRADE_ROTATION}));
}

TEST(GameDataLoaderTest, SectionRulesDecideWhichLinesAreRows) {
    LogCapture log;
    GameDataLoader l = load(car("early/Before any section", kFour) + "\n" +        // ignored
                            "#CARS\n" + car("skipped/Title line", kFour) + "\n" +  // the title line
                            car("jeep/Jeep", kFour) + "\n" + "\n" +                // an empty line
                            ",not,a,row\n" + car("#NOTASECTION/Hash key", kFour) + "\n");
    EXPECT_EQ(l.getCarKeys(), (std::vector<std::string>{"jeep", "#NOTASECTION"}));
    EXPECT_EQ(l.getCarConfig("#NOTASECTION").nIndex, 1);
    EXPECT_FALSE(log.contains("Assert failed"));
}

TEST(GameDataLoaderTest, AWrongNumberOfUpgradableKindsIsReportedAndKept) {
    const struct {
        const char* ranges;
        size_t kinds;
    } cases[] = {
        {"2/2,1/8,1/6,1/6,1/1,2/2,2/2,3/3,1/1,1/1", 3},
        {"1/2,1/8,1/6,4/4,1/7,2/2,2/2,3/3,1/1,1/2", 5},
    };
    for (const auto& c : cases) {
        LogCapture log;
        GameDataLoader l = load(std::string("#CARS\n") + kTitles + "\n" + car("odd/Odd", c.ranges) + "\n");
        EXPECT_TRUE(log.contains("Assert failed: upgradeItems.size() != 4 error.."));
        EXPECT_EQ(l.getUpgradeTypes("odd").size(), c.kinds);
        EXPECT_TRUE(l.hasCar("odd"));
    }
}

TEST(GameDataLoaderTest, ARepeatedCarKeyKeepsTheFirstRow) {
    GameDataLoader l = load(std::string("#CARS\n") + kTitles + "\n" + car("jeep/First", kFour) + "\n" +
                            car("jeep/Second", "1/2,1/8,1/6,1/6,1/1,2/2,2/2,3/3,1/1,1/1") + "\n");
    EXPECT_EQ(l.getCarKeys(), (std::vector<std::string>{"jeep", "jeep"}));
    EXPECT_EQ(l.getCarConfig("jeep").strCarName, "First");
    EXPECT_EQ(l.getUpgradeTypes("jeep"),
              (std::vector<UpgradeType>{UPGRADE_ENGINE, UPGRADE_SUSPENSION, UPGRADE_TIRE, UPGRADE_GAS}));
}

TEST(GameDataLoaderTest, LevelTablesReadTheirColumns) {
    GameDataLoader l = load(
        "#ENGINE\nlevel,speed\n1,12.5\n2,14\n1,99\n"
        "#TIRE\nt\n1,0.9x\n"
        "#SUSPENSION\nt\n3,0.8,1.1\n"
        "#POWER\nt\n1,30.9\n"
        "#DOWNFORCE\nt\n2,4.5,0.3\n"
        "#WEIGHTFACTOR\nt\n1,1.2\n"
        "#4WD\nt\n1,0.5\n"
        "#BOOSTER\nt\n1,2\n"
        "#ROTATION\nt\n4,200,120,0.4\n"
        "#GRAVITYSCALE\nt\n2,1.3\n"
        "#UPGRADEITEMINFO\nt\n0,Engine,Faster.\\nFurther.\n5,Air,Tilt\n");
    ASSERT_EQ(l.getEngineTable().size(), 2u);
    EXPECT_FLOAT_EQ(l.getEngineTable().at(1).fSpeed, 12.5f);  // the repeated level 1 is dropped
    EXPECT_EQ(l.getEngineTable().at(2).nLevel, 2);
    EXPECT_FLOAT_EQ(l.getTireTable().at(1).fFriction, 0.9f);  // trailing text ignored
    EXPECT_FLOAT_EQ(l.getSuspensionTable().at(3).fDampingCoef, 0.8f);
    EXPECT_FLOAT_EQ(l.getSuspensionTable().at(3).fFrequenceCoef, 1.1f);
    EXPECT_EQ(l.getPowerTable().at(1).nGas, 30);
    EXPECT_FLOAT_EQ(l.getDownForceTable().at(2).fForce, 4.5f);
    EXPECT_FLOAT_EQ(l.getDownForceTable().at(2).fAirTime, 0.3f);
    EXPECT_FLOAT_EQ(l.getWeightFactorTable().at(1).fWeightFactor, 1.2f);
    EXPECT_FLOAT_EQ(l.getFourWDTable().at(1).fFourWD, 0.5f);
    EXPECT_FLOAT_EQ(l.getBoosterTable().at(1).fBooster, 2.0f);
    const MidAir_Config& r = l.getMidAirTable().at(4);  // file columns 1, 2, 3 = accel, max speed, air time
    EXPECT_FLOAT_EQ(r.fAngularAcceleration, 200.0f);
    EXPECT_FLOAT_EQ(r.fMaxAngularSpeed, 120.0f);
    EXPECT_FLOAT_EQ(r.fMinAirTime, 0.4f);
    EXPECT_FLOAT_EQ(l.getGravityScaleTable().at(2).fGravityScale, 1.3f);
    ASSERT_NE(l.findUpgradeItem(UPGRADE_ENGINE), nullptr);
    EXPECT_EQ(l.findUpgradeItem(UPGRADE_ENGINE)->strName, "Engine");
    EXPECT_EQ(l.findUpgradeItem(UPGRADE_ENGINE)->strDesc, "Faster.\nFurther.");
    EXPECT_EQ(l.findUpgradeItem(UPGRADE_ROTATION)->strDesc, "Tilt");
    EXPECT_EQ(l.findUpgradeItem(UPGRADE_TIRE), nullptr);
}

TEST(GameDataLoaderTest, ShortRowsReadMissingCellsAsEmptyAndAreLogged) {
    LogCapture log;
    GameDataLoader l = load("#SUSPENSION\nt\n3,0.8\n#CARS\nt\nstub/Stub,1,w\n");
    EXPECT_TRUE(log.contains("line 3 of #SUSPENSION has 2 columns, needs 3"));
    EXPECT_FLOAT_EQ(l.getSuspensionTable().at(3).fFrequenceCoef, 0.0f);
    EXPECT_TRUE(log.contains("of #CARS has 3 columns, needs 22"));
    EXPECT_EQ(l.getCarConfig("stub").nPrice, 0);
}

TEST(GameDataLoaderTest, CrlfFilesReadLikeLfFiles) {
    std::string lf =
        std::string("#CARS\n") + kTitles + "\n" + car("jeep/Jeep", kFour) + "\n#ENGINE\nt\n1,12\n";
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    GameDataLoader a = load(lf), b = load(crlf);
    ASSERT_EQ(b.getCarKeys(), a.getCarKeys());
    EXPECT_FLOAT_EQ(b.getCarConfig("jeep").fRotationFactor, 0.8f);
    EXPECT_EQ(b.getEngineTable().size(), 1u);
}

class UpgradePriceTest : public ::testing::Test {
protected:
    // Schedule 2 has no entry in row 2, so its later entries move up; schedule 6 is in gems.
    GameDataLoader l = load(
        "#UPGRADEPRICE\nlevel,s1,s2,s3,s4,s5,s6\n"
        "1,coin:10,coin:100,coin:1000,,,gem:1\n"
        "2,coin:20,,coin:2000\n"
        "3,coin:30,coin:300,coin:3000\n");
};

TEST_F(UpgradePriceTest, SchedulesListTheirNonEmptyCellsInFileOrder) {
    UpgradePrice_Config p = l.getUpgradePrice(2, 1);
    EXPECT_EQ(p.nTable, 2);
    EXPECT_EQ(p.nLevel, 3);
    EXPECT_EQ(p.nPrice, 300);
    EXPECT_FALSE(p.bGem);
    EXPECT_EQ(l.getUpgradePrice(3, 0).nPrice, 1000);
    EXPECT_EQ(l.getUpgradePrice(3, 2).nPrice, 3000);
    EXPECT_TRUE(l.getUpgradePrice(6, 0).bGem);
    EXPECT_EQ(l.getUpgradePrice(6, 0).nPrice, 1);
    EXPECT_EQ(l.getAllUpgradeCoins(3, 2), 3000);
    EXPECT_EQ(l.getAllUpgradeCoins(3, 3), 6000);
}

TEST_F(UpgradePriceTest, LookupsOutsideASchedulesAreReportedAndUnavailable) {
    const struct {
        int table, index;
        const char* message;
    } cases[] = {
        {4, 0, "GameDataLoader::getUpgradePrice -- failed-1"},
        {3, 3, "GameDataLoader::getUpgradePrice -- failed-2"},  // index == length
        {3, -1, "GameDataLoader::getUpgradePrice -- failed-2"},
        {2, 2, "GameDataLoader::getUpgradePrice -- failed-2"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        UpgradePrice_Config p = l.getUpgradePrice(c.table, c.index);
        EXPECT_TRUE(log.contains(c.message)) << c.table << "/" << c.index;
        EXPECT_EQ(p.nPrice, -1);
        EXPECT_EQ(p.nTable, c.table);
    }
    LogCapture log;
    EXPECT_EQ(l.getAllUpgradeCoins(4, 0), 0);  // n < 1: no look-up at all
    EXPECT_FALSE(log.contains("Assert failed"));
    EXPECT_EQ(l.getAllUpgradeCoins(4, 1), 0);
    EXPECT_TRUE(log.contains("getAllUpgradeCoins -- failed-1"));
    EXPECT_EQ(l.getAllUpgradeCoins(2, 5), 400);  // only the entries there
    EXPECT_TRUE(log.contains("getAllUpgradeCoins -- failed-2"));
}

TEST(GameDataLoaderTest, UnknownCarIsReportedAndGivesAnEmptyKey) {
    LogCapture log;
    GameDataLoader l = load("");
    EXPECT_TRUE(l.getCarConfig("ghost").strCarKey.empty());
    EXPECT_TRUE(log.contains("Assert failed: GameDataLoader::getCarConfig -- failed"));
    EXPECT_TRUE(l.getUpgradeTypes("ghost").empty());
}

TEST(GameDataLoaderTest, FindLevelFallsBackToTheNearestLowerLevel) {
    std::map<int, Engine_Config> table = {{2, {2, 20}}, {5, {5, 50}}};
    bool exact = false;
    EXPECT_EQ(GameDataLoader::findLevel(table, 5, &exact)->fSpeed, 50);
    EXPECT_TRUE(exact);
    EXPECT_EQ(GameDataLoader::findLevel(table, 4, &exact)->fSpeed, 20);
    EXPECT_FALSE(exact);
    EXPECT_EQ(GameDataLoader::findLevel(table, 9, &exact)->fSpeed, 50);
    EXPECT_EQ(GameDataLoader::findLevel(table, 1, &exact)->fSpeed, 20);  // below every level: the lowest
    EXPECT_FALSE(exact);
    EXPECT_EQ(GameDataLoader::findLevel(std::map<int, Engine_Config>(), 1), nullptr);
}

}  // namespace
