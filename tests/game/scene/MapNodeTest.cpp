#include <gtest/gtest.h>

#include <string>

#include "engine/base/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/ui/LabelBMFont.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/scene/MapNode.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using namespace kengine;

TEST(MapNodeIcon, TheIconIsNamedAfterTheThemeFolder) {
    struct Case {
        const char *theme, *icon;
    } cases[] = {
        {"scene/snow", "scene/snow/snow.png"},
        {"scene/country", "scene/country/country.png"},
        {"scene/a/b", "scene/a/b/a/b.png"},  // everything after the first '/'
        {"plain", "plain/plain.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(MapNode::iconPathForTheme(c.theme), c.icon) << c.theme;
}

class MapNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        Director::getInstance()->setDesignResolutionSize(1136, 640);
        GameDataLoader::m_instance.loadLines({});
        MapInfoLoader::m_instance.loadLines(
            GameUtil::splitLines("#MAPINFOS\nt\n"
                                 "meadow,Meadow,endless,1,country,0\n"
                                 "gift,Gift,endless,1,desert,-50\n"
                                 "dunes,Dunes,endless,1,desert,300\n"));
    }
    void TearDown() override {
        DBHandler::m_instance.close();
        MapInfoLoader::m_instance.loadLines({});
        Director::getInstance()->reset();
    }
    void openSave(int coins) {
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(dir.file("data.db"), "menus"));
        DBHandler::m_instance.getUserInfo()->nCoin = coins;
        ASSERT_TRUE(DBHandler::m_instance.updateUser(DBHandler::m_instance.getUserInfo()));
    }
    testsupport::TempDir dir;
};

TEST_F(MapNodeTest, ANegativePriceCountsAsFree) {
    openSave(10);
    RefPtr<MapNode> gift = MapNode::node("gift");
    gift->onEnter();  // shown for the first time
    EXPECT_FALSE(gift->isLocked());
    EXPECT_TRUE(DBHandler::m_instance.isMapUnlocked("gift"));
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 10);
    gift->onExit();
}

TEST_F(MapNodeTest, AnUnlockWhoseRowCannotBeSavedChargesNothing) {
    openSave(1000);
    RefPtr<MapNode> dunes = MapNode::node("dunes");
    dunes->onEnter();
    ASSERT_TRUE(dunes->isLocked());
    DBHandler::m_instance.close();  // every write fails from here
    DBHandler::m_instance.getUserInfo()->nCoin = 1000;
    testsupport::LogCapture logs;
    dunes->unlock();
    EXPECT_TRUE(dunes->isLocked());
    EXPECT_TRUE(dunes->getLockNode()->isVisible());
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 1000);
    EXPECT_TRUE(logs.contains("MapNode::unlock"));
    dunes->onExit();
}

TEST_F(MapNodeTest, UnlockingPaysThePriceAndShowsTheBestDistance) {
    openSave(1000);
    RefPtr<MapNode> dunes = MapNode::node("dunes");
    dunes->onEnter();
    dunes->unlock();
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 700);
    EXPECT_FALSE(dunes->getUnlockLabel()->isVisible());
    EXPECT_TRUE(dunes->getBestDisLabel()->isVisible());
    EXPECT_EQ(dunes->getBestDisLabel()->getString(), "Best: 0m");
    ASSERT_EQ(DBHandler::m_instance.getMapsDB().count("dunes"), 1u);
    EXPECT_EQ(DBHandler::m_instance.getMapsDB().at("dunes").nBestDistance, 0);
    EXPECT_EQ(DBHandler::m_instance.getMapsDB().at("dunes").strReserve, "");
    dunes->onExit();
}
