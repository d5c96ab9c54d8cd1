#include <gtest/gtest.h>

#include <functional>

#include "game/data/AutoTerrainConfigLoader.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

AutoTerrainConfigLoader load(const std::string& text) {
    AutoTerrainConfigLoader loader;
    loader.loadLines(GameUtil::splitLines(text));
    return loader;
}

const char* kRules =
    "country,10,80,5,30,150,0.25,1500\n"  // before any section: ignored
    "#COINPARAM,extra,columns\n"
    "country,99,99,99,99,99,99,99\n"  // the title line, even though it looks like a row
    "country,40,80,10,30,150,0.25,1500\n"
    "country,1,1,1,1,1,1,1\n"      // a repeated key: the first row wins
    ",desert,1,1,1,1,1,1\n"        // empty first column: skipped
    "#COINPARAM ,2,2,2,2,2,2,2\n"  // not a section line: a row keyed "#COINPARAM "
    "short,1,2\n"
    "#GASPARAM\n"
    "t\n"
    "country,100,180,40,25\n"
    "#TREEPARAM\n"
    "t\n"
    "country,oak,2.2,4.2,140,70,9,1,3,1,2000\n"
    "#STONEPARAM\n"
    "t\n"
    "moon,90,45,20,1,4,0.3,2000\n"
    "#BRIDGEPARAM\n"
    "t\n"
    "default,plank.png,rope.png,1,2,3,4,5,6,7,8,9,10,11\n"
    "#CHECKPOINTPARAM\n"
    "t\n"
    "default,500,2000,1.3,0,-1\n"
    "#CONFIG\n"
    "t\n"
    "country,1,2,3,0.5,7,3,2/5,2/5,1/2,0.5,0.5/1,12,13,14,0.15,16,0.17,1/3,2/5,0.5/1,1,a,b,c,d,e,f\n";

TEST(AutoTerrainConfigLoaderTest, ReadsTheQueriedSections) {
    LogCapture log;
    AutoTerrainConfigLoader l = load(kRules);
    const AutoCoin_Config& coin = l.getCoinConfig("country");
    EXPECT_FLOAT_EQ(coin.firstGap, 40);
    EXPECT_FLOAT_EQ(coin.farGap, 80);
    EXPECT_FLOAT_EQ(coin.firstGapRandom, 10);
    EXPECT_EQ(coin.nearCount, 30);
    EXPECT_EQ(coin.farCount, 150);
    EXPECT_FLOAT_EQ(coin.countRandom, 0.25f);
    EXPECT_FLOAT_EQ(coin.distanceScale, 1500);
    EXPECT_EQ(l.findCoinConfig("desert"), nullptr);
    EXPECT_EQ(l.findCoinConfig("short"), nullptr);
    EXPECT_TRUE(log.contains("line 8 of #COINPARAM has 3 columns, needs 8; skipped"));
    ASSERT_NE(l.findCoinConfig("#COINPARAM "), nullptr);
    EXPECT_FLOAT_EQ(l.findCoinConfig("#COINPARAM ")->firstGap, 2);

    const AutoGas_Config& gas = l.getGasConfig("country");
    EXPECT_EQ(gas.fuel, 100);
    EXPECT_FLOAT_EQ(gas.firstGap, 180);
    EXPECT_FLOAT_EQ(gas.gapIncrease, 40);
    EXPECT_FLOAT_EQ(gas.gapRandom, 25);

    const AutoTree_Config& tree = l.getTreeConfig("country");
    EXPECT_EQ(tree.treeParamKey, "oak");
    EXPECT_FLOAT_EQ(tree.minHeight, 2.2f);
    EXPECT_FLOAT_EQ(tree.maxHeight, 4.2f);
    EXPECT_FLOAT_EQ(tree.nearGroupGap, 140);
    EXPECT_FLOAT_EQ(tree.farGroupGap, 70);
    EXPECT_FLOAT_EQ(tree.unused6, 9);
    EXPECT_EQ(tree.nearGroupSize, 1);
    EXPECT_EQ(tree.farGroupSize, 3);
    EXPECT_EQ(tree.groupSizeRandom, 1);
    EXPECT_FLOAT_EQ(tree.distanceScale, 2000);
}

TEST(AutoTerrainConfigLoaderTest, KeptSectionsReadPairsFlagsAndPixelColumns) {
    AutoTerrainConfigLoader l = load(kRules);
    const AutoTerrain_Config& c = l.getTerrainConfig("country");
    EXPECT_FLOAT_EQ(c.col1, 48);  // a length in metres kept in pixels
    EXPECT_FLOAT_EQ(c.col4, 24);
    EXPECT_FLOAT_EQ(c.col5, 7);
    EXPECT_FLOAT_EQ(c.col6.a, 3);  // a pair without '/' gives both ends
    EXPECT_FLOAT_EQ(c.col6.b, 3);
    EXPECT_FLOAT_EQ(c.col7.a, 2);
    EXPECT_FLOAT_EQ(c.col7.b, 5);
    EXPECT_FLOAT_EQ(c.col8.a, 96);  // a pixel pair: 2/5 gives 96 and 240
    EXPECT_FLOAT_EQ(c.col8.b, 240);
    EXPECT_FLOAT_EQ(c.col10.a, 0.5f);
    EXPECT_FLOAT_EQ(c.col10.b, 0.5f);
    EXPECT_FLOAT_EQ(c.col12, 12 * 48);
    EXPECT_FLOAT_EQ(c.col15, 0.15f);
    EXPECT_FLOAT_EQ(c.col16, 16 * 48);
    EXPECT_TRUE(c.col21);
    EXPECT_EQ(c.col22, "a");
    EXPECT_EQ(c.col27, "f");
    const AutoBridge_Config& b = l.getBridgeConfig("default");
    EXPECT_EQ(b.str2, "rope.png");
    EXPECT_FLOAT_EQ(b.values[0], 1);
    EXPECT_FLOAT_EQ(b.values[10], 11);
    const AutoCheckPoint_Config& cp = l.getCheckPointConfig("default");
    EXPECT_EQ(cp.int1, 500);
    EXPECT_EQ(cp.int2, 2000);
    EXPECT_FLOAT_EQ(cp.values[2], -1);
    EXPECT_EQ(l.getStoneConfig("moon").farCount, 4);
}

TEST(AutoTerrainConfigLoaderTest, MissingKeysRaiseTheirAssertion) {
    AutoTerrainConfigLoader l = load("");
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { l.getTerrainConfig("x"); }, "AutoTerrainConfigLoader::getTerrainConfig--error!"},
        {[&] { l.getTreeConfig("x"); }, "AutoTerrainConfigLoader::getTreeConfig--error!"},
        {[&] { l.getGasConfig("x"); }, "AutoTerrainConfigLoader::getGasConfig--error!"},
        {[&] { EXPECT_EQ(l.getCoinConfig("x").nearCount, 0); },
         "AutoTerrainConfigLoader::getCoinConfig--error!"},
        {[&] { l.getBridgeConfig("x"); }, "AutoTerrainConfigLoader::getBridgeConfig--error!"},
        {[&] { l.getCheckPointConfig("x"); }, "AutoTerrainConfigLoader::getCheckPointConfig--error!"},
        {[&] { l.getStoneConfig("x"); }, "AutoTerrainConfigLoader::getStoneConfig--error!"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        c.call();
        EXPECT_TRUE(log.contains(std::string("Assert failed: ") + c.message)) << c.message;
    }
    LogCapture log;
    EXPECT_EQ(l.findTreeConfig("x"), nullptr);  // find* are quiet
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace

// The look of players' plain bodies per theme is optional: a theme without a row, or with a row the
// colours of which do not read, gets the default look.
TEST(AutoTerrainConfigLoaderTest, BodyLooksAreOptionalWithADefault) {
    LogCapture log;
    AutoTerrainConfigLoader l =
        load(std::string(kRules) +
             "#BODYLOOK\nkey,fill,outline\nsnow,#C8D4E0,#5a6a7a80\nmoon,grey,#000000\n"
             "desert,#123\n");
    const AutoBodyLook_Config& snow = l.getBodyLook("snow");
    EXPECT_EQ(snow.fill, kengine::Color4B(0xc8, 0xd4, 0xe0, 0xff));
    EXPECT_EQ(snow.outline, kengine::Color4B(0x5a, 0x6a, 0x7a, 0x80));
    const AutoBodyLook_Config fallback;
    for (const char* theme : {"moon", "desert", "country"}) {
        EXPECT_EQ(l.getBodyLook(theme).fill, fallback.fill) << theme;
        EXPECT_EQ(l.getBodyLook(theme).outline, fallback.outline) << theme;
    }
    EXPECT_TRUE(log.contains("#BODYLOOK line")) << "the unreadable moon row is named";
}
