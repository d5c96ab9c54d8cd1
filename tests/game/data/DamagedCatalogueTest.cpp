// Missing or damaged catalogue files are named in the log with what was wrong; numbers in their cells
// never overflow or turn non-finite.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/FileUtils.h"
#include "game/app/GameConstants.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/CsvSectionReader.h"
#include "game/data/GameDataLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/util/GameUtil.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;

namespace {

struct Catalogue {
    const char* path;
    const char* stored;
    std::function<void()> init;
};

class DamagedCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().createDirectories(m_dir.path() + "decode");
        kengine::FileUtils::getInstance().setSearchPaths({m_dir.path()});
    }
    void TearDown() override { kengine::FileUtils::getInstance().setSearchPaths(m_saved); }

    std::vector<Catalogue> catalogues() {
        return {
            {"config/CarData.csv", "decode/CarData.ab", [] { GameDataLoader().init(); }},
            {"config/MapInfo.csv", "decode/MapInfo.ab", [] { MapInfoLoader().init(); }},
            {"config/gameNodeParams.csv", "decode/gameNodeParams.ab", [] { GameNodeParamLoader().init(); }},
            {"config/terrain.csv", "decode/terrain.ab", [] { AutoTerrainConfigLoader().init(); }},
        };
    }
    testsupport::TempDir m_dir;
    std::vector<std::string> m_saved;
};

}  // namespace

TEST_F(DamagedCatalogueTest, AMissingFileIsNamed) {
    for (const Catalogue& c : catalogues()) {
        LogCapture log;
        c.init();
        EXPECT_TRUE(log.contains(std::string("cannot read ") + c.path + " (stored as " + c.stored + ")"))
            << c.path;
    }
}

TEST_F(DamagedCatalogueTest, AGarbageFileIsNamed) {
    std::string garbage =
        testsupport::readFile(testsupport::testDataDir() + "/fuzz/csv_catalogue/garbage.bin");
    ASSERT_FALSE(garbage.empty());
    for (const Catalogue& c : catalogues()) {
        // Deciphered, the bytes are still noise: no line starts a known section.
        testsupport::writeFile(m_dir.file(c.stored), Rc4::apply(kConfigFileKey(), garbage));
        LogCapture log;
        c.init();
        EXPECT_TRUE(log.contains(std::string(c.path) + " has ")) << c.path;
        EXPECT_TRUE(log.contains("no row under a known section")) << c.path;
    }
}

TEST_F(DamagedCatalogueTest, CellNumbersSaturateOrReadAsZero) {
    struct Case {
        const char* cell;
        int i;
        float f;
    } cases[] = {
        {"12", 12, 12.0f},
        {"-3.5x", -3, -3.5f},
        {"", 0, 0.0f},
        {"nan", 0, 0.0f},
        {"inf", 0, 0.0f},
        {"1e39", 1, 0.0f},
        {"99999999999999999999", INT_MAX, 0.0f},
        {"-99999999999", INT_MIN, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvSectionReader::toInt(c.cell), c.i) << c.cell;
        EXPECT_FLOAT_EQ(CsvSectionReader::toFloat(c.cell), c.f) << c.cell;
    }
    MapInfoLoader maps;
    maps.loadLines(GameUtil::splitLines(testsupport::readFile(
        testsupport::testDataDir() + "/fuzz/csv_catalogue/mapinfo-nan-and-overflow.csv")));
    EXPECT_FLOAT_EQ(maps.getMapInfoByKey("flat").fGravityScale, 0.0f);
    EXPECT_EQ(maps.getMapInfoByKey("flat").nPrice, INT_MAX);
    EXPECT_FLOAT_EQ(maps.getMapInfoByKey("huge").fGravityScale, 0.0f);
    EXPECT_EQ(maps.getMapInfoByKey("huge").nPrice, INT_MIN);
}
