#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/base/FileUtils.h"
#include "game/database/DBHandler.h"
#include "game/database/PageCipherVfs.h"
#include "game/database/SaveTestSupport.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

class DBHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savetest::loadCatalogues();
        m_path = m_dir.file("data.db");
    }
    bool open(DBHandler& db) { return db.initWithFile(m_path, savetest::passphrase()); }
    std::string plainCopy() {
        std::string plain = savetest::decipherFile(m_path, savetest::passphrase());
        std::string out = m_dir.file("plain-" + std::to_string(m_copies++) + ".db");
        testsupport::writeFile(out, plain);
        return out;
    }
    std::vector<std::string> movedAside() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
            if (e.path().filename().string().find(".unreadable-") != std::string::npos)
                names.push_back(e.path().string());
        return names;
    }
    TempDir m_dir;
    std::string m_path;
    int m_copies = 0;
};

TEST_F(DBHandlerTest, FirstStartWritesThePlayerTheFirstNormalMapAndTheJeep) {
    DBHandler db;
    ASSERT_TRUE(open(db));
    const UserInfo_DB* user = db.getUserInfo();
    EXPECT_EQ(user->nCoin, 0);
    EXPECT_EQ(user->nVersion, 1);
    EXPECT_EQ(user->nUserId, 0);
    EXPECT_TRUE(user->strName.empty());
    ASSERT_EQ(db.getMapsDB().size(), 1u);
    EXPECT_TRUE(db.isMapUnlocked("meadow"));
    EXPECT_EQ(db.getMapsDB().at("meadow").nBestDistance, 0);
    EXPECT_FALSE(db.isMapUnlocked("dunes"));
    EXPECT_FALSE(db.isMapUnlocked("duelmap"));
    ASSERT_EQ(db.getCarsDB().size(), 1u);
    EXPECT_FALSE(db.isCarUnlocked("buggy"));
    CarInfo_DB jeep = db.getCarDBByKey("jeep");
    EXPECT_EQ(jeep.nMidAir, 2);
    EXPECT_EQ(jeep.nEngine, 3);
    EXPECT_EQ(jeep.nTire, 4);
    EXPECT_EQ(jeep.nSuspension, 5);
    EXPECT_EQ(jeep.nPower, 6);
    EXPECT_EQ(jeep.nDownForce, 7);
    EXPECT_EQ(jeep.nWeightFactor, 8);
    EXPECT_EQ(jeep.nFourWD, 9);
    EXPECT_EQ(jeep.nBooster, 10);
    EXPECT_EQ(jeep.nGravityScale, 11);
    db.close();

    // The rows are in the file, column for column.
    std::string plain = plainCopy();
    EXPECT_EQ(savetest::query(plain, "SELECT * FROM USERINFO"),
              std::vector<std::string>{"0|0||0|0|1|0|0|0|"});
    EXPECT_EQ(savetest::query(plain, "SELECT * FROM MAPINFO"), std::vector<std::string>{"meadow|0|"});
    EXPECT_EQ(savetest::query(plain, "SELECT * FROM CARINFO"),
              std::vector<std::string>{"jeep|6|3|5|4|7|8|9|10|2|11|"});
    EXPECT_EQ(savetest::query(plain, "SELECT count(*) FROM UNSENT_PVPREP"), std::vector<std::string>{"0"});
}

TEST_F(DBHandlerTest, EveryPageOfTheFileIsEnciphered) {
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        UserInfo_DB* user = db.getUserInfo();
        user->strName = "PLAIN-NAME-MARKER";
        user->nCoin = 4321;
        ASSERT_TRUE(db.updateUser(user));
        for (int i = 0; i < 40; ++i) {
            MapInfo_DB m{"map-" + std::to_string(i), i * 10, std::string(200, 'r')};
            ASSERT_TRUE(db.updateMap(m));
        }
    }
    std::string raw = testsupport::readFile(m_path);
    ASSERT_GT(raw.size(), 4u * 1024);
    EXPECT_EQ(raw.size() % 1024, 0u);
    EXPECT_NE(raw.compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    EXPECT_EQ(raw.find("PLAIN-NAME-MARKER"), std::string::npos);
    EXPECT_EQ(raw.find("CREATE TABLE"), std::string::npos);

    std::string plain = plainCopy();
    ASSERT_EQ(testsupport::readFile(plain).compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    EXPECT_EQ(savetest::query(plain, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(savetest::query(plain, "PRAGMA page_size"), std::vector<std::string>{"1024"});
    EXPECT_EQ(savetest::query(plain, "SELECT NAME, COIN FROM USERINFO"),
              std::vector<std::string>{"PLAIN-NAME-MARKER|4321"});
    EXPECT_EQ(savetest::query(plain, "SELECT count(*), sum(BESTDISTANCE) FROM MAPINFO"),
              std::vector<std::string>{"41|7800"});
}

TEST_F(DBHandlerTest, ASecondStartReadsTheSameRowsAndWritesNothing) {
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        db.getUserInfo()->nCoin = 777;
        db.getUserInfo()->nMask |= 4;
        ASSERT_TRUE(db.updateUser(db.getUserInfo()));
        CarInfo_DB buggy = DBHandler::defaultCarRow("buggy");
        buggy.nEngine = 5;
        ASSERT_TRUE(db.updateCar(buggy));
    }
    std::string before = testsupport::readFile(m_path);
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        EXPECT_EQ(db.getUserInfo()->nCoin, 777);
        EXPECT_EQ(db.getUserInfo()->nMask, 4);
        EXPECT_EQ(db.getCarDBByKey("buggy").nEngine, 5);
        EXPECT_EQ(db.getCarsDB().size(), 2u);
        EXPECT_EQ(db.getMapsDB().size(), 1u);
    }
    EXPECT_EQ(testsupport::readFile(m_path), before);
    EXPECT_FALSE(std::filesystem::exists(m_path + "-journal"));
}

TEST_F(DBHandlerTest, CarAndMapWritesUpdateTheirCacheEntry) {
    DBHandler db;
    ASSERT_TRUE(open(db));
    CarInfo_DB buggy = DBHandler::defaultCarRow("buggy");
    ASSERT_TRUE(db.updateCar(buggy));
    EXPECT_TRUE(db.isCarUnlocked("buggy"));
    EXPECT_EQ(db.getCarDBByKey("buggy").nMidAir, 3);
    buggy.nMidAir = 9;
    ASSERT_TRUE(db.updateCar(buggy));
    EXPECT_EQ(db.getCarDBByKey("buggy").nMidAir, 9);
    MapInfo_DB dunes{"dunes", 0, ""};
    ASSERT_TRUE(db.updateMap(dunes));
    dunes.nBestDistance = 1499;
    ASSERT_TRUE(db.updateMap(dunes));
    EXPECT_EQ(db.getMapsDB().at("dunes").nBestDistance, 1499);
    db.close();
    EXPECT_FALSE(db.isCarUnlocked("buggy"));  // close frees the caches

    DBHandler again;
    ASSERT_TRUE(open(again));
    EXPECT_EQ(again.getCarsDB().size(), 2u);
    EXPECT_EQ(again.getCarDBByKey("buggy").nMidAir, 9);
    EXPECT_EQ(again.getMapsDB().size(), 2u);
    EXPECT_EQ(again.getMapsDB().at("dunes").nBestDistance, 1499);
}

TEST_F(DBHandlerTest, UnsentReplayQueue) {
    DBHandler db;
    ASSERT_TRUE(open(db));
    ASSERT_TRUE(db.saveUnsentPVPRep({"12_10", 12, 10, 41.5f}));
    ASSERT_TRUE(db.saveUnsentPVPRep({"7_0", 7, 0, 12.25f}));
    ASSERT_TRUE(db.saveUnsentPVPRep({"7_0", 7, 0, 30.75f}));  // the same key: one row, the later values
    std::vector<UnsentPVPRep> reps = db.queryAllUnsentPvpRep();
    ASSERT_EQ(reps.size(), 2u);
    for (const UnsentPVPRep& r : reps) {
        if (r.strKey == "7_0") {
            EXPECT_FLOAT_EQ(r.fRepTime, 30.75f);
        }
    }
    // Rows come in (match, round) order, numerically, whatever order they were written in.
    ASSERT_TRUE(db.saveUnsentPVPRep({"12_9", 12, 9, 1.0f}));
    ASSERT_TRUE(db.saveUnsentPVPRep({"7_1", 7, 1, 2.0f}));
    std::vector<std::string> keys;
    for (const UnsentPVPRep& r : db.queryAllUnsentPvpRep()) keys.push_back(r.strKey);
    EXPECT_EQ(keys, (std::vector<std::string>{"7_0", "7_1", "12_9", "12_10"}));
    ASSERT_TRUE(db.removeUnsentPVPRep("12_9"));
    ASSERT_TRUE(db.removeUnsentPVPRep("7_1"));
    EXPECT_TRUE(db.isRepUnsent("12_10"));
    EXPECT_FALSE(db.isRepUnsent("12_1"));        // whole-key comparison
    EXPECT_TRUE(db.removeUnsentPVPRep("99_9"));  // missing: succeeds, changes nothing
    EXPECT_EQ(db.queryAllUnsentPvpRep().size(), 2u);
    EXPECT_TRUE(db.removeUnsentPVPRep("12_10"));
    EXPECT_FALSE(db.isRepUnsent("12_10"));
    EXPECT_EQ(db.queryAllUnsentPvpRep().size(), 1u);
}

TEST_F(DBHandlerTest, LowerWinCountIsLoggedAndStoredAllTheSame) {
    DBHandler db;
    ASSERT_TRUE(open(db));
    db.setPvpWinCount(7);
    LogCapture log;
    db.setPvpWinCount(3);
    EXPECT_TRUE(log.contains("DBHandler::setPvpWinCount -- error"));
    db.close();
    ASSERT_TRUE(open(db));
    EXPECT_EQ(db.getUserInfo()->nWin, 3);
}

TEST_F(DBHandlerTest, UnknownCarGivesAnEmptyRecord) {
    DBHandler db;
    ASSERT_TRUE(open(db));
    LogCapture log;
    CarInfo_DB none = db.getCarDBByKey("tank");
    EXPECT_TRUE(log.contains("DBHandler::getCarDBByKey -- error!"));
    EXPECT_TRUE(none.strCarKey.empty());
    EXPECT_EQ(none.nEngine, 0);
    EXPECT_EQ(none.nGravityScale, 0);
}

TEST_F(DBHandlerTest, UnreadableSavesAreMovedAsideUntouchedAndAFreshSaveStarts) {
    // Random bytes with a stray journal, and a plain SQLite database (the game's own data, unenciphered).
    auto garbage = [&] {
        std::string bytes(8192, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
        testsupport::writeFile(m_path, bytes);
        testsupport::writeFile(m_path + "-journal", "left by a crash");
    };
    auto plainDatabase = [&] {
        sqlite3* raw = nullptr;
        sqlite3_open(m_path.c_str(), &raw);
        sqlite3_exec(raw, "CREATE TABLE USERINFO(KEY integer primary key, COIN integer)", nullptr, nullptr,
                     nullptr);
        sqlite3_close(raw);
    };
    auto truncated = [&] { testsupport::writeFile(m_path, std::string(600, 'x')); };
    for (const auto& make : std::vector<std::function<void()>>{garbage, plainDatabase, truncated}) {
        for (const std::string& f : movedAside()) std::filesystem::remove(f);
        std::filesystem::remove(m_path);
        std::filesystem::remove(m_path + "-journal");
        make();
        std::string original = testsupport::readFile(m_path);
        std::string journal = testsupport::readFile(m_path + "-journal");

        LogCapture log;
        DBHandler db;
        ASSERT_TRUE(open(db));
        ASSERT_FALSE(db.getMovedAsidePath().empty());
        EXPECT_NE(db.getMovedAsidePath().find("data.db.unreadable-20"), std::string::npos);
        EXPECT_EQ(testsupport::readFile(db.getMovedAsidePath()), original);
        EXPECT_EQ(testsupport::readFile(db.getMovedAsidePath() + "-journal"), journal);
        EXPECT_TRUE(log.contains("kept as " + db.getMovedAsidePath()));
        // The fresh save is a first start.
        EXPECT_EQ(db.getUserInfo()->nCoin, 0);
        EXPECT_TRUE(db.isCarUnlocked("jeep"));
        EXPECT_TRUE(db.isMapUnlocked("meadow"));
        EXPECT_EQ(movedAside().size(), journal.empty() ? 1u : 2u);
    }
}

TEST_F(DBHandlerTest, ASaveUnderAnotherKeyKeepsItsCrashJournalForRecovery) {
    const std::string other = "another passphrase";
    {
        DBHandler db;
        ASSERT_TRUE(db.initWithFile(m_path, other));
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(db.updateMap({"m" + std::to_string(i), i, std::string(300, 'a')}));
    }
    std::string committed = testsupport::readFile(m_path);
    // Leave the file as a crash in the middle of a transaction would: pages spilled, journal hot.
    std::string crashedDb, crashedJournal;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(PageCipherVfs::open(m_path, other.data(), static_cast<int>(other.size()),
                                      SQLITE_OPEN_READWRITE, &raw),
                  SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(raw, "PRAGMA cache_size=2; BEGIN; UPDATE MAPINFO SET RESERVE = hex(randomblob(400))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        crashedDb = testsupport::readFile(m_path);
        crashedJournal = testsupport::readFile(m_path + "-journal");
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    ASSERT_NE(crashedDb, committed);
    ASSERT_FALSE(crashedJournal.empty());
    testsupport::writeFile(m_path, crashedDb);
    testsupport::writeFile(m_path + "-journal", crashedJournal);

    DBHandler db;
    ASSERT_TRUE(open(db));
    std::string aside = db.getMovedAsidePath();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(testsupport::readFile(aside), crashedDb);
    EXPECT_EQ(testsupport::readFile(aside + "-journal"), crashedJournal);
    db.close();

    // With its own key the moved save still recovers: the journal rolls the half-done update back.
    DBHandler recovered;
    ASSERT_TRUE(recovered.initWithFile(aside, other));
    EXPECT_TRUE(recovered.getMovedAsidePath().empty());
    ASSERT_EQ(recovered.getMapsDB().size(), 31u);
    EXPECT_EQ(recovered.getMapsDB().at("m7").strReserve, std::string(300, 'a'));
}

// A save from before some tables existed gets them on its next start, its rows kept.
TEST_F(DBHandlerTest, ASaveWithoutTheNewerTablesGetsThemAndKeepsItsRows) {
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        db.getUserInfo()->nCoin = 321;
        ASSERT_TRUE(db.updateUser(db.getUserInfo()));
    }
    sqlite3* older = nullptr;
    const std::string& pass = savetest::passphrase();
    ASSERT_EQ(PageCipherVfs::open(m_path, pass.data(), static_cast<int>(pass.size()), SQLITE_OPEN_READWRITE,
                                  &older),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(older, "DROP TABLE PVPKEY; DROP TABLE UNSENT_PVPREP", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(older);
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        EXPECT_EQ(db.getUserInfo()->nCoin, 321);
        ASSERT_TRUE(db.setPlayerKey(7, "secret"));
        EXPECT_EQ(db.getPlayerKey(7), "secret");
    }
    std::string plain = plainCopy();
    EXPECT_EQ(savetest::query(plain, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"CARINFO", "MAPINFO", "PVPKEY", "UNSENT_PVPREP", "USERINFO"}));
    EXPECT_EQ(savetest::query(plain, "SELECT USERID, SECRET FROM PVPKEY"), std::vector<std::string>{"7|secret"});
    EXPECT_FALSE(std::filesystem::exists(m_path + "-journal"));
}

TEST_F(DBHandlerTest, ABusySaveIsLeftAloneAndInitFails) {
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
    }
    std::string before = testsupport::readFile(m_path);
    sqlite3* holder = nullptr;
    const std::string& pass = savetest::passphrase();
    ASSERT_EQ(PageCipherVfs::open(m_path, pass.data(), static_cast<int>(pass.size()), SQLITE_OPEN_READWRITE,
                                  &holder),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        LogCapture log;
        DBHandler db;
        EXPECT_FALSE(open(db));
        EXPECT_TRUE(log.contains("init--0"));
        EXPECT_TRUE(log.contains("Error initializing DB"));
        EXPECT_TRUE(db.getMovedAsidePath().empty());
        EXPECT_FALSE(db.updateUser(db.getUserInfo()));
        EXPECT_TRUE(log.contains("Error in updateUser"));
        EXPECT_FALSE(db.isCarUnlocked("jeep"));
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(movedAside().empty());
    EXPECT_EQ(testsupport::readFile(m_path), before);
}

TEST_F(DBHandlerTest, ASaveTheSystemWillNotOpenIsLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<bool()> make;  // false: the case cannot be shown here
        const char* error;
    } cases[] = {
        {"a directory in its place", [&] { return std::filesystem::create_directory(m_path); },
         "Is a directory"},
        {"no read or write permission",
         [&] {
             {
                 DBHandler db;
                 if (!open(db)) return false;
             }
             chmod(m_path.c_str(), 0);
             return geteuid() != 0;  // root opens it all the same
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_path);
        if (!c.make()) continue;
        LogCapture log;
        DBHandler db;
        EXPECT_FALSE(open(db));
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(db.getOpenError(), m_path + ": " + c.error);
        EXPECT_TRUE(log.contains(m_path + ": " + c.error));
        EXPECT_TRUE(db.getMovedAsidePath().empty());
        EXPECT_TRUE(movedAside().empty());
        EXPECT_TRUE(std::filesystem::exists(m_path));
        EXPECT_FALSE(db.isCarUnlocked("jeep"));
        chmod(m_path.c_str(), 0700);
    }
}

TEST_F(DBHandlerTest, EveryStartWritesTheDefaultRowsThatAreMissing) {
    // A start without catalogues writes the player only; the player earns coins.
    GameDataLoader::m_instance.loadLines({});
    MapInfoLoader::m_instance.loadLines({});
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        db.getUserInfo()->nCoin = 700;
        ASSERT_TRUE(db.updateUser(db.getUserInfo()));
    }
    savetest::loadCatalogues();
    {
        DBHandler db;
        ASSERT_TRUE(open(db));
        EXPECT_EQ(db.getUserInfo()->nCoin, 700);
        EXPECT_TRUE(db.isCarUnlocked("jeep"));
        EXPECT_EQ(db.getCarDBByKey("jeep").nEngine, 3);
        EXPECT_TRUE(db.isMapUnlocked("meadow"));
    }
    std::string plain = plainCopy();
    EXPECT_EQ(savetest::query(plain, "SELECT CARKEY FROM CARINFO"), std::vector<std::string>{"jeep"});
    EXPECT_EQ(savetest::query(plain, "SELECT MAPKEY FROM MAPINFO"), std::vector<std::string>{"meadow"});
    EXPECT_EQ(savetest::query(plain, "SELECT COIN FROM USERINFO"), std::vector<std::string>{"700"});
}

TEST_F(DBHandlerTest, TheFirstStartRowsAreWrittenAllOrNone) {
    // A save whose car table refuses every row: the first start's last write fails.
    {
        sqlite3* raw = nullptr;
        const std::string& pass = savetest::passphrase();
        ASSERT_EQ(PageCipherVfs::open(m_path, pass.data(), static_cast<int>(pass.size()),
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &raw),
                  SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(raw,
                         "PRAGMA page_size=1024; CREATE TABLE CARINFO(CARKEY text primary key, POWER "
                         "integer, ENGINE integer, SUSPENSION integer, TIRE integer, DOWNFORCE integer, "
                         "WEIGHTFACTOR integer, FOURWD integer, BOOSTER integer, MIDAIR integer, "
                         "GRAVITYSCALE integer, RESERVE text); CREATE TRIGGER refuse BEFORE INSERT ON "
                         "CARINFO BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    }
    {
        LogCapture log;
        DBHandler db;
        EXPECT_FALSE(open(db));
        EXPECT_TRUE(log.contains("Error in updateCar"));
        EXPECT_FALSE(db.isCarUnlocked("jeep"));
        EXPECT_FALSE(db.isMapUnlocked("meadow"));
    }
    std::string plain = plainCopy();
    EXPECT_EQ(savetest::query(plain, "SELECT count(*) FROM USERINFO"), std::vector<std::string>{"0"});
    EXPECT_EQ(savetest::query(plain, "SELECT count(*) FROM MAPINFO"), std::vector<std::string>{"0"});
}

TEST_F(DBHandlerTest, FirstStartWithoutCataloguesWritesOnlyThePlayer) {
    GameDataLoader::m_instance.loadLines({});
    MapInfoLoader::m_instance.loadLines(GameUtil::splitLines("#MAPINFOS\nt\nduel,Duel,pvp,1,x,0\n"));
    LogCapture log;
    DBHandler db;
    EXPECT_TRUE(open(db));
    EXPECT_TRUE(log.contains("no normal map"));
    EXPECT_TRUE(log.contains("no \"jeep\""));
    EXPECT_TRUE(db.getMapsDB().empty());
    EXPECT_TRUE(db.getCarsDB().empty());
    EXPECT_FALSE(log.contains("Assert failed"));
}

TEST_F(DBHandlerTest, InitUsesTheWritableDirectoryAndTheIdentifierPassphrase) {
    kengine::FileUtils& fu = kengine::FileUtils::getInstance();
    std::string saved = fu.getWritablePath();
    ASSERT_TRUE(fu.setWritablePath(m_dir.path()));
    {
        DBHandler db;
        ASSERT_TRUE(db.init());
    }
    if (!saved.empty()) fu.setWritablePath(saved);
    EXPECT_EQ(savetest::query(plainCopy(), "SELECT MAPKEY FROM MAPINFO"), std::vector<std::string>{"meadow"});
}

TEST(DBHandlerClampTest, CoinSumsStayWithinInt32) {
    EXPECT_EQ(DBHandler::addClamped(10, 5), 15);
    EXPECT_EQ(DBHandler::addClamped(10, -50), 0);
    EXPECT_EQ(DBHandler::addClamped(INT32_MAX - 1, 5), INT32_MAX);
    EXPECT_EQ(DBHandler::addClamped(0, INT64_MAX / 2), INT32_MAX);
}

}  // namespace
