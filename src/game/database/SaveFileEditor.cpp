#include "game/database/SaveFileEditor.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "game/database/PageCipherVfs.h"

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, col))) : "";
}

// An open save: the tester's lock (exclusive, so no game holds the file) and the keyed connection.
class OpenSave {
public:
    ~OpenSave() {
        if (m_db) sqlite3_close(m_db);
        SaveFileEditor::release(m_lockFd);
    }
    bool open(const std::string& path, const std::string& passphrase, bool forWriting, std::string* error) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return fail(error, path + " does not exist");
        if (forWriting) {
            m_lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (m_lockFd < 0) return fail(error, "cannot open " + path);
            if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
                return fail(error, path + " is open in a running game; quit the game first");
        }
        // Under a wrong key SQLite would "roll back" a crash journal into the file; check before it opens.
        const int length = static_cast<int>(passphrase.size());
        if (PageCipherVfs::checkHeader(path, passphrase.data(), length) != SQLITE_OK)
            return fail(error, path + " is not a save file under this identifier");
        int rc = PageCipherVfs::open(path, passphrase.data(), length, SQLITE_OPEN_READWRITE, &m_db);
        if (rc != SQLITE_OK)
            return fail(error,
                        "cannot open " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
        sqlite3_busy_timeout(m_db, 2000);
        sqlite3_stmt* check = nullptr;
        bool ok = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
                  sqlite3_step(check) == SQLITE_ROW && text(check, 0) == "ok";
        sqlite3_finalize(check);
        if (!ok) return fail(error, path + " is not a save file under this identifier, or it is damaged");
        m_path = path;
        return true;
    }
    sqlite3* db() const { return m_db; }

    // Runs the statement with its bindings; false with the reason.
    bool run(const char* sql, const std::function<void(sqlite3_stmt*)>& bind, int* changes,
             std::string* error) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            bind(st);
            rc = sqlite3_step(st);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return fail(error, m_path + ": " + sqlite3_errmsg(m_db));
        if (changes) *changes = sqlite3_changes(m_db);
        return true;
    }

    // One change in one transaction: edit returns false (with the reason) to leave the file as it was.
    bool transaction(const std::function<bool(std::string*)>& edit, std::string* error) {
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(error, m_path + ": " + sqlite3_errmsg(m_db));
        if (!edit(error)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string why = sqlite3_errmsg(m_db);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail(error, m_path + ": " + why);
        }
        return true;
    }

private:
    sqlite3* m_db = nullptr;
    int m_lockFd = -1;
    std::string m_path;
};

void bindText(sqlite3_stmt* st, int index, const std::string& s) {
    sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

}  // namespace

const std::vector<SaveFileEditor::Upgrade>& SaveFileEditor::upgrades() {
    // The upgrade screen's six kinds: the fuel tank is the POWER level, downforce the GRAVITYSCALE level.
    static const std::vector<Upgrade> kinds = {
        {"engine", "ENGINE"}, {"suspension", "SUSPENSION"},  {"tires", "TIRE"},
        {"tank", "POWER"},    {"downforce", "GRAVITYSCALE"}, {"air", "MIDAIR"},
    };
    return kinds;
}

bool SaveFileEditor::read(const std::string& path, const std::string& passphrase, SaveContent* out,
                          std::string* error) {
    OpenSave save;
    if (!save.open(path, passphrase, false, error)) return false;
    *out = SaveContent();
    auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(save.db(), sql, -1, &st, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            row(st);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE || fail(error, path + ": " + sqlite3_errmsg(save.db()));
    };
    return each("SELECT USERID, NAME, COIN, GEM, WIN, LOSE FROM USERINFO WHERE KEY = 0",
                [&](sqlite3_stmt* st) {
                    out->user.nUserId = sqlite3_column_int(st, 0);
                    out->user.strName = text(st, 1);
                    out->user.nCoin = sqlite3_column_int(st, 2);
                    out->user.nGem = sqlite3_column_int(st, 3);
                    out->user.nWin = sqlite3_column_int(st, 4);
                    out->user.nLose = sqlite3_column_int(st, 5);
                }) &&
           each(
               "SELECT CARKEY, ENGINE, SUSPENSION, TIRE, POWER, GRAVITYSCALE, MIDAIR FROM CARINFO ORDER BY "
               "CARKEY",
               [&](sqlite3_stmt* st) {
                   CarInfo_DB car;
                   car.strCarKey = text(st, 0);
                   car.nEngine = sqlite3_column_int(st, 1);
                   car.nSuspension = sqlite3_column_int(st, 2);
                   car.nTire = sqlite3_column_int(st, 3);
                   car.nPower = sqlite3_column_int(st, 4);
                   car.nGravityScale = sqlite3_column_int(st, 5);
                   car.nMidAir = sqlite3_column_int(st, 6);
                   out->cars.push_back(car);
               }) &&
           each("SELECT MAPKEY, BESTDISTANCE FROM MAPINFO ORDER BY MAPKEY",
                [&](sqlite3_stmt* st) {
                    MapInfo_DB map;
                    map.strMapKey = text(st, 0);
                    map.nBestDistance = sqlite3_column_int(st, 1);
                    out->maps.push_back(map);
                }) &&
           each("SELECT KEY, PVPID, ROUND, REPTIME FROM UNSENT_PVPREP ORDER BY PVPID, ROUND",
                [&](sqlite3_stmt* st) {
                    UnsentPVPRep rep;
                    rep.strKey = text(st, 0);
                    rep.nPvpId = sqlite3_column_int(st, 1);
                    rep.nRound = sqlite3_column_int(st, 2);
                    rep.fRepTime = static_cast<float>(sqlite3_column_double(st, 3));
                    out->unsent.push_back(rep);
                });
}

bool SaveFileEditor::setCoins(const std::string& path, const std::string& passphrase, int coins,
                              std::string* error) {
    if (coins < 0) return fail(error, "coins must be 0 or more");
    OpenSave save;
    if (!save.open(path, passphrase, true, error)) return false;
    return save.transaction(
        [&](std::string* why) {
            int changes = 0;
            if (!save.run(
                    "UPDATE USERINFO SET COIN = ? WHERE KEY = 0",
                    [&](sqlite3_stmt* st) { sqlite3_bind_int(st, 1, coins); }, &changes, why))
                return false;
            // A save the game never finished setting up has no player row; the game fills the rest in.
            return changes == 1 ||
                   save.run(
                       "INSERT INTO USERINFO (KEY, USERID, NAME, COIN, GEM, VERSION, MASK, WIN, LOSE, "
                       "RESERVE) VALUES (0, 0, '', ?, 0, 1, 0, 0, 0, '')",
                       [&](sqlite3_stmt* st) { sqlite3_bind_int(st, 1, coins); }, nullptr, why);
        },
        error);
}

bool SaveFileEditor::setCarLevel(const std::string& path, const std::string& passphrase,
                                 const std::string& carKey, const std::string& upgrade, int level,
                                 std::string* error) {
    const char* column = nullptr;
    std::string names;
    for (const Upgrade& u : upgrades()) {
        if (upgrade == u.name) column = u.column;
        names += (names.empty() ? "" : ", ") + std::string(u.name);
    }
    if (!column) return fail(error, "unknown upgrade '" + upgrade + "' (upgrades: " + names + ")");
    if (level < 0) return fail(error, "an upgrade level must be 0 or more");
    OpenSave save;
    if (!save.open(path, passphrase, true, error)) return false;
    // The column name comes from the fixed table above, never from the command line.
    std::string sql = std::string("UPDATE CARINFO SET ") + column + " = ? WHERE CARKEY = ?";
    return save.transaction(
        [&](std::string* why) {
            int changes = 0;
            if (!save.run(
                    sql.c_str(),
                    [&](sqlite3_stmt* st) {
                        sqlite3_bind_int(st, 1, level);
                        bindText(st, 2, carKey);
                    },
                    &changes, why))
                return false;
            return changes == 1 || fail(why, "the car '" + carKey + "' is not unlocked in " + path);
        },
        error);
}

bool SaveFileEditor::unlockMap(const std::string& path, const std::string& passphrase,
                               const std::string& mapKey, std::string* error) {
    if (mapKey.empty()) return fail(error, "no map key");
    OpenSave save;
    if (!save.open(path, passphrase, true, error)) return false;
    return save.transaction(
        [&](std::string* why) {
            return save.run(
                "INSERT OR IGNORE INTO MAPINFO (MAPKEY, BESTDISTANCE, RESERVE) VALUES (?, 0, '')",
                [&](sqlite3_stmt* st) { bindText(st, 1, mapKey); }, nullptr, why);
        },
        error);
}

int SaveFileEditor::holdAsGame(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Shared: only the tester's exclusive lock conflicts. Never waits: a tool mid-edit delays nothing.
    flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

void SaveFileEditor::release(int lockFd) {
    if (lockFd >= 0) ::close(lockFd);
}
