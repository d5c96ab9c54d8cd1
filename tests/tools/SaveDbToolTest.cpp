#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "game/app/GameConstants.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

int execPlain(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

std::string onePlain(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out = "error";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

class SaveDbToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameDataLoader::m_instance.loadLines(
            GameUtil::splitLines("#CARS\nt\njeep/Jeep,1,wheel1:yes/yes;wheel2:no/no,0.3,4.5,0.55,2/2,1/8,1/"
                                 "6,1/6,1/7,2/2,2/2,3/3,1/1,1/1,"
                                 "coin:0,car_jeep.ccbi,1,jeep.mp3,a/b,1.0\n"));
        MapInfoLoader::m_instance.loadLines(
            GameUtil::splitLines("#MAPINFOS\nt\nmeadow,Meadow,endless,1,country,0\n"));
    }
    // A save made by the game under the identifier, with 1234 coins and the name "Ann".
    std::string makeSave(const std::string& name, const std::string& identifier) {
        std::string path = m_dir.file(name);
        DBHandler db;
        EXPECT_TRUE(db.initWithFile(path, PlatFormUtil::openUDIDForIdentifier(identifier)));
        db.getUserInfo()->nCoin = 1234;
        db.getUserInfo()->strName = "Ann";
        db.updateUser(db.getUserInfo());
        return path;
    }
    ProcessResult savedb(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::binPath("kestrun-savedb"));
        return testsupport::runProcess(args);
    }
    TempDir m_dir;
    const std::string m_defaultId = GameConstants::defaultDbIdentifier();
};

TEST_F(SaveDbToolTest, DeciphersToPlainSqliteAndEnciphersEditsBack) {
    std::string save = makeSave("data.db", m_defaultId), plain = m_dir.file("plain.db");
    ProcessResult r = savedb({"decipher", save, plain});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(testsupport::readFile(plain).compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    EXPECT_EQ(onePlain(plain, "SELECT NAME || ':' || COIN FROM USERINFO"), "Ann:1234");
    EXPECT_EQ(onePlain(plain, "SELECT CARKEY FROM CARINFO"), "jeep");
    EXPECT_EQ(r.output.find(m_defaultId), std::string::npos);
    EXPECT_EQ(r.output.find(PlatFormUtil::openUDIDForIdentifier(m_defaultId)), std::string::npos);

    ASSERT_EQ(execPlain(plain, "UPDATE USERINFO SET COIN = 99999"), SQLITE_OK);
    std::string back = m_dir.file("edited.db");
    r = savedb({"encipher", plain, back});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(testsupport::readFile(back).compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    DBHandler db;
    ASSERT_TRUE(db.initWithFile(back, PlatFormUtil::openUDIDForIdentifier(m_defaultId)));
    EXPECT_TRUE(db.getMovedAsidePath().empty());
    EXPECT_EQ(db.getUserInfo()->nCoin, 99999);
    EXPECT_EQ(db.getUserInfo()->strName, "Ann");
    EXPECT_TRUE(db.isCarUnlocked("jeep"));
}

TEST_F(SaveDbToolTest, TheIdentifierCanComeFromAFileOrASettingsFile) {
    std::string save = makeSave("custom.db", "custom-id");
    ProcessResult wrong = savedb({"decipher", save, m_dir.file("a.db")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.output.find("not a save file under this identifier"), std::string::npos) << wrong.output;
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("a.db")));

    std::string idFile = m_dir.file("id.txt"), settings = m_dir.file("settings.json");
    testsupport::writeFile(idFile, "custom-id\r\n");
    testsupport::writeFile(settings, "{\"music_on\": true, \"db_identifier\": \"custom-id\"}");
    ProcessResult byFile = savedb({"decipher", save, m_dir.file("b.db"), "--identifier-file", idFile});
    ASSERT_EQ(byFile.exitCode, 0) << byFile.output;
    EXPECT_EQ(onePlain(m_dir.file("b.db"), "SELECT COIN FROM USERINFO"), "1234");
    ProcessResult bySettings = savedb({"--settings-file", settings, "decipher", save, m_dir.file("c.db")});
    ASSERT_EQ(bySettings.exitCode, 0) << bySettings.output;
    EXPECT_EQ(bySettings.output.find("custom-id"), std::string::npos);
}

TEST_F(SaveDbToolTest, AnExistingOutputIsReplacedOnlyWithForce) {
    std::string save = makeSave("data.db", m_defaultId), out = m_dir.file("out.db");
    testsupport::writeFile(out, "precious");
    ProcessResult r = savedb({"decipher", save, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("--force"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(out), "precious");
    r = savedb({"decipher", save, out, "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(onePlain(out, "SELECT COIN FROM USERINFO"), "1234");
}

TEST_F(SaveDbToolTest, EncipheringGivesPagesOfOneBlockWhateverTheSource) {
    std::string plain = m_dir.file("big-pages.db");
    ASSERT_EQ(execPlain(plain, "PRAGMA page_size=4096; CREATE TABLE t(v); INSERT INTO t VALUES ('kept');"),
              SQLITE_OK);
    ASSERT_EQ(onePlain(plain, "PRAGMA page_size"), "4096");
    std::string save = m_dir.file("save.db"), again = m_dir.file("again.db");
    ProcessResult r = savedb({"encipher", plain, save});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(testsupport::readFile(save).size() % 1024, 0u);
    ASSERT_EQ(savedb({"decipher", save, again}).exitCode, 0);
    EXPECT_EQ(onePlain(again, "PRAGMA page_size"), "1024");
    EXPECT_EQ(onePlain(again, "SELECT v FROM t"), "kept");
}

TEST_F(SaveDbToolTest, ShowPrintsTheSaveAndSetChangesOneValueInPlace) {
    std::string save = makeSave("data.db", m_defaultId);
    {
        DBHandler db;
        ASSERT_TRUE(db.initWithFile(save, PlatFormUtil::openUDIDForIdentifier(m_defaultId)));
        MapInfo_DB meadow = db.getMapsDB().at("meadow");
        meadow.nBestDistance = 960;
        ASSERT_TRUE(db.updateMap(meadow));
        UnsentPVPRep rep;
        rep.strKey = "5_1";
        rep.nPvpId = 5;
        rep.nRound = 1;
        rep.fRepTime = 31.5f;
        ASSERT_TRUE(db.saveUnsentPVPRep(rep));
    }
    ProcessResult shown = savedb({"show", save});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    for (const char* line :
         {"coins: 1234\n", "  jeep: engine 1, suspension 1, tires 1, tank 1, downforce 1, air 2\n",
          "  meadow: best 960 m\n", "  5_1: match 5, round 1, 31.50 s\n"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << " in:\n" << shown.output;

    struct Case {
        std::vector<std::string> args;  // after "set SAVE.db"
        int exitCode;
        const char* says;  // in the output
    } cases[] = {
        {{"coins", "3000"}, 0, "coins 3000"},
        {{"car", "jeep", "engine", "5"}, 0, "car jeep engine 5"},
        {{"car", "jeep", "tank", "3"}, 0, ""},
        {{"map", "desert", "unlocked"}, 0, ""},
        {{"map", "meadow", "unlocked"}, 0, ""},  // already unlocked: its best stays
        {{"car", "buggy", "engine", "2"}, 1, "'buggy' is not unlocked"},
        {{"car", "jeep", "wings", "2"}, 1, "unknown upgrade 'wings'"},
        {{"coins", "lots"}, 2, "whole number"},
        {{"coins", "99999999999"}, 2, "whole number"},
        {{"coins"}, 2, "one number"},
        {{"car", "jeep", "engine"}, 2, "a car key, an upgrade and a level"},
        {{"map", "desert", "locked"}, 2, "the word unlocked"},
        {{"map", "a'b", "unlocked"}, 2, "letters, digits"},
        {{"gems", "5"}, 2, "coins, car or map"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", save};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = savedb(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.says << " in:\n" << r.output;
    }
    // Still a save the game opens under its key, with the changes and nothing else changed.
    EXPECT_NE(testsupport::readFile(save).compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    DBHandler db;
    ASSERT_TRUE(db.initWithFile(save, PlatFormUtil::openUDIDForIdentifier(m_defaultId)));
    EXPECT_TRUE(db.getMovedAsidePath().empty());
    EXPECT_EQ(db.getUserInfo()->nCoin, 3000);
    EXPECT_EQ(db.getUserInfo()->strName, "Ann");
    EXPECT_EQ(db.getCarDBByKey("jeep").nEngine, 5);
    EXPECT_EQ(db.getCarDBByKey("jeep").nPower, 3);
    EXPECT_EQ(db.getCarDBByKey("jeep").nSuspension, 1);
    EXPECT_TRUE(db.isMapUnlocked("desert"));
    EXPECT_EQ(db.getMapsDB().at("meadow").nBestDistance, 960);
    EXPECT_FALSE(db.isCarUnlocked("buggy"));
    EXPECT_EQ(db.queryAllUnsentPvpRep().size(), 1u);

    // The game has the save open (db above): an edit is refused and changes nothing; show still reads.
    ProcessResult refused = savedb({"set", save, "coins", "5"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("open in a running game"), std::string::npos) << refused.output;
    EXPECT_EQ(savedb({"show", save}).exitCode, 0);
    db.close();
    DBHandler after;
    ASSERT_TRUE(after.initWithFile(save, PlatFormUtil::openUDIDForIdentifier(m_defaultId)));
    EXPECT_EQ(after.getUserInfo()->nCoin, 3000);
    after.close();
    // A wrong identifier is refused before anything is written.
    std::string idFile = m_dir.file("id.txt");
    testsupport::writeFile(idFile, "someone-else\n");
    ProcessResult wrongKey = savedb({"set", save, "coins", "1", "--identifier-file", idFile});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_NE(wrongKey.output.find("not a save file under this identifier"), std::string::npos);
}

TEST_F(SaveDbToolTest, BadUsageExitsWithTwo) {
    std::string save = makeSave("data.db", m_defaultId);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"unpack", save, m_dir.file("x.db")},
        {"decipher", save},
        {"decipher", save, m_dir.file("x.db"), m_dir.file("y.db")},
        {"decipher", save, save},
        {"decipher", save, m_dir.file("x.db"), "--identifier-file"},
        {"decipher", save, m_dir.file("x.db"), "--identifier-file", "a", "--settings-file", "b"},
        {"decipher", save, m_dir.file("x.db"), "--quiet"},
        {"show"},
        {"show", save, save},
        {"show", save, "--force"},
        {"set", save},
    };
    for (const auto& args : cases) {
        ProcessResult r = savedb(args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("Usage: kestrun-savedb"), std::string::npos);
    }
    EXPECT_EQ(savedb({"--help"}).exitCode, 0);
    ProcessResult missing = savedb({"decipher", m_dir.file("none.db"), m_dir.file("x.db")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("does not exist"), std::string::npos);
}

}  // namespace
