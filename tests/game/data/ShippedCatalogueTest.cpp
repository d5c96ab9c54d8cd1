// The catalogue files the build ships, read the way the game reads them: enciphered copies in the
// resource tree. These are consistency checks of the data, not of the loaders.
#include <gtest/gtest.h>

#include <set>

#include "engine/base/FileUtils.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GB2ShapeCache.h"
#include "game/data/GameDataLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

namespace {

class ShippedCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        testsupport::LogCapture log;
        GameDataLoader::m_instance.init();
        MapInfoLoader::m_instance.init();
        AutoTerrainConfigLoader::m_instance.init();
        GameNodeParamLoader::m_instance.init();
        m_loadLog = log.lines();
    }
    void TearDown() override { kengine::FileUtils::getInstance().setSearchPaths(m_saved); }

    std::vector<std::string> m_saved;
    std::vector<std::string> m_loadLog;
};

template <typename T>
bool covers(const std::map<int, T>& table, int lo, int hi) {
    for (int level = lo; level <= hi; ++level)
        if (!table.count(level)) return false;
    return lo <= hi;
}

TEST_F(ShippedCatalogueTest, LoadsWithoutAReport) { EXPECT_EQ(m_loadLog, std::vector<std::string>{}); }

TEST_F(ShippedCatalogueTest, CarsHaveFourKindsTablesForEveryRangeAndLongEnoughPrices) {
    const GameDataLoader& g = GameDataLoader::m_instance;
    ASSERT_GE(g.getCarKeys().size(), 5u);
    EXPECT_EQ(g.getCarKeys()[0], "jeep");
    EXPECT_EQ(g.getCarConfig("jeep").nPrice, 0);
    std::set<std::string> unique(g.getCarKeys().begin(), g.getCarKeys().end());
    EXPECT_EQ(unique.size(), g.getCarKeys().size());
    size_t schedule = g.getUpgradePrices().count(3) ? g.getUpgradePrices().at(3).size() : 0;
    for (const std::string& key : g.getCarKeys()) {
        SCOPED_TRACE(key);
        const CarInfo_Config c = g.getCarConfig(key);
        EXPECT_EQ(g.getUpgradeTypes(key).size(), 4u);
        EXPECT_FALSE(c.strCarName.empty());
        EXPECT_NE(c.strWheels.find("wheel1:"), std::string::npos);
        EXPECT_NE(c.strWheels.find("wheel2:"), std::string::npos);
        EXPECT_GT(c.fSpringFrequency, 0);
        EXPECT_GT(c.fDampingRatio, 0);
        EXPECT_GT(c.fRotationFactor, 0);
        EXPECT_TRUE(covers(g.getEngineTable(), c.nEngineMin, c.nEngineMax));
        EXPECT_TRUE(covers(g.getTireTable(), c.nTireMin, c.nTireMax));
        EXPECT_TRUE(covers(g.getSuspensionTable(), c.nSuspensionMin, c.nSuspensionMax));
        EXPECT_TRUE(covers(g.getPowerTable(), c.nPowerMin, c.nPowerMax));
        EXPECT_TRUE(covers(g.getDownForceTable(), c.nDownForceMin, c.nDownForceMax));
        EXPECT_TRUE(covers(g.getWeightFactorTable(), c.nWeightFactorMin, c.nWeightFactorMax));
        EXPECT_TRUE(covers(g.getFourWDTable(), c.nFourWDMin, c.nFourWDMax));
        EXPECT_TRUE(covers(g.getBoosterTable(), c.nBoosterMin, c.nBoosterMax));
        EXPECT_TRUE(covers(g.getMidAirTable(), c.nMidAirMin, c.nMidAirMax));
        EXPECT_TRUE(covers(g.getGravityScaleTable(), c.nGravityScaleMin, c.nGravityScaleMax));
        // The upgrade screen prices level cur of a kind at entry cur - min of schedule 3.
        for (int span : {c.nEngineMax - c.nEngineMin, c.nTireMax - c.nTireMin,
                         c.nSuspensionMax - c.nSuspensionMin, c.nPowerMax - c.nPowerMin,
                         c.nMidAirMax - c.nMidAirMin, c.nGravityScaleMax - c.nGravityScaleMin})
            EXPECT_LE(static_cast<size_t>(span), schedule);
        EXPECT_GT(g.getPowerTable().at(c.nPowerMin).nGas, 0);
    }
    for (int kind = UPGRADE_ENGINE; kind <= UPGRADE_ROTATION; ++kind)
        EXPECT_NE(g.findUpgradeItem(static_cast<UpgradeType>(kind)), nullptr) << kind;
    // Prices climb.
    const auto& prices = g.getUpgradePrices().at(3);
    for (size_t i = 1; i < prices.size(); ++i) EXPECT_GT(prices[i].nPrice, prices[i - 1].nPrice);
}

TEST_F(ShippedCatalogueTest, MapsAreFreeFirstDearerLaterAndEveryThemeHasPlacementRules) {
    const MapInfoLoader& m = MapInfoLoader::m_instance;
    const auto& normal = m.getNormalMaps();
    ASSERT_GE(normal.size(), 5u);
    EXPECT_LE(normal[0].nPrice, 0);
    for (size_t i = 1; i < normal.size(); ++i)
        EXPECT_GT(normal[i].nPrice, normal[i - 1].nPrice) << normal[i].strMapKey;
    EXPECT_GE(m.getMapIndexByKey("pvpmap", MAPTYPE_NORMAL), 0);
    EXPECT_GE(m.getPvpMaps().size(), 3u);

    std::set<std::string> themes;
    std::vector<MapInfo> all = normal;
    all.insert(all.end(), m.getPvpMaps().begin(), m.getPvpMaps().end());
    for (const MapInfo& map : all) {
        SCOPED_TRACE(map.strMapKey);
        EXPECT_GT(map.fGravityScale, 0);
        EXPECT_EQ(map.strTheme.compare(0, 6, "scene/"), 0);
        themes.insert(map.strTheme.substr(6));
    }
    EXPECT_GE(themes.size(), 4u);

    const AutoTerrainConfigLoader& t = AutoTerrainConfigLoader::m_instance;
    for (const std::string& theme : themes) {
        SCOPED_TRACE(theme);
        const AutoCoin_Config* coin = t.findCoinConfig(theme);
        const AutoGas_Config* gas = t.findGasConfig(theme);
        const AutoTree_Config* tree = t.findTreeConfig(theme);
        ASSERT_TRUE(coin && gas && tree);
        std::vector<int> values;
        EXPECT_GT(GameUtil::getCoinNum(coin->nearCount, values), 0);  // else no coin on the whole terrain
        EXPECT_GT(coin->distanceScale, 0);
        EXPECT_GT(gas->fuel, 0);
        EXPECT_GT(gas->firstGap, gas->gapRandom);
        EXPECT_GT(tree->distanceScale, 0);
        EXPECT_LE(tree->minHeight, tree->maxHeight);
        EXPECT_TRUE(GameNodeParamLoader::m_instance.hasTreeParam(tree->treeParamKey)) << tree->treeParamKey;
    }
    for (const auto& entry : t.getTreeConfigs())
        EXPECT_TRUE(GameNodeParamLoader::m_instance.hasTreeParam(entry.second.treeParamKey)) << entry.first;
    EXPECT_NE(GameNodeParamLoader::m_instance.getIcicleParam("default"), nullptr);
    EXPECT_NE(GameNodeParamLoader::m_instance.getBridge2Param("default"), nullptr);
}

TEST_F(ShippedCatalogueTest, ShapeDefinitionsLoad) {
    GB2ShapeCache* cache = GB2ShapeCache::sharedGB2ShapeCache();
    cache->reset();
    testsupport::LogCapture log;
    ASSERT_TRUE(cache->addShapesWithFile("stoneShapeDefs.plist"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FLOAT_EQ(cache->getPtmRatio(), 48);
    ASSERT_FALSE(cache->getBodyNames().empty());
    for (const std::string& name : cache->getBodyNames()) EXPECT_GT(cache->fixtureCount(name), 0u) << name;
    cache->reset();
}

}  // namespace
