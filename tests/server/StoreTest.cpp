// The stores themselves: a first server's database migrated in place, a newer one refused, names
// unique by their folded key in both databases.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "protocol/RequestBodies.h"
#include "server/HouseRuns.h"
#include "server/LevelStore.h"
#include "server/MatchService.h"
#include "server/MatchStore.h"
#include "server/PvpMapCatalogue.h"
#include "server/RunFiles.h"
#include "server/Schema.h"
#include "server/ServerTestSupport.h"
#include "server/SqliteStore.h"

using servertest::StoreKind;

namespace {

// The first server's layout (schema version 1, no version table), with one player and one match.
const char* kVersion1 =
    "CREATE TABLE players(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " house INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,"
    " created REAL NOT NULL DEFAULT (julianday('now')));"
    "CREATE TABLE waiting(player INTEGER PRIMARY KEY REFERENCES players(id), since REAL NOT NULL);"
    "CREATE TABLE matches(id INTEGER PRIMARY KEY AUTOINCREMENT, maker INTEGER NOT NULL REFERENCES "
    "players(id),"
    " joiner INTEGER NOT NULL REFERENCES players(id), round INTEGER NOT NULL DEFAULT 0, turn INTEGER NOT "
    "NULL,"
    " rs INTEGER NOT NULL DEFAULT 1, maker_wins INTEGER NOT NULL DEFAULT 0,"
    " maker_losses INTEGER NOT NULL DEFAULT 0, joiner_wins INTEGER NOT NULL DEFAULT 0,"
    " joiner_losses INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE rounds(match INTEGER NOT NULL REFERENCES matches(id), round INTEGER NOT NULL,"
    " map TEXT NOT NULL, recorder_time REAL, racer_time REAL, PRIMARY KEY(match, round));"
    "CREATE TABLE replays(match INTEGER NOT NULL REFERENCES matches(id), round INTEGER NOT NULL,"
    " driver INTEGER NOT NULL REFERENCES players(id), bytes BLOB NOT NULL, time REAL NOT NULL,"
    " stored REAL NOT NULL DEFAULT (julianday('now')), PRIMARY KEY(match, round, driver));"
    "INSERT INTO players(name, wins) VALUES('Ann', 2), ('Bo', 1);"
    "INSERT INTO matches(maker, joiner, round, turn, maker_wins, joiner_losses) VALUES(1, 2, 3, 2, 2, 2);"
    "INSERT INTO rounds(match, round, map) VALUES(1, 3, 'pvp_dunes');"
    "INSERT INTO replays(match, round, driver, bytes, time) VALUES(1, 2, 2, x'0102', 50.0);";

template <class F>
void inTransaction(kserver::Store& store, F f) {
    store.transact([&](kserver::SqlSession& s) {
        kserver::MatchStore db(s);
        f(db);
        return true;
    });
}

TEST(StoreTest, AFirstServersFileIsMigratedInPlaceAndANewerOneRefused) {
    testsupport::TempDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("kestrun-server.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kVersion1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    kserver::StoreOptions o;
    o.dataDir = dir.path();
    std::string why;
    std::unique_ptr<kserver::Store> store = kserver::openStore(o, &why);
    ASSERT_TRUE(store) << why;
    EXPECT_EQ(store->schemaVersion(), kserver::kSchemaVersion);
    inTransaction(*store, [](kserver::MatchStore& db) {
        EXPECT_EQ(db.findPlayer("ann"), 1);
        EXPECT_EQ(db.addPlayer("ANN", false), 0);  // the old names keep their place
        EXPECT_EQ(db.wins(1), 2);
        kserver::MatchRow m;
        ASSERT_TRUE(db.match(1, &m));
        EXPECT_EQ(m.round, 3);
        EXPECT_EQ(m.turn, 2);
        EXPECT_EQ(db.roundMap(1, 3), "pvp_dunes");
        std::vector<unsigned char> bytes;
        std::string file;
        EXPECT_TRUE(db.replay(1, 2, 2, &bytes, &file));
        EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2}));  // an old run stays in its row
        EXPECT_EQ(file, "");
        EXPECT_EQ(db.storedBytes(2), 2);
        EXPECT_GT(db.addPlayer("Cy", false), 2);
    });
    store.reset();
    // Opened again: nothing to do.
    store = kserver::openStore(o, &why);
    ASSERT_TRUE(store) << why;
    store->transact([](kserver::SqlSession& s) {
        s.query("UPDATE schema_version SET version = 99");
        return true;
    });
    store.reset();
    EXPECT_FALSE(kserver::openStore(o, &why));
    EXPECT_NE(why.find("newer"), std::string::npos) << why;
}

class StoreKindTest : public ::testing::TestWithParam<StoreKind> {};

// A version 2 database, whose keys folded ASCII letters only, reaches version 3: names that now fold to
// one key leave it to the oldest player, the others keep their id, name and matches under the key with
// "#<id>" and are logged; two servers starting at once over it migrate it once.
TEST_P(StoreKindTest, VersionThreeFoldsTheKeysAgainAndTheOlderPlayerKeepsAShared) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    testsupport::TempDir dir;
    std::string why, url;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(GetParam(), dir.path(), &why, &url);
    ASSERT_TRUE(store) << why;
    struct {
        const char* name;
        const char* v2Key;  // what version 2 stored
        double created;
        const char* key;  // after version 3
    } rows[] = {
        {"\xc3\x84nn", "\xc3\x84nn", 2461002, "\xc3\xa4nn#1#1"},  // 1 Änn: newer than 2; "änn#1" is 3's
        {"\xc3\xa4NN", "\xc3\xa4nn", 2461001, "\xc3\xa4nn"},      // 2 äNN: the oldest keeps the key
        {"\xc3\xa4nn#1", "\xc3\xa4nn#1", 2461003, "\xc3\xa4nn#1"},
        {"  Cy ", "  cy ", 2461004, "cy"},  // stored before blanks were cut
        {"\xef\xbc\xa3\xef\xbc\xb9", "\xef\xbc\xa3\xef\xbc\xb9", 2461005, "cy#5"},  // full-width
        {"Bo", "bo", 2461006, "bo"},
        {"\xe2\x80\xae"
         "ecilA",
         "\xe2\x80\xae"
         "ecila",
         2461007, "ecila"},  // stored before it was refused
    };
    store->transact([&](kserver::SqlSession& s) {
        for (const auto& r : rows)
            s.query("INSERT INTO players(name, name_key, created) VALUES($1, $2, $3)",
                    {r.name, r.v2Key, r.created});
        // Back to version 2's layout: what later versions add goes.
        s.script(
            "DROP TABLE level_runs; DROP TABLE levels; DROP TABLE player_keys; DROP INDEX replays_driver;"
            "ALTER TABLE replays DROP COLUMN file; ALTER TABLE replays DROP COLUMN size;");
        s.query("UPDATE schema_version SET version = 2");
        kserver::MatchStore(s).createMatch(1, 6);
        return true;
    });
    store.reset();

    kserver::StoreOptions o;
    o.dataDir = dir.path();
    o.dbUrl = url;
    o.pool = 2;
    std::mutex logMutex;
    std::vector<std::string> log;
    o.log = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(line);
    };
    std::unique_ptr<kserver::Store> other;
    std::string otherWhy;
    std::thread second([&] { other = kserver::openStore(o, &otherWhy); });
    store = kserver::openStore(o, &why);
    second.join();
    ASSERT_TRUE(store) << why;
    ASSERT_TRUE(other) << otherWhy;
    other.reset();

    EXPECT_EQ(store->schemaVersion(), kserver::kSchemaVersion);  // and on through the later versions
    ASSERT_EQ(log.size(), 2u) << "migrated once";
    EXPECT_NE(log[0].find("player 1 \"\xc3\x84nn\" has the name of older player 2"), std::string::npos)
        << log[0];
    EXPECT_NE(log[0].find("\"\xc3\xa4nn#1#1\""), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("player 5 "), std::string::npos) << log[1];
    store->transact([&](kserver::SqlSession& s) {
        std::vector<kserver::SqlRow> got = s.query("SELECT id, name, name_key FROM players ORDER BY id");
        EXPECT_EQ(s.query("SELECT version FROM schema_version").size(), 1u);
        EXPECT_EQ(got.size(), std::size(rows));
        for (size_t i = 0; i < got.size() && i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(got[i][0].asInt(), int(i + 1));
            EXPECT_EQ(got[i][1].s, rows[i].name) << "names are never rewritten";
            EXPECT_EQ(got[i][2].s, rows[i].key);
        }
        kserver::MatchStore db(s);
        EXPECT_EQ(db.findPlayer("\xc3\x84NN"), 2);
        EXPECT_EQ(db.findPlayer("cY"), 4);
        EXPECT_EQ(db.addPlayer("\xc3\xa4Nn", false), 0);  // taken, whatever the case
        EXPECT_EQ(db.addPlayer("CY", false), 0);
        EXPECT_EQ(db.matchCount(1), 1);
        EXPECT_GT(db.addPlayer("Dee", false), 7);
        return false;
    });
}

TEST_P(StoreKindTest, NamesAreUniqueByTheirFoldedKeyAndBytesComeBackWhole) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(GetParam(), dir.path(), &why);
    ASSERT_TRUE(store) << why;
    EXPECT_EQ(store->schemaVersion(), kserver::kSchemaVersion);
    inTransaction(*store, [](kserver::MatchStore& db) {
        int ann = db.addPlayer("Ann", false);
        EXPECT_GT(ann, 0);
        struct {
            const char* name;
            bool taken;
        } cases[] = {
            {"ann", true}, {"ANN", true}, {"Ann ", false}, {"Änn", false}, {"'; DROP TABLE x", false}};
        for (const auto& k : cases) EXPECT_EQ(db.addPlayer(k.name, false) == 0, k.taken) << k.name;
        EXPECT_EQ(db.findPlayer("aNN"), ann);
        int bo = db.findPlayer("'; DROP TABLE x");
        std::string name;
        ASSERT_TRUE(db.player(bo, &name, nullptr));
        EXPECT_EQ(name, "'; DROP TABLE x");  // a value, never SQL
        int m = db.createMatch(ann, bo);
        db.setRoundMap(m, 0, "pvp_meadow");
        db.setRoundMap(m, 0, "pvp_dunes");  // kept as first set
        EXPECT_EQ(db.roundMap(m, 0), "pvp_meadow");
        std::vector<unsigned char> all(256 * 3);
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(i * 7);
        db.storeReplay(m, 0, ann, all, "", 41.25);
        std::vector<unsigned char> back;
        std::string file;
        ASSERT_TRUE(db.replay(m, 0, ann, &back, &file));
        EXPECT_EQ(back, all);
        EXPECT_EQ(file, "");
        // A run in a file: the row names it and keeps its size for the quota, not its bytes.
        db.storeReplay(m, 1, ann, all, "0/1-1-1-abcDEF.rep", 40.5);
        ASSERT_TRUE(db.replay(m, 1, ann, &back, &file));
        EXPECT_TRUE(back.empty());
        EXPECT_EQ(file, "0/1-1-1-abcDEF.rep");
        EXPECT_EQ(db.storedBytes(ann), static_cast<int64_t>(2 * all.size()));
        EXPECT_THROW(db.storeReplay(m, 0, ann, all, "", 41.25), kserver::StoreError);  // stored once
    });
}

// Any exception out of a request, not only a storage error, rolls its transaction back: the next
// transaction on the same connection must not commit the failed one's writes.
TEST_P(StoreKindTest, EveryWayOutOfATransactionRollsItBack) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(GetParam(), dir.path(), &why);
    ASSERT_TRUE(store) << why;
    EXPECT_THROW(store->transact([](kserver::SqlSession& s) {
        kserver::MatchStore(s).addPlayer("Ghost", false);
        throw std::logic_error("a bug half-way through a request");
        return true;
    }),
                 std::logic_error);
    inTransaction(*store, [](kserver::MatchStore& db) { db.addPlayer("Next", false); });
    inTransaction(*store, [](kserver::MatchStore& db) {
        EXPECT_EQ(db.findPlayer("Ghost"), 0);
        EXPECT_GT(db.findPlayer("Next"), 0);
    });
}

// The SQLite store compiles each statement once and reuses it: every use starts from its own values
// alone, a failed use leaves it fit for the next, and a schema change recompiles it.
// Runs' files: every copy of a run gets a place of its own, the bytes come back whole, a removed run's
// space reads as zeros without touching its neighbours, names are only of their own form, and a second
// server on the same folder never writes into the first one's segment.
TEST(StoreTest, RunFilesKeepEachRunApartAndReadOnlyTheirOwnNames) {
    testsupport::TempDir dir;
    kserver::RunFiles files;
    std::string why;
    ASSERT_TRUE(files.open(dir.file("db-replays/deeper"), &why)) << why;
    std::vector<unsigned char> bytes(13000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 1);
    std::string a = files.put(bytes);
    std::string b = files.put({9, 8, 7});
    std::string c = files.put(bytes);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, "000001.runs:0:13000");
    EXPECT_EQ(b, "000001.runs:13000:3");
    std::vector<unsigned char> back;
    files.remove(b);
    ASSERT_TRUE(files.read(a, &back));
    EXPECT_EQ(back, bytes);
    ASSERT_TRUE(files.read(c, &back));
    EXPECT_EQ(back, bytes);
    ASSERT_TRUE(files.read(b, &back));
    EXPECT_EQ(back, (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_FALSE(files.read("000001.runs:26000:13004", &back)) << "past the segment's end";
    files.sync();

    struct {
        const char* name;
        bool ok;
    } names[] = {{"000001.runs:0:13000", true}, {"1234567.runs:99:1", true},   {"00001.runs:0:1", false},
                 {"000001.runs:0:0", false},    {"../000001.runs:0:1", false}, {"/etc/passwd", false},
                 {"000001.runs:0", false},      {"000001.runs:0:1:", false},   {"000001.runs:-1:1", false},
                 {"000001.txt:0:1", false},     {"000001.runs/..:0:1", false}, {"", false}};
    kserver::RunFiles::Place place;
    for (const auto& n : names) EXPECT_EQ(kserver::RunFiles::parse(n.name, &place), n.ok) << n.name;
    // A name of another form is never opened, even when such a file exists.
    testsupport::writeFile(dir.file("db-replays/deeper/secret"), "secret");
    EXPECT_FALSE(files.read("secret:0:6", &back));

    kserver::RunFiles second;
    ASSERT_TRUE(second.open(dir.file("db-replays/deeper"), &why)) << why;
    EXPECT_EQ(second.put({5}), "000002.runs:0:1");
    EXPECT_EQ(files.put({6}), "000001.runs:26003:1");
    ASSERT_TRUE(second.read("000001.runs:26003:1", &back));
    EXPECT_EQ(back, std::vector<unsigned char>{6});
}

// A full segment closes for new runs: the next goes to a new one, one larger than a segment gets one of
// its own, and every run reads back after the flush that covers the closed segments too.
TEST(StoreTest, RunFilesMoveOnToANewSegmentWhenOneIsFull) {
    testsupport::TempDir dir;
    kserver::RunFiles files(16);
    std::string why;
    ASSERT_TRUE(files.open(dir.path(), &why)) << why;
    const std::vector<unsigned char> ten(10, 1), big(40, 2), six(6, 3);
    std::vector<std::string> names = {files.put(ten), files.put(six), files.put(ten), files.put(big),
                                      files.put(six)};
    EXPECT_EQ(names, (std::vector<std::string>{"000001.runs:0:10", "000001.runs:10:6", "000002.runs:0:10",
                                               "000003.runs:0:40", "000004.runs:0:6"}));
    files.sync();
    const std::vector<unsigned char>* sent[] = {&ten, &six, &ten, &big, &six};
    std::vector<unsigned char> back;
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(files.read(names[i], &back)) << names[i];
        EXPECT_EQ(back, *sent[i]) << names[i];
    }
}

TEST(StoreTest, AReusedSqliteStatementStartsCleanAfterAFailureAndAfterASchemaChange) {
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(StoreKind::SQLite, dir.path(), &why);
    ASSERT_TRUE(store) << why;
    auto run = [&](const std::function<void(kserver::SqlSession&)>& f) {
        return store->transact([&](kserver::SqlSession& s) {
            f(s);
            return true;
        });
    };
    for (int round = 0; round < 2; ++round)
        run([](kserver::SqlSession& s) {
            std::vector<kserver::SqlRow> r = s.query("SELECT $1, $2", {7, "seven"});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0][0].asInt(), 7);
            EXPECT_EQ(r[0][1].s, "seven");
            r = s.query("SELECT $1, $2", {8});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0][0].asInt(), 8);
            EXPECT_TRUE(r[0][1].isNull());
        });
    const std::string insert = "INSERT INTO t(x) VALUES($1)";
    run([&](kserver::SqlSession& s) {
        s.script("CREATE TABLE t(x INTEGER UNIQUE)");
        s.query(insert, {1});
    });
    EXPECT_THROW(run([&](kserver::SqlSession& s) { s.query(insert, {1}); }), kserver::StoreError);
    run([&](kserver::SqlSession& s) { s.query(insert, {2}); });
    const std::string all = "SELECT * FROM t ORDER BY x";
    run([&](kserver::SqlSession& s) {
        std::vector<kserver::SqlRow> r = s.query(all);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[1][0].asInt(), 2);
        EXPECT_EQ(r[0].size(), 1u);
        s.script("ALTER TABLE t ADD COLUMN y TEXT DEFAULT 'new'");
        r = s.query(all);
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[0].size(), 2u);
        EXPECT_EQ(r[0][1].s, "new");
    });
}

// A read-only transaction on the SQLite file has its own connection: it answers while a write
// transaction is open (from the last commit, never the open transaction's rows) and cannot write.
TEST(StoreTest, ASqliteReadOnlyTransactionRunsBesideTheWriterAndCannotWrite) {
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(StoreKind::SQLite, dir.path(), &why);
    ASSERT_TRUE(store) << why;
    store->transact([](kserver::SqlSession& s) {
        s.script("CREATE TABLE t(x INTEGER)");
        s.query("INSERT INTO t(x) VALUES(1)");
        return true;
    });
    auto count = [&] {
        int n = -1;
        store->transactReadOnly([&](kserver::SqlSession& s) {
            n = s.query("SELECT count(*) FROM t")[0][0].asInt();
            return true;
        });
        return n;
    };
    std::promise<void> inside, release;
    std::thread writer([&] {
        store->transact([&](kserver::SqlSession& s) {
            s.query("INSERT INTO t(x) VALUES(2)");
            inside.set_value();
            release.get_future().wait();
            return true;
        });
    });
    inside.get_future().wait();
    EXPECT_EQ(count(), 1);
    release.set_value();
    writer.join();
    EXPECT_EQ(count(), 2);
    EXPECT_THROW(store->transactReadOnly([](kserver::SqlSession& s) {
        s.query("INSERT INTO t(x) VALUES(3)");
        return true;
    }),
                 kserver::StoreError);
    EXPECT_EQ(count(), 2);
}

// A lobby query that changes nothing is answered from a reader while a write is open; once a lone
// player's wait is up, the query that sees it pairs the player with the house, and the next answers
// that match from a reader again.
TEST(StoreTest, ASqliteLobbyQueryAnswersBesideAnOpenWriteAndPairsOnceAPairingIsDue) {
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(StoreKind::SQLite, dir.path(), &why);
    ASSERT_TRUE(store) << why;
    kserver::PvpMapCatalogue maps;
    kserver::HouseRuns house;
    ASSERT_TRUE(maps.loadText(servertest::catalogueText(), &why) && servertest::loadLevels(maps, &why) &&
                house.load(servertest::houseDir(), maps, &why))
        << why;
    std::atomic<double> now{1000};
    kserver::MatchService::Options o;
    o.houseAfter = 10;
    kserver::MatchService service(*store, maps, &house, o, [&] { return now.load(); });
    ASSERT_TRUE(service.init(&why)) << why;
    int ann = std::stoi(service.registerName({"Ann"}).body);
    ASSERT_EQ(service.match({ann, "Ann"}).status, 200);

    // The write transaction stays open until released; the query runs on its own thread meanwhile.
    auto queryBesideAWrite = [&] {
        std::promise<void> inside, release;
        std::thread writer([&] {
            store->transact([&](kserver::SqlSession&) {
                inside.set_value();
                release.get_future().wait();
                return false;
            });
        });
        inside.get_future().wait();
        auto query = std::async(std::launch::async, [&] { return service.query({ann}); });
        bool early = query.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        release.set_value();
        writer.join();
        EXPECT_TRUE(early) << "the query waited for the writer";
        kserver::Reply r = query.get();
        EXPECT_EQ(r.status, 200) << r.result;
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(r.body, v)) << r.body;
        return std::make_pair(v["pvpArray"], r.attempts);
    };
    auto [waiting, waitingAttempts] = queryBesideAWrite();
    EXPECT_EQ(waiting.size(), 0u);
    EXPECT_EQ(waitingAttempts, 1);

    now = now + 10;
    kserver::Reply paired = service.query({ann});
    ASSERT_EQ(paired.status, 200) << paired.result;
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(paired.body, v)) << paired.body;
    ASSERT_EQ(v["pvpArray"].size(), 1u);
    EXPECT_EQ(v["pvpArray"][0]["c_name"].asString(), kserver::MatchService::kHouseName);

    auto [after, afterAttempts] = queryBesideAWrite();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["pvpId"], v["pvpArray"][0]["pvpId"]);
    EXPECT_EQ(afterAttempts, 1);
    EXPECT_EQ(service.query({9999}).status, 403);
}

// The write-ahead log is copied back into the database file while the store is open and busy (SQLite's
// automatic checkpoint is off on the writer): the file grows to hold what was committed.
TEST(StoreTest, ASqliteStoreCopiesItsLogIntoTheFileWhileOpen) {
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(StoreKind::SQLite, dir.path(), &why);
    ASSERT_TRUE(store) << why;
    std::string file = dir.path() + "/kestrun-server.db";
    store->transact([](kserver::SqlSession& s) {
        s.script("CREATE TABLE t(x BLOB)");
        return true;
    });
    auto size = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
    };
    long long before = size(file);
    // Each commit adds about 16 pages of 4 KB: past the checkpoint threshold of 1000 pages in all.
    const std::vector<unsigned char> blob(64 * 1024, 7);
    for (int i = 0; i < 80; ++i)
        store->transact([&](kserver::SqlSession& s) {
            s.query("INSERT INTO t(x) VALUES($1)", {kserver::SqlValue::blob(blob)});
            return true;
        });
    // The checkpointer runs on its own thread: waited for, in bounded steps.
    long long copied = size(file);
    for (int i = 0; i < 500 && copied < before + 64LL * 1024 * 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        copied = size(file);
    }
    EXPECT_GE(copied, before + 64LL * 1024 * 60);
    int rows = 0;
    store->transactReadOnly([&](kserver::SqlSession& s) {
        rows = s.query("SELECT count(*) FROM t")[0][0].asInt();
        return true;
    });
    EXPECT_EQ(rows, 80);
}

// Writes to the SQLite file that arrive while another runs are committed together, in order of
// arrival, each seeing the ones before it: one refused or failing takes back its own rows alone, and a
// COMMIT that fails fails every write in it, none stored.
class SqliteBatch {
public:
    explicit SqliteBatch(kserver::Store& store)
        : m_store(store), m_sqlite(dynamic_cast<kserver::SqliteStore&>(store)) {}

    // Runs bodies as one batch: a first write holds the writer until every body waits behind it.
    // Each outcome: "committed", "refused", or the exception's message.
    std::vector<std::string> run(const std::vector<std::function<bool(kserver::SqlSession&)>>& bodies) {
        std::vector<std::function<std::string()>> writes;
        for (const auto& body : bodies)
            writes.push_back([this, &body]() -> std::string {
                try {
                    return m_store.transact(body) ? "committed" : "refused";
                } catch (const std::exception& e) {
                    return e.what();
                }
            });
        return runWrites(writes);
    }

    // The same for calls that each run one write transaction (a service's request); their results.
    std::vector<std::string> runWrites(const std::vector<std::function<std::string()>>& writes) {
        std::promise<void> release, holding;
        std::shared_future<void> released = release.get_future().share();
        std::thread holder([&] {
            m_store.transact([&](kserver::SqlSession&) {
                holding.set_value();
                released.wait();
                return true;
            });
        });
        holding.get_future().wait();
        // Queued one at a time, so their order of arrival is the bodies' order.
        std::vector<std::string> outcome(writes.size());
        std::vector<std::thread> writers;
        auto waiting = [&](size_t n) {
            for (int i = 0; i < 3000 && m_sqlite.waitingWrites() < n; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return m_sqlite.waitingWrites() >= n;
        };
        for (size_t i = 0; i < writes.size(); ++i) {
            writers.emplace_back([&, i] { outcome[i] = writes[i](); });
            EXPECT_TRUE(waiting(i + 1)) << "write " << i << " never queued";
        }
        release.set_value();
        holder.join();
        for (std::thread& t : writers) t.join();
        return outcome;
    }

private:
    kserver::Store& m_store;
    kserver::SqliteStore& m_sqlite;
};

TEST(StoreTest, SqliteWritesArrivingTogetherCommitTogetherEachAppliedOrRefusedAlone) {
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(StoreKind::SQLite, dir.path(), &why);
    ASSERT_TRUE(store) << why;
    store->transact([](kserver::SqlSession& s) {
        s.script(
            "CREATE TABLE t(x INTEGER UNIQUE, seen INTEGER);"
            "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
            "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
        s.query("INSERT INTO t(x, seen) VALUES(0, 0)");
        return true;
    });
    // Each insert records how many rows it saw, so the order they ran in shows.
    auto insert = [](int x) {
        return [x](kserver::SqlSession& s) {
            int seen = s.query("SELECT count(*) FROM t")[0][0].asInt();
            s.query("INSERT INTO t(x, seen) VALUES($1, $2)", {x, seen});
            return true;
        };
    };
    auto rows = [&] {
        std::vector<std::pair<int, int>> out;
        store->transactReadOnly([&](kserver::SqlSession& s) {
            for (const kserver::SqlRow& r : s.query("SELECT x, seen FROM t ORDER BY rowid"))
                out.emplace_back(r[0].asInt(), r[1].asInt());
            return true;
        });
        return out;
    };
    SqliteBatch batch(*store);

    std::vector<std::string> outcome = batch.run({
        insert(1),
        [&](kserver::SqlSession& s) {  // refused after writing
            insert(2)(s);
            return false;
        },
        [&](kserver::SqlSession& s) -> bool {  // a bug half-way through
            insert(3)(s);
            throw std::logic_error("half-way");
        },
        insert(4),
        [&](kserver::SqlSession& s) {  // a statement the database refuses, after a row of its own
            insert(5)(s);
            return insert(1)(s);
        },
        insert(6),
    });
    ASSERT_EQ(outcome.size(), 6u);
    EXPECT_EQ(outcome[0], "committed");
    EXPECT_EQ(outcome[1], "refused");
    EXPECT_EQ(outcome[2], "half-way");
    EXPECT_EQ(outcome[3], "committed");
    EXPECT_NE(outcome[4].find("UNIQUE"), std::string::npos) << outcome[4];
    EXPECT_EQ(outcome[5], "committed");
    using Rows = std::vector<std::pair<int, int>>;
    EXPECT_EQ(rows(), (Rows{{0, 0}, {1, 1}, {4, 2}, {6, 3}}));

    // A COMMIT refused at its end (a deferred key left dangling by one write) stores none of the batch,
    // and the next write finds the writer out of that transaction.
    outcome = batch.run({
        insert(7),
        [](kserver::SqlSession& s) {
            s.query("INSERT INTO child(p) VALUES(99)");
            return true;
        },
        insert(8),
    });
    ASSERT_EQ(outcome.size(), 3u);
    for (const std::string& o : outcome) EXPECT_NE(o.find("FOREIGN KEY"), std::string::npos) << o;
    EXPECT_EQ(rows(), (Rows{{0, 0}, {1, 1}, {4, 2}, {6, 3}}));
    EXPECT_TRUE(store->transact(insert(9)));
    EXPECT_EQ(rows().back(), std::make_pair(9, 4));
}

// Uploads that share one SQLite transaction keep every rule of the match: each sees the runs stored
// before it in the batch, so the same run twice is stored once, the turn moves between them, and a run
// out of turn is refused while the others stand.
TEST(StoreTest, SqliteUploadsInOneBatchKeepTheTurnsAndStoreEachRunOnce) {
    testsupport::TempDir dir;
    std::string why;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(StoreKind::SQLite, dir.path(), &why);
    ASSERT_TRUE(store) << why;
    kserver::PvpMapCatalogue maps;
    ASSERT_TRUE(maps.loadText(servertest::catalogueText(), &why) && servertest::loadLevels(maps, &why))
        << why;
    kserver::MatchService::Options o;
    o.houseAfter = 1e9;
    kserver::MatchService service(*store, maps, nullptr, o, [] { return 1000.0; });
    ASSERT_TRUE(service.init(&why)) << why;
    // Two matches: the first to ask records round 0.
    struct Pair {
        int maker, joiner, match;
        std::string map;
    };
    auto pair = [&](const std::string& a, const std::string& b) {
        Pair p{std::stoi(service.registerName({a}).body), std::stoi(service.registerName({b}).body), 0, ""};
        EXPECT_EQ(service.match({p.maker, a}).status, 200);
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(service.match({p.joiner, b}).body, v));
        p.match = v["pvpArray"][0]["pvpId"].asInt();
        p.map = v["pvpArray"][0]["map_0"].asString();
        return p;
    };
    const Pair one = pair("Ann", "Bo"), two = pair("Cy", "Di");
    ASSERT_GT(one.match, 0);
    ASSERT_GT(two.match, 0);
    auto upload = [&](const Pair& p, int driver, double time) {
        return [&service, p, driver, time]() {
            kserver::UploadRequest r{p.match, 0, driver, time};
            kserver::Reply reply = service.upload(r, kprotocol::replayFileName(p.match, 0, driver),
                                                  servertest::replayOf(p.map, time));
            return std::to_string(reply.status) + " " + reply.result;
        };
    };
    SqliteBatch batch(*store);
    std::vector<std::string> outcome = batch.runWrites({
        upload(one, one.maker, 40.0), upload(one, one.maker, 40.0),  // the same run again
        upload(two, two.joiner, 41.0),                               // out of turn
        upload(two, two.maker, 42.0),
        upload(one, one.joiner, 38.5),  // races the run stored two writes before
    });
    ASSERT_EQ(outcome.size(), 5u);
    EXPECT_EQ(outcome[0].rfind("200 stored", 0), 0u) << outcome[0];
    EXPECT_EQ(outcome[1].rfind("200 already stored", 0), 0u) << outcome[1];
    EXPECT_EQ(outcome[2].rfind("409", 0), 0u) << outcome[2];
    EXPECT_EQ(outcome[3].rfind("200 stored", 0), 0u) << outcome[3];
    EXPECT_EQ(outcome[4].rfind("200 stored", 0), 0u) << outcome[4];
    int runs = 0;
    store->transactReadOnly([&](kserver::SqlSession& s) {
        runs = s.query("SELECT count(*) FROM replays")[0][0].asInt();
        return true;
    });
    EXPECT_EQ(runs, 3);
    // The first match moved on to round 1 with the racer's win; the second waits for its joiner.
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(service.query({one.maker}).body, v));
    EXPECT_EQ(v["pvpArray"][0]["round"].asInt(), 1) << v;
    ASSERT_TRUE(Json::Reader().parse(service.query({two.joiner}).body, v));
    EXPECT_EQ(v["pvpArray"][0]["round"].asInt(), 0) << v;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreKindTest, ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         servertest::storeName);

// A TCP relay in front of PostgreSQL that cuts the connection at the next COMMIT: after it reached the
// database and was answered (committed, but the client never learns it), or before (not committed).
// Once down, it drops every new connection at once (the database unreachable).
class CommitCutter {
public:
    enum Mode { Pass, CutAfterCommit, CutBeforeCommit };
    explicit CommitCutter(int target) : m_target(target) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 64);
        socklen_t n = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_accept = std::thread([this] { acceptLoop(); });
    }
    ~CommitCutter() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        m_accept.join();
        for (std::thread& t : m_pumps) t.join();
    }
    int port() const { return m_port; }
    void next(Mode m) { m_mode = m; }
    void setDown(bool down) { m_down = down; }
    int cuts() const { return m_cuts; }

private:
    void acceptLoop() {
        for (;;) {
            int client = accept(m_listen, nullptr, nullptr);
            if (client < 0 || m_stop) {
                if (client >= 0) close(client);
                return;
            }
            if (m_down) {
                close(client);
                continue;
            }
            int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_target));
            inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
            connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
            auto dropReply = std::make_shared<std::atomic<bool>>(false);
            m_pumps.emplace_back([=] { pump(client, server, true, dropReply); });
            m_pumps.emplace_back([=] { pump(server, client, false, dropReply); });
        }
    }
    static void cut(int a, int b) {
        shutdown(a, SHUT_RDWR);
        shutdown(b, SHUT_RDWR);
    }
    void pump(int from, int to, bool toDatabase, std::shared_ptr<std::atomic<bool>> dropReply) {
        // libpq's PQexec("COMMIT"): a simple query message, 'Q', length 11, "COMMIT" and its zero.
        static const std::string kCommit(
            "Q\0\0\0\x0b"
            "COMMIT\0",
            12);
        char buf[65536];
        for (;;) {
            ssize_t n = recv(from, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::string chunk(buf, static_cast<size_t>(n));
            if (toDatabase && chunk.find(kCommit) != std::string::npos && m_mode != Pass) {
                Mode m = m_mode.exchange(Pass);
                ++m_cuts;
                if (m == CutBeforeCommit) {
                    cut(from, to);
                    break;
                }
                *dropReply = true;
            } else if (!toDatabase && *dropReply) {
                cut(from, to);  // the COMMIT's answer never reaches the client
                break;
            }
            if (send(to, chunk.data(), chunk.size(), MSG_NOSIGNAL) != n) break;
        }
        cut(from, to);
        if (toDatabase) {
            close(from);
            close(to);
        }
    }
    int m_target, m_listen = -1, m_port = 0;
    std::atomic<bool> m_stop{false}, m_down{false};
    std::atomic<Mode> m_mode{Pass};
    std::atomic<int> m_cuts{0};
    std::thread m_accept;
    std::vector<std::thread> m_pumps;
};

// A registration whose COMMIT's answer is lost is answered from its rows, checked on a fresh
// connection (not run again, which would find its own name taken); one never committed is run again;
// when the check cannot reach the database either, the answer is 503.
TEST(StoreTest, ACommitOfUnknownOutcomeIsAnsweredFromTheRowsOnAFreshConnection) {
    SKIP_WITHOUT_POSTGRES(StoreKind::PostgreSQL);
    servertest::PgCluster& pg = servertest::PgCluster::shared();
    ASSERT_TRUE(pg.ok()) << pg.error();
    std::string url = pg.createDatabase();
    size_t colon = url.rfind(':'), slash = url.rfind('/');
    ASSERT_TRUE(colon != std::string::npos && slash > colon) << url;
    CommitCutter cutter(atoi(url.c_str() + colon + 1));
    kserver::StoreOptions o;
    o.dbUrl =
        url.substr(0, colon + 1) + std::to_string(cutter.port()) + url.substr(slash) + "?connect_timeout=2";
    o.pool = 1;
    std::string why;
    std::unique_ptr<kserver::Store> store = kserver::openStore(o, &why);
    ASSERT_TRUE(store) << why;
    kserver::PvpMapCatalogue maps;
    ASSERT_TRUE(maps.loadText(servertest::catalogueText(), &why)) << why;
    kserver::MatchService service(*store, maps, nullptr, kserver::MatchService::Options(),
                                  [] { return 0.0; });
    ASSERT_TRUE(service.init(&why));
    auto nameRows = [&](const std::string& name) {
        return pg.query(url.substr(slash + 1), "SELECT id FROM players WHERE name = '" + name + "'");
    };

    cutter.next(CommitCutter::CutAfterCommit);
    kserver::Reply ann = service.registerName({"Ann"});
    EXPECT_EQ(cutter.cuts(), 1);
    EXPECT_EQ(ann.status, 200) << ann.result;
    EXPECT_EQ(nameRows("Ann"), std::vector<std::string>{ann.body});
    EXPECT_EQ(ann.attempts, 1);

    cutter.next(CommitCutter::CutBeforeCommit);
    kserver::Reply bo = service.registerName({"Bo"});
    EXPECT_EQ(cutter.cuts(), 2);
    EXPECT_EQ(bo.status, 200) << bo.result;
    EXPECT_EQ(nameRows("Bo"), std::vector<std::string>{bo.body});
    EXPECT_EQ(bo.attempts, 2);

    cutter.next(CommitCutter::CutAfterCommit);
    cutter.setDown(true);
    kserver::Reply cy = service.registerName({"Cy"});
    EXPECT_EQ(cy.status, 503) << cy.result;
    EXPECT_EQ(cy.headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "5"}}));
    EXPECT_NE(cy.result.find("unknown outcome"), std::string::npos) << cy.result;
    cutter.setDown(false);
    // The database is back: the name was in fact registered, and is taken now.
    EXPECT_EQ(nameRows("Cy").size(), 1u);
    EXPECT_EQ(service.registerName({"Cy"}).body, "0");
}

}  // namespace

// A version 4 database (players, a match, a key) gains the shared levels' tables in place, and
// everything it held stays.
TEST_P(StoreKindTest, VersionFiveAddsSharedLevelsBesideWhatWasThere) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    testsupport::TempDir dir;
    std::string why, url;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(GetParam(), dir.path(), &why, &url);
    ASSERT_TRUE(store) << why;
    int ann = 0, bob = 0;
    store->transact([&](kserver::SqlSession& s) {
        kserver::MatchStore db(s);
        ann = db.addPlayer("Ann", false);
        bob = db.addPlayer("Bob", false);
        db.setKeyHash(ann, std::string(32, 'k'));
        db.createMatch(ann, bob);
        s.script(
            "DROP TABLE level_runs; DROP TABLE levels;"
            "ALTER TABLE replays DROP COLUMN file; ALTER TABLE replays DROP COLUMN size;");
        s.query("UPDATE schema_version SET version = 4");
        return true;
    });
    store.reset();
    kserver::StoreOptions o;
    o.dataDir = dir.path();
    o.dbUrl = url;
    o.pool = 2;
    store = kserver::openStore(o, &why);
    ASSERT_TRUE(store) << why;
    EXPECT_EQ(store->schemaVersion(), kserver::kSchemaVersion);  // and on through the later versions
    store->transact([&](kserver::SqlSession& s) {
        kserver::MatchStore db(s);
        std::string hash;
        EXPECT_TRUE(db.playerKey(ann, &hash));
        EXPECT_EQ(hash, std::string(32, 'k'));
        EXPECT_EQ(db.matchCount(bob), 1);
        kserver::LevelStore levels(s);
        const std::string id(64, 'a');
        EXPECT_TRUE(levels.addLevel({id, "First", ann, "moon", 12.5, "<svg/>", 100}));
        EXPECT_FALSE(levels.addLevel({id, "Again", bob, "", 1, "<svg/>", 200}));
        std::optional<kserver::LevelSummary> l = levels.level(id);
        EXPECT_TRUE(l && l->author == "Ann" && l->name == "First" && l->lengthM == 12.5);
        EXPECT_GT(levels.putRun(id, bob, 30.5, "jeep", 300, {1, 2, 3}), 0);
        EXPECT_EQ(levels.runs(id, 10).size(), 1u);
        EXPECT_EQ(levels.list(kserver::LevelSort::Popular, "", 0).levels.at(0).runs, 1);
        return false;
    });
}
