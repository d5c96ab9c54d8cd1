#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "game/database/PageCipherVfs.h"
#include "game/database/SaveTestSupport.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

const std::string kMarker = "JOURNALED-ROW-MARKER";

class PageCipherVfsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_db) sqlite3_close(m_db);
    }
    int open(const std::string& pass, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        if (m_db) sqlite3_close(m_db);
        m_db = nullptr;
        return PageCipherVfs::open(m_path, pass.data(), static_cast<int>(pass.size()), flags, &m_db);
    }
    int exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }
    std::string one(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out = "error";
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            out = std::string("error: ") + sqlite3_errmsg(m_db);
        sqlite3_finalize(st);
        return out;
    }
    void fill(int rows, const std::string& pageSize = "1024") {
        ASSERT_EQ(exec("PRAGMA page_size=" + pageSize), SQLITE_OK);
        ASSERT_EQ(exec("CREATE TABLE t(k integer primary key, v text)"), SQLITE_OK);
        ASSERT_EQ(exec("BEGIN"), SQLITE_OK);
        for (int i = 0; i < rows; ++i)
            ASSERT_EQ(exec("INSERT INTO t VALUES(" + std::to_string(i) + ", '" + kMarker +
                           std::string(150, 'v') + "')"),
                      SQLITE_OK);
        ASSERT_EQ(exec("COMMIT"), SQLITE_OK);
    }
    TempDir m_dir;
    std::string m_path = m_dir.file("cipher.db");
    sqlite3* m_db = nullptr;
};

TEST_F(PageCipherVfsTest, JournalPageImagesAreEncipheredAndItsHeaderStaysReadable) {
    ASSERT_EQ(open("key"), SQLITE_OK);
    fill(60);
    ASSERT_EQ(exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(exec("UPDATE t SET v = 'changed'"), SQLITE_OK);
    // The journal now holds the original pages, marker and all, until the commit.
    std::string journal = testsupport::readFile(m_path + "-journal");
    ASSERT_GT(journal.size(), 2048u);
    // The header stays plain: sector size 512 and page size 1024, big-endian at bytes 20 and 24.
    EXPECT_EQ(journal.compare(20, 8, std::string("\0\0\x02\0\0\0\x04\0", 8)), 0);
    EXPECT_EQ(journal.find(kMarker), std::string::npos);
    EXPECT_EQ(testsupport::readFile(m_path).find(kMarker), std::string::npos);
    ASSERT_EQ(exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(one("SELECT count(*) FROM t WHERE v LIKE '" + kMarker + "%'"), "60");
    EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
}

TEST_F(PageCipherVfsTest, TheKeyDecidesWhetherTheFileReads) {
    ASSERT_EQ(open("key"), SQLITE_OK);
    fill(5);
    ASSERT_EQ(open("key"), SQLITE_OK);
    EXPECT_EQ(one("SELECT count(*) FROM t"), "5");
    ASSERT_EQ(open("other"), SQLITE_OK);
    EXPECT_EQ(one("SELECT count(*) FROM t"), "error: file is not a database");
    ASSERT_EQ(open(""), SQLITE_OK);  // no passphrase: an ordinary SQLite file is expected
    EXPECT_EQ(one("SELECT count(*) FROM t"), "error: file is not a database");
}

TEST_F(PageCipherVfsTest, WithoutAPassphraseTheFileIsOrdinarySqlite) {
    ASSERT_EQ(open(""), SQLITE_OK);
    fill(5);
    sqlite3_close(m_db);
    m_db = nullptr;
    EXPECT_EQ(testsupport::readFile(m_path).compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    EXPECT_EQ(savetest::query(m_path, "SELECT count(*) FROM t"), std::vector<std::string>{"5"});
}

TEST_F(PageCipherVfsTest, WalIsRefusedSoNothingBypassesTheCipher) {
    ASSERT_EQ(open("key"), SQLITE_OK);
    fill(3);
    EXPECT_EQ(one("PRAGMA journal_mode=WAL"), "delete");
    EXPECT_FALSE(std::filesystem::exists(m_path + "-wal"));
}

TEST_F(PageCipherVfsTest, LargerPagesStillRoundTripThroughBlocksAndTheJournal) {
    ASSERT_EQ(open("key"), SQLITE_OK);
    fill(80, "4096");
    EXPECT_EQ(one("PRAGMA page_size"), "4096");
    ASSERT_EQ(exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(exec("DELETE FROM t WHERE k % 2 = 0"), SQLITE_OK);
    EXPECT_EQ(testsupport::readFile(m_path + "-journal").find(kMarker), std::string::npos);
    ASSERT_EQ(exec("ROLLBACK"), SQLITE_OK);
    ASSERT_EQ(open("key"), SQLITE_OK);
    EXPECT_EQ(one("SELECT count(*) FROM t"), "80");
    EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
}

}  // namespace
