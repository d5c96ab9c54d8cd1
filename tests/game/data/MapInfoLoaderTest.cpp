#include <gtest/gtest.h>

#include <functional>

#include "game/data/MapInfoLoader.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

MapInfoLoader load(const std::string& text) {
    MapInfoLoader loader;
    loader.loadLines(GameUtil::splitLines(text));
    return loader;
}

const char* kCatalogue =
    "hills,Before the header,endless,1,country,0\n"
    "#MAPINFOS,,,,,\n"
    "key,name,type,gravity,theme,price\n"
    "hills,Green Hills,endless,1.0,country,0\n"
    "pvpmap,Head to Head,endless,1,versus,2000\n"
    "lunar,Moon,endless,0.35,moon,9000\n"
    "duel1,Duel,pvp,1.0,desert,0\n"
    "shout,Shouting,PVP,abc,snow,lots\n"
    "hills,Again,pvp,2,other,5\n"
    "short,row\n"
    "#DEBUGLEVEL\n"
    "name,value\n"
    "physics,3\n";

TEST(MapInfoLoaderTest, ReadsMapsIntoTheKeyMapAndTheListsOfTheirType) {
    LogCapture log;
    MapInfoLoader l = load(kCatalogue);
    const MapInfo& hills = l.getMapInfoByKey("hills");
    EXPECT_EQ(hills.strMapName, "Green Hills");  // the first row of a key stays
    EXPECT_EQ(hills.eMapType, MAPTYPE_NORMAL);
    EXPECT_FLOAT_EQ(hills.fGravityScale, 1.0f);
    EXPECT_EQ(hills.strTheme, "scene/country");
    EXPECT_EQ(l.getMapInfoByKey("lunar").nPrice, 9000);
    EXPECT_FLOAT_EQ(l.getMapInfoByKey("lunar").fGravityScale, 0.35f);
    EXPECT_EQ(l.getMapType("duel1"), MAPTYPE_PVP);
    // Only "pvp" makes a PvP map; non-numbers read as 0.
    const MapInfo& shout = l.getMapInfoByKey("shout");
    EXPECT_EQ(shout.eMapType, MAPTYPE_NORMAL);
    EXPECT_FLOAT_EQ(shout.fGravityScale, 0.0f);
    EXPECT_EQ(shout.nPrice, 0);
    // Lists keep every row in file order, the repeated key included.
    ASSERT_EQ(l.getNormalMaps().size(), 4u);
    EXPECT_EQ(l.getMapKeyByIndex(0, MAPTYPE_NORMAL), "hills");
    EXPECT_EQ(l.getMapKeyByIndex(3, MAPTYPE_NORMAL), "shout");
    ASSERT_EQ(l.getPvpMaps().size(), 2u);
    EXPECT_EQ(l.getPvpMaps()[1].strMapName, "Again");
    EXPECT_EQ(l.getMapIndexByKey("lunar", MAPTYPE_NORMAL), 2);
    EXPECT_EQ(l.getMapIndexByKey("lunar", MAPTYPE_PVP), -1);
    EXPECT_EQ(l.getMapIndexByKey("lunar", static_cast<MAPTYPE>(7)), -1);
    EXPECT_EQ(l.getThemeByKey("duel1"), "scene/desert");
    EXPECT_EQ(l.getDebugLevelByName("physics"), 3);
    EXPECT_EQ(l.getDebugLevelByName("nothing"), 0);
    EXPECT_FALSE(l.isMapExist("short"));
    EXPECT_TRUE(log.contains("has 2 columns, needs 6; skipped"));
}

TEST(MapInfoLoaderTest, AMissingTitleLineLosesTheFirstMap) {
    MapInfoLoader l = load("#MAPINFOS\nfirst,First,endless,1,a,0\nsecond,Second,endless,1,b,0\n");
    EXPECT_FALSE(l.isMapExist("first"));
    EXPECT_EQ(l.getMapKeyByIndex(0, MAPTYPE_NORMAL), "second");
}

TEST(MapInfoLoaderTest, UnknownKeysAndIndicesAreReported) {
    MapInfoLoader l = load(kCatalogue);
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { EXPECT_TRUE(l.getMapInfoByKey("none").strMapKey.empty()); },
         "MapInfoLoader::getMapIDByKey -- failed"},
        {[&] { EXPECT_EQ(l.getMapType("none"), MAPTYPE_NORMAL); }, "MapInfoLoader::getMapType -- failed"},
        {[&] { EXPECT_EQ(l.getMapKeyByIndex(4, MAPTYPE_NORMAL), ""); },
         "MapInfoLoader::getMapKeyByIndex -- error"},
        {[&] { EXPECT_EQ(l.getMapKeyByIndex(-1, MAPTYPE_PVP), ""); },
         "MapInfoLoader::getMapKeyByIndex -- error"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        c.call();
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    LogCapture log;
    EXPECT_EQ(l.getMapKeyByIndex(0, static_cast<MAPTYPE>(2)), "");  // another type: quietly empty
    EXPECT_EQ(l.getThemeByKey("none"), "");
    EXPECT_TRUE(log.lines().empty());
}

TEST(MapInfoLoaderTest, AnEmptyFileLeavesTheCatalogueEmpty) {
    MapInfoLoader l = load("");
    EXPECT_TRUE(l.getNormalMaps().empty());
    EXPECT_TRUE(l.getPvpMaps().empty());
}

}  // namespace
