#include "server/MatchStore.h"

#include <sqlite3.h>

namespace kserver {

namespace {

// One prepared statement, finalised when it goes out of scope.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr); }
    ~Stmt() { sqlite3_finalize(m_s); }
    Stmt& bind(int i, int v) {
        sqlite3_bind_int(m_s, i, v);
        return *this;
    }
    Stmt& bind(int i, double v) {
        sqlite3_bind_double(m_s, i, v);
        return *this;
    }
    Stmt& bind(int i, const std::string& v) {
        sqlite3_bind_text(m_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, const std::vector<unsigned char>& v) {
        sqlite3_bind_blob(m_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool ok() const { return m_s != nullptr; }
    int step() { return m_s ? sqlite3_step(m_s) : SQLITE_ERROR; }
    bool done() { return step() == SQLITE_DONE; }
    int i(int c) { return sqlite3_column_int(m_s, c); }
    double d(int c) { return sqlite3_column_double(m_s, c); }
    std::string s(int c) {
        const unsigned char* t = sqlite3_column_text(m_s, c);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(m_s, c))
                 : std::string();
    }
    std::vector<unsigned char> blob(int c) {
        const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(m_s, c));
        return p ? std::vector<unsigned char>(p, p + sqlite3_column_bytes(m_s, c))
                 : std::vector<unsigned char>();
    }

private:
    sqlite3_stmt* m_s = nullptr;
};

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS players(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE, house INTEGER NOT NULL DEFAULT 0,"
    " wins INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT (julianday('now')));"
    "CREATE TABLE IF NOT EXISTS waiting(player INTEGER PRIMARY KEY REFERENCES players(id), since REAL NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS matches(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " maker INTEGER NOT NULL REFERENCES players(id), joiner INTEGER NOT NULL REFERENCES players(id),"
    " round INTEGER NOT NULL DEFAULT 0, turn INTEGER NOT NULL, rs INTEGER NOT NULL DEFAULT 1,"
    " maker_wins INTEGER NOT NULL DEFAULT 0, maker_losses INTEGER NOT NULL DEFAULT 0,"
    " joiner_wins INTEGER NOT NULL DEFAULT 0, joiner_losses INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS matches_maker ON matches(maker);"
    "CREATE INDEX IF NOT EXISTS matches_joiner ON matches(joiner);"
    "CREATE TABLE IF NOT EXISTS rounds(match INTEGER NOT NULL REFERENCES matches(id), round INTEGER NOT NULL,"
    " map TEXT NOT NULL, recorder_time REAL, racer_time REAL, PRIMARY KEY(match, round));"
    "CREATE TABLE IF NOT EXISTS replays(match INTEGER NOT NULL REFERENCES matches(id), round INTEGER NOT "
    "NULL,"
    " driver INTEGER NOT NULL REFERENCES players(id), bytes BLOB NOT NULL, time REAL NOT NULL,"
    " stored REAL NOT NULL DEFAULT (julianday('now')), PRIMARY KEY(match, round, driver));";

}  // namespace

MatchStore::~MatchStore() { close(); }

bool MatchStore::open(const std::string& path, std::string* why) {
    close();
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *why = "cannot open " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    // WAL: readers never wait for the writer and a crash keeps every committed request.
    if (!exec("PRAGMA journal_mode=WAL;") || !exec("PRAGMA synchronous=NORMAL;") ||
        !exec("PRAGMA foreign_keys=ON;") || !exec(kSchema)) {
        *why = "cannot set up " + path + ": " + sqlite3_errmsg(m_db);
        close();
        return false;
    }
    return true;
}

void MatchStore::close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool MatchStore::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
bool MatchStore::begin() { return exec("BEGIN IMMEDIATE;"); }
bool MatchStore::commit() { return exec("COMMIT;"); }
void MatchStore::rollback() { exec("ROLLBACK;"); }

int MatchStore::addPlayer(const std::string& name, bool house) {
    Stmt s(m_db, "INSERT INTO players(name, house) VALUES(?, ?)");
    int rc = s.bind(1, name).bind(2, house ? 1 : 0).step();
    if (rc == SQLITE_CONSTRAINT) return 0;
    if (rc != SQLITE_DONE) return -1;
    return static_cast<int>(sqlite3_last_insert_rowid(m_db));
}

bool MatchStore::player(int id, std::string* name, bool* house) {
    Stmt s(m_db, "SELECT name, house FROM players WHERE id = ?");
    if (s.bind(1, id).step() != SQLITE_ROW) return false;
    if (name) *name = s.s(0);
    if (house) *house = s.i(1) != 0;
    return true;
}

int MatchStore::findPlayer(const std::string& name) {
    Stmt s(m_db, "SELECT id FROM players WHERE name = ?");
    return s.bind(1, name).step() == SQLITE_ROW ? s.i(0) : 0;
}

int MatchStore::wins(int player) {
    Stmt s(m_db, "SELECT wins FROM players WHERE id = ?");
    return s.bind(1, player).step() == SQLITE_ROW ? s.i(0) : 0;
}

bool MatchStore::addWin(int player) {
    return Stmt(m_db, "UPDATE players SET wins = wins + 1 WHERE id = ?").bind(1, player).done();
}

bool MatchStore::addWaiting(int player, double since) {
    return Stmt(m_db, "INSERT OR IGNORE INTO waiting(player, since) VALUES(?, ?)")
        .bind(1, player)
        .bind(2, since)
        .done();
}

bool MatchStore::removeWaiting(int player) {
    return Stmt(m_db, "DELETE FROM waiting WHERE player = ?").bind(1, player).done();
}

std::vector<WaitingRow> MatchStore::waiting() {
    std::vector<WaitingRow> out;
    Stmt s(m_db, "SELECT player, since FROM waiting ORDER BY since, player");
    while (s.step() == SQLITE_ROW) out.push_back(WaitingRow{s.i(0), s.d(1)});
    return out;
}

int MatchStore::createMatch(int maker, int joiner) {
    Stmt s(m_db, "INSERT INTO matches(maker, joiner, turn) VALUES(?, ?, ?)");
    if (!s.bind(1, maker).bind(2, joiner).bind(3, maker).done()) return 0;
    return static_cast<int>(sqlite3_last_insert_rowid(m_db));
}

static const char* kMatchColumns =
    "SELECT id, maker, joiner, round, turn, rs, maker_wins, maker_losses, joiner_wins, joiner_losses FROM "
    "matches ";

static MatchRow readMatch(Stmt& s) {
    MatchRow m;
    m.id = s.i(0);
    m.maker = s.i(1);
    m.joiner = s.i(2);
    m.round = s.i(3);
    m.turn = s.i(4);
    m.rs = s.i(5) != 0;
    m.makerWins = s.i(6);
    m.makerLosses = s.i(7);
    m.joinerWins = s.i(8);
    m.joinerLosses = s.i(9);
    return m;
}

bool MatchStore::match(int id, MatchRow* out) {
    Stmt s(m_db, (std::string(kMatchColumns) + "WHERE id = ?").c_str());
    if (s.bind(1, id).step() != SQLITE_ROW) return false;
    *out = readMatch(s);
    return true;
}

bool MatchStore::saveMatch(const MatchRow& m) {
    Stmt s(
        m_db,
        "UPDATE matches SET round = ?, turn = ?, rs = ?, maker_wins = ?, maker_losses = ?, joiner_wins = ?,"
        " joiner_losses = ? WHERE id = ?");
    return s.bind(1, m.round)
        .bind(2, m.turn)
        .bind(3, m.rs ? 1 : 0)
        .bind(4, m.makerWins)
        .bind(5, m.makerLosses)
        .bind(6, m.joinerWins)
        .bind(7, m.joinerLosses)
        .bind(8, m.id)
        .done();
}

std::vector<MatchRow> MatchStore::matchesOf(int player) {
    std::vector<MatchRow> out;
    Stmt s(m_db, (std::string(kMatchColumns) + "WHERE maker = ? OR joiner = ? ORDER BY id").c_str());
    s.bind(1, player).bind(2, player);
    while (s.step() == SQLITE_ROW) out.push_back(readMatch(s));
    return out;
}

int MatchStore::runningMatchCount(int player) {
    Stmt s(m_db, "SELECT count(*) FROM matches WHERE maker = ? OR joiner = ?");
    return s.bind(1, player).bind(2, player).step() == SQLITE_ROW ? s.i(0) : 0;
}

std::string MatchStore::roundMap(int match, int round) {
    Stmt s(m_db, "SELECT map FROM rounds WHERE match = ? AND round = ?");
    return s.bind(1, match).bind(2, round).step() == SQLITE_ROW ? s.s(0) : std::string();
}

bool MatchStore::setRoundMap(int match, int round, const std::string& map) {
    return Stmt(m_db, "INSERT OR IGNORE INTO rounds(match, round, map) VALUES(?, ?, ?)")
        .bind(1, match)
        .bind(2, round)
        .bind(3, map)
        .done();
}

bool MatchStore::setRunTime(int match, int round, bool recorder, double time) {
    Stmt s(m_db, recorder ? "UPDATE rounds SET recorder_time = ? WHERE match = ? AND round = ?"
                          : "UPDATE rounds SET racer_time = ? WHERE match = ? AND round = ?");
    return s.bind(1, time).bind(2, match).bind(3, round).done() && sqlite3_changes(m_db) == 1;
}

double MatchStore::runTime(int match, int round, bool recorder) {
    Stmt s(m_db, recorder ? "SELECT recorder_time FROM rounds WHERE match = ? AND round = ?"
                          : "SELECT racer_time FROM rounds WHERE match = ? AND round = ?");
    return s.bind(1, match).bind(2, round).step() == SQLITE_ROW ? s.d(0) : -1.0;
}

bool MatchStore::storeReplay(int match, int round, int driver, const std::vector<unsigned char>& bytes,
                             double time) {
    return Stmt(m_db, "INSERT INTO replays(match, round, driver, bytes, time) VALUES(?, ?, ?, ?, ?)")
        .bind(1, match)
        .bind(2, round)
        .bind(3, driver)
        .bindBlob(4, bytes)
        .bind(5, time)
        .done();
}

bool MatchStore::hasReplay(int match, int round, int driver) {
    Stmt s(m_db, "SELECT 1 FROM replays WHERE match = ? AND round = ? AND driver = ?");
    return s.bind(1, match).bind(2, round).bind(3, driver).step() == SQLITE_ROW;
}

bool MatchStore::replay(int match, int round, int driver, std::vector<unsigned char>* bytes) {
    Stmt s(m_db, "SELECT bytes FROM replays WHERE match = ? AND round = ? AND driver = ?");
    if (s.bind(1, match).bind(2, round).bind(3, driver).step() != SQLITE_ROW) return false;
    *bytes = s.blob(0);
    return true;
}

}  // namespace kserver
