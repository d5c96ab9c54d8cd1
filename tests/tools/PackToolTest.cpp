#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"
#include "game/util/GameUtil.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

class PackToolTest : public ::testing::Test {
protected:
    std::string source(const std::string& rel, const std::string& content) {
        std::string path = m_dir.file("assets/" + rel);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::writeFile(path, content);
        return path;
    }
    ProcessResult pack(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::binPath("kestrun-pack"));
        return testsupport::runProcess(args);
    }
    TempDir m_dir;
    const std::string m_key = "pack-test key";
};

TEST_F(PackToolTest, EnciphersEverySourceUnderItsBaseNameAndTheGameReadsIt) {
    std::string keyFile = m_dir.file("key");
    testsupport::writeFile(keyFile, m_key + "\n");  // one trailing newline is not part of the key
    std::string csv = "#MAPINFOS,,\r\nkey,name\r\nmeadow,Meadow\r\n";
    std::string svg = "<svg><path id=\"terrain\"/></svg>";
    std::string json = "{\"body\": []}";
    std::string out = m_dir.file("Resources/decode");
    ProcessResult r = pack({"--key-file", keyFile, "--out-dir", out, source("config/MapInfo.csv", csv),
                            source("maps/endless/meadow.svg", svg), source("car_json/jeep.json", json)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find(m_key), std::string::npos);
    EXPECT_EQ(Rc4::apply(m_key, testsupport::readFile(out + "/MapInfo.ab")), csv);
    EXPECT_EQ(Rc4::apply(m_key, testsupport::readFile(out + "/meadow.ab")), svg);
    EXPECT_EQ(Rc4::apply(m_key, testsupport::readFile(out + "/jeep.ab")), json);
    EXPECT_NE(testsupport::readFile(out + "/jeep.ab"), json);

    // The game's reader finds and deciphers them under the same key setting.
    kengine::FileUtils& fu = kengine::FileUtils::getInstance();
    std::vector<std::string> saved = fu.getSearchPaths();
    fu.setSearchPaths({m_dir.file("Resources")});
    kengine::UserDefault::getInstance().setStringForKey(kSettingConfigFileKey, m_key);
    EXPECT_EQ(GameUtil::loadFile("config/MapInfo.csv", true),
              (std::vector<std::string>{"#MAPINFOS,,\r", "key,name\r", "meadow,Meadow\r"}));
    EXPECT_EQ(GameUtil::loadEncryptedData("maps/endless/meadow.svg"), svg);
    kengine::UserDefault::getInstance().removeKey(kSettingConfigFileKey);
    fu.setSearchPaths(saved);
}

TEST_F(PackToolTest, TwoSourcesWithOneBaseNameFailBeforeWritingAnything) {
    std::string keyFile = m_dir.file("key");
    testsupport::writeFile(keyFile, m_key);
    std::string a = source("config/level1.csv", "a"), b = source("maps/endless/level1.svg", "b");
    std::string out = m_dir.file("out");
    ProcessResult r = pack({"--key-file", keyFile, "--out-dir", out, source("config/other.csv", "c"), a, b});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(a), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(b), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("level1.ab"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PackToolTest, ReadsTheKeyFromStandardInput) {
    std::string src = source("config/t.csv", "x,y\n");
    std::string out = m_dir.file("out");
    ProcessResult r = testsupport::runProcess(
        {"/bin/sh", "-c", "printf '%s' \"$0\" | \"$1\" --key-file - --out-dir \"$2\" \"$3\"", m_key,
         testsupport::binPath("kestrun-pack"), out, src});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Rc4::apply(m_key, testsupport::readFile(out + "/t.ab")), "x,y\n");
}

TEST_F(PackToolTest, UsageAndInputErrors) {
    std::string keyFile = m_dir.file("key"), emptyKey = m_dir.file("empty");
    testsupport::writeFile(keyFile, m_key);
    testsupport::writeFile(emptyKey, "\n");
    std::string src = source("config/t.csv", "x");
    std::string out = m_dir.file("out");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{}, 2, "required"},
        {{"--key-file", keyFile, "--out-dir", out}, 2, "required"},
        {{"--key-file"}, 2, "needs a value"},
        {{"--key-file", keyFile, "--out-dir", out, "--verbose", src}, 2, "unknown option"},
        {{"--key-file", m_dir.file("nokey"), "--out-dir", out, src}, 1, "cannot read the key file"},
        {{"--key-file", emptyKey, "--out-dir", out, src}, 1, "the key is empty"},
        {{"--key-file", keyFile, "--out-dir", out, m_dir.file("missing.csv")}, 1, "cannot read"},
    };
    for (const auto& c : cases) {
        ProcessResult r = pack(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_EQ(pack({"--help"}).exitCode, 0);
}

TEST(ShippedDataTest, TheResourceTreeHoldsEveryCatalogueEncipheredUnderTheBuildKey) {
    for (const char* name : {"CarData", "MapInfo", "terrain", "gameNodeParams"}) {
        std::string plain =
            testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/config/" + name + ".csv");
        std::string stored = testsupport::readFile(testsupport::resourcesDir() + "/decode/" + name + ".ab");
        ASSERT_FALSE(plain.empty()) << name;
        EXPECT_NE(stored, plain) << name;
        EXPECT_EQ(Rc4::apply(GameConstants::defaultConfigFileKey(), stored), plain) << name;
        EXPECT_FALSE(
            std::filesystem::exists(testsupport::resourcesDir() + "/config/" + std::string(name) + ".csv"));
    }
}

}  // namespace
