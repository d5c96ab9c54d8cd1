#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"
#include "game/util/EncipheredFile.h"
#include "game/util/GameUtil.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

using Lines = std::vector<std::string>;

TEST(GameUtilTest, SplitCutsAtEveryDelimiterAndKeepsEmptyPieces) {
    const struct {
        const char* text;
        const char* delimiters;
        Lines pieces;
    } cases[] = {
        {"a,b,", ",", {"a", "b", ""}}, {"", ",", {""}},
        {"a,,b", ",", {"a", "", "b"}}, {"wheel1:yes/no;wheel2", ";:/", {"wheel1", "yes", "no", "wheel2"}},
        {"abc", ",", {"abc"}},         {",", ",", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameUtil::split(c.text, c.delimiters), c.pieces) << '"' << c.text << '"';

    Lines out = {"kept"};
    GameUtil::split("x,y", ",", &out);
    EXPECT_EQ(out, (Lines{"kept", "x", "y"}));
}

TEST(GameUtilTest, SplitLinesKeepsCarriageReturnsAndDropsOnlyTheFinalNewline) {
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {"a\n\n", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(GameUtil::splitLines(c.text), c.lines);
}

TEST(GameUtilTest, StoredNameIsDecodeBaseNameDotAb) {
    EXPECT_EQ(EncipheredFile::storedPath("config/MapInfo.csv"), "decode/MapInfo.ab");
    EXPECT_EQ(EncipheredFile::storedPath("maps/endless/level.2.svg"), "decode/level.2.ab");
    EXPECT_EQ(EncipheredFile::storedPath("car_json/jeep.json"), "decode/jeep.ab");
    EXPECT_EQ(EncipheredFile::storedPath("noext"), "decode/noext.ab");
}

class GameUtilFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().setSearchPaths({m_dir.path()});
        std::filesystem::create_directories(m_dir.file("decode"));
    }
    void TearDown() override {
        kengine::FileUtils::getInstance().setSearchPaths(m_saved);
        kengine::UserDefault::getInstance().removeKey(kSettingConfigFileKey);
    }
    void writeEnciphered(const std::string& base, const std::string& plain, const std::string& key) {
        testsupport::writeFile(m_dir.file("decode/" + base + ".ab"), Rc4::apply(key, plain));
    }
    TempDir m_dir;
    std::vector<std::string> m_saved;
};

TEST_F(GameUtilFileTest, LoadFileDeciphersTheStoredCopyUnderTheConfiguredKey) {
    writeEnciphered("Sample", "#A,x\r\nrow,1\r\n", GameConstants::defaultConfigFileKey());
    EXPECT_EQ(GameUtil::loadFile("config/Sample.csv", true), (Lines{"#A,x\r", "row,1\r"}));
    EXPECT_EQ(GameUtil::loadEncryptedData("anything/Sample.svg"), "#A,x\r\nrow,1\r\n");

    // The key is a setting: another key reads only files made with it.
    kengine::UserDefault::getInstance().setStringForKey(kSettingConfigFileKey, "another key");
    EXPECT_NE(GameUtil::loadFile("config/Sample.csv", true), (Lines{"#A,x\r", "row,1\r"}));
    writeEnciphered("Other", "a\nb", "another key");
    EXPECT_EQ(GameUtil::loadFile("config/Other.csv", true), (Lines{"a", "b"}));
}

TEST_F(GameUtilFileTest, MissingFilesGiveNoLinesAndPlainFilesReadAsTheyAre) {
    EXPECT_TRUE(GameUtil::loadFile("config/Missing.csv", true).empty());
    EXPECT_TRUE(GameUtil::loadFile("Missing.txt", false).empty());
    EXPECT_TRUE(GameUtil::loadEncryptedData("config/Missing.csv").empty());
    testsupport::writeFile(m_dir.file("plain.txt"), "one\ntwo");
    EXPECT_EQ(GameUtil::loadFile("plain.txt", false), (Lines{"one", "two"}));
}

TEST(GameUtilTest, ReplaceStrCharScansLeftToRight) {
    EXPECT_EQ(GameUtil::replaceStrChar("Top speed.\\nGo far.\\n", "\\n", '\n'), "Top speed.\nGo far.\n");
    EXPECT_EQ(GameUtil::replaceStrChar("aaa", "aa", 'x'), "xa");
    EXPECT_EQ(GameUtil::replaceStrChar("abc", "", 'x'), "abc");
    EXPECT_EQ(GameUtil::replaceStrChar("", "\\n", '\n'), "");
}

TEST(GameUtilTest, EqualBoundsReturnWithoutDrawing) {
    unsigned short seed[3] = {0x1234, 0x5678, 0x9abc};
    seed48(seed);
    long first = lrand48();
    seed48(seed);
    EXPECT_EQ(GameUtil::randomNumber(3, 3), 3);
    EXPECT_EQ(GameUtil::randomNumber(2.5f, 2.5f), 2.5f);
    EXPECT_EQ(lrand48(), first);
}

TEST(GameUtilTest, RandomNumbersFollowTheScaledLrand48Draw) {
    unsigned short seed[3] = {7, 8, 9};
    seed48(seed);
    long r1 = lrand48(), r2 = lrand48();
    seed48(seed);
    float u1 = static_cast<float>(r1) / 2147483648.0f, u2 = static_cast<float>(r2) / 2147483648.0f;
    EXPECT_FLOAT_EQ(GameUtil::randomNumber(5.0f, 2.0f), 2.0f + u1 * 3.0f);  // bounds in either order
    EXPECT_EQ(GameUtil::randomNumber(-3, 10), static_cast<int>(u2 * 13.0f - 3.0f));
    for (int i = 0; i < 2000; ++i) {
        float f = GameUtil::randomNumber(5.0f, 2.0f);
        int n = GameUtil::randomNumber(5, 2);
        ASSERT_GE(f, 2.0f);
        ASSERT_LE(f, 5.0f);
        ASSERT_GE(n, 2);
        ASSERT_LE(n, 5);
    }
}

TEST(GameUtilTest, RotateTurnsCounterClockwiseAboutTheOrigin) {
    kengine::Vec2 a = GameUtil::rotate({1, 0}, {0, 0}, 90.0f);
    EXPECT_NEAR(a.x, 0.0f, 1e-6);
    EXPECT_NEAR(a.y, 1.0f, 1e-6);
    kengine::Vec2 b = GameUtil::rotate({2, 1}, {1, 1}, 180.0f);
    EXPECT_NEAR(b.x, 0.0f, 1e-6);
    EXPECT_NEAR(b.y, 1.0f, 1e-6);
    kengine::Vec2 c = GameUtil::rotate({3, 4}, {1, 1}, -90.0f);
    EXPECT_NEAR(c.x, 4.0f, 1e-5);
    EXPECT_NEAR(c.y, -1.0f, 1e-5);
}

TEST(GameUtilTest, GetCoinNumSplitsTotalsIntoPieces) {
    const struct {
        int total;
        std::vector<int> pieces;
    } cases[] = {
        {-10, {}},
        {0, {}},
        {4, {}},
        {5, {5}},
        {60, {5, 5, 5, 25, 5, 5, 5, 5}},
        {99, {5, 5, 5, 5, 5, 25, 5, 5, 5, 25, 5}},
        {100, {5, 5, 5, 25, 50, 5, 5}},
        {150, {5, 5, 25, 50, 5, 25, 5, 25, 5}},
    };
    for (const auto& c : cases) {
        std::vector<int> values = {999};  // cleared first
        EXPECT_EQ(GameUtil::getCoinNum(c.total, values), static_cast<int>(c.pieces.size())) << c.total;
        EXPECT_EQ(values, c.pieces) << c.total;
    }
}

TEST(GameUtilTest, GetCoinNumKeepsAllButARemainderBelowFive) {
    for (int total = 0; total <= 5000; ++total) {
        std::vector<int> values;
        int n = GameUtil::getCoinNum(total, values);
        ASSERT_EQ(n, static_cast<int>(values.size()));
        int sum = 0;
        for (int v : values) {
            ASSERT_TRUE(v == 5 || v == 25 || v == 50 || v == 100 || v == 200 || v == 500) << v;
            sum += v;
        }
        ASSERT_LE(sum, total);
        ASSERT_LT(total - sum, 5) << total;
    }
}

TEST(GameUtilTest, UnsentReplayKeyIsIdUnderscoreRound) {
    EXPECT_EQ(GameUtil::getUnsentPVPRepKey(7, 0), "7_0");
    EXPECT_EQ(GameUtil::getUnsentPVPRepKey(12, 3), "12_3");
    EXPECT_EQ(GameUtil::getUnsentPVPRepKey(1234, 2), "1234_2");
}

}  // namespace
