#include "game/database/DBHandler.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/PageCipherVfs.h"
#include "game/database/SaveFileEditor.h"
#include "game/platform/PlatFormUtil.h"

DBHandler DBHandler::m_instance;

namespace {

struct TableDef {
    const char* name;
    const char* columns;
};

const TableDef kTables[] = {
    {"USERINFO",
     "KEY integer primary key, USERID integer, NAME text, COIN integer, GEM integer, VERSION integer, MASK "
     "integer, "
     "WIN integer, LOSE integer, RESERVE text"},
    {"CARINFO",
     "CARKEY text primary key, POWER integer, ENGINE integer, SUSPENSION integer, TIRE integer, DOWNFORCE "
     "integer, "
     "WEIGHTFACTOR integer, FOURWD integer, BOOSTER integer, MIDAIR integer, GRAVITYSCALE integer, RESERVE "
     "text"},
    {"MAPINFO", "MAPKEY text primary key, BESTDISTANCE integer, RESERVE text"},
    {"UNSENT_PVPREP", "KEY text primary key, PVPID integer, ROUND integer, REPTIME real"},
    // The game server's player key, beside USERINFO rather than in it (its columns are fixed). One row,
    // KEY 0; it belongs to the USERID it names and to no other.
    {"PVPKEY", "KEY integer primary key, USERID integer, SECRET text"},
};

const char* const kStatementText[] = {
    "SELECT * FROM USERINFO where KEY = 0",
    "REPLACE INTO USERINFO (KEY, USERID, NAME, COIN, GEM, VERSION, MASK, WIN, LOSE, RESERVE) VALUES "
    "(?,?,?,?,?,?,?,?,?,?)",
    "SELECT * FROM CARINFO",
    "REPLACE INTO CARINFO (CARKEY, POWER, ENGINE, SUSPENSION, TIRE, DOWNFORCE, WEIGHTFACTOR, FOURWD, "
    "BOOSTER, MIDAIR, "
    "GRAVITYSCALE, RESERVE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
    "SELECT * FROM MAPINFO",
    "REPLACE INTO MAPINFO (MAPKEY, BESTDISTANCE, RESERVE) VALUES (?,?,?)",
    // (match, round) order: the upload rule sends round n - 1 of a match before round n.
    "select * FROM UNSENT_PVPREP ORDER BY PVPID, ROUND",
    "REPLACE INTO UNSENT_PVPREP (KEY, PVPID, ROUND, REPTIME) VALUES (?,?,?,?)",
    "DELETE FROM UNSENT_PVPREP WHERE KEY = ?",
};

std::string columnText(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    if (!t) return std::string();
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

int bindText(sqlite3_stmt* st, int index, const std::string& s) {
    return sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Runs one prepared write: every bind OK, the step DONE and the reset OK.
bool runWrite(sqlite3* db, sqlite3_stmt* st, bool bindsOk, const char* message) {
    if (!st) {
        kengine::log("%s: no statement", message);
        return false;
    }
    int step = bindsOk ? sqlite3_step(st) : SQLITE_MISUSE;
    int reset = sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (bindsOk && step == SQLITE_DONE && reset == SQLITE_OK) return true;
    kengine::log("%s: %s", message, db ? sqlite3_errmsg(db) : "no database");
    return false;
}

// The file opens but is not a database under this key. A file the OS will not open (permissions,
// another owner), busy, full, read-only or I/O failures say nothing about the file's content and leave
// it alone.
bool isUnreadable(int rc) {
    int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool pathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int quickCheck(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return rc;
    }
    rc = sqlite3_step(st);
    bool ok = rc == SQLITE_ROW && columnText(st, 0) == "ok";
    if (rc == SQLITE_ROW)
        rc = ok ? SQLITE_OK : SQLITE_CORRUPT;
    else if (rc == SQLITE_DONE)
        rc = SQLITE_CORRUPT;
    sqlite3_finalize(st);
    return rc;
}

}  // namespace

DBHandler::~DBHandler() { close(); }

int32_t DBHandler::addClamped(int32_t value, int64_t delta) {
    int64_t sum = static_cast<int64_t>(value) + delta;
    if (sum < 0) return 0;
    if (sum > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(sum);
}

CarInfo_DB DBHandler::defaultCarRow(const std::string& carKey) {
    CarInfo_Config c = GameDataLoader::m_instance.getCarConfig(carKey);
    CarInfo_DB row;
    row.strCarKey = carKey;
    row.nPower = c.nPowerMin;
    row.nEngine = c.nEngineMin;
    row.nSuspension = c.nSuspensionMin;
    row.nTire = c.nTireMin;
    row.nDownForce = c.nDownForceMin;
    row.nWeightFactor = c.nWeightFactorMin;
    row.nFourWD = c.nFourWDMin;
    row.nBooster = c.nBoosterMin;
    row.nMidAir = c.nMidAirMin;
    row.nGravityScale = c.nGravityScaleMin;
    return row;
}

bool DBHandler::init() {
    std::string path = kengine::FileUtils::getInstance().getWritablePath() + "data.db";
    return initWithFile(path, PlatFormUtil::getOpenUDID());
}

int DBHandler::openKeyed(const std::string& path, const std::string& passphrase) {
    int rc = PageCipherVfs::open(path, passphrase.data(), static_cast<int>(passphrase.size()),
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &m_pDB);
    // Reading the whole file once tells a save under another key (or a damaged one) from a good one
    // before anything is written; it also rolls back a journal left by a crash.
    if (rc == SQLITE_OK) rc = quickCheck(m_pDB);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_pDB);
        m_pDB = nullptr;
    }
    return rc;
}

bool DBHandler::moveAside(const std::string& path, const char* reason) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tmNow;
    localtime_r(&now, &tmNow);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmNow);
    std::string target = path + ".unreadable-" + stamp;
    for (int n = 2; pathExists(target) || pathExists(target + "-journal"); ++n)
        target = path + ".unreadable-" + stamp + "-" + std::to_string(n);
    if (rename(path.c_str(), target.c_str()) != 0) {
        kengine::log(
            "DBHandler: the save file could not be read (%s) and could not be moved aside; left as it is",
            reason);
        return false;
    }
    // Its journal belongs to it: a fresh save must not roll it back into itself.
    std::string journal = path + "-journal";
    if (pathExists(journal)) rename(journal.c_str(), (target + "-journal").c_str());
    m_strMovedAside = target;
    kengine::log("DBHandler: the save file could not be read (%s); kept as %s, starting a fresh save", reason,
                 target.c_str());
    return true;
}

bool DBHandler::initWithFile(const std::string& path, const std::string& passphrase) {
    close();
    m_strMovedAside.clear();
    m_strOpenError.clear();
    // A save the process may not read and write is the player's progress all the same: it is not
    // judged, moved or replaced, and nothing is loaded, so no race can overwrite it.
    if (pathExists(path)) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::access(path.c_str(), R_OK | W_OK) != 0) {
            m_strOpenError = path + ": " + strerror(errno);
            if (fd >= 0) ::close(fd);
            kengine::log("DBHandler: the save file cannot be opened (%s); it is left as it is",
                         m_strOpenError.c_str());
            kengine::log("Error initializing DB\n");
            return false;
        }
        ::close(fd);
    }
    // A file that is not a database under this passphrase goes aside before SQLite touches it or its
    // journal; one that opens but fails the check has had its journal rolled back under the right key.
    int rc = SQLITE_OK;
    if (pathExists(path))
        rc = PageCipherVfs::checkHeader(path, passphrase.data(), static_cast<int>(passphrase.size()));
    if (rc == SQLITE_OK) {
        rc = openKeyed(path, passphrase);
        if (rc != SQLITE_OK && isUnreadable(rc) && pathExists(path) && moveAside(path, sqlite3_errstr(rc)))
            rc = openKeyed(path, passphrase);
    } else if (isUnreadable(rc) && moveAside(path, "not a save file under this key")) {
        rc = openKeyed(path, passphrase);
    }
    bool failed = rc != SQLITE_OK;
    if (!failed) {
        m_nLockFd = SaveFileEditor::holdAsGame(path);
        // Blocks of the page cipher are 1024 bytes; only a new file takes the setting.
        sqlite3_exec(m_pDB, "PRAGMA page_size=1024", nullptr, nullptr, nullptr);
        sqlite3_exec(m_pDB, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
        createTablesIfNeeded();
    }
    if (failed) kengine::log("init--0");

    bool prepared = !failed;
    for (int i = 0; i < kStatementCount && !failed; ++i) {
        if (sqlite3_prepare_v2(m_pDB, kStatementText[i], -1, &m_pStatements[i], nullptr) != SQLITE_OK) {
            m_pStatements[i] = nullptr;
            prepared = false;
        }
    }
    if (failed || !prepared) {
        kengine::log("Error initializing DB\n");
        return false;
    }
    return queryUser() && queryMaps() && queryCars() && queryPlayerKey() && writeMissingDefaults();
}

bool DBHandler::queryPlayerKey() {
    m_nKeyUserId = 0;
    m_strKeySecret.clear();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_pDB, "SELECT USERID, SECRET FROM PVPKEY WHERE KEY = 0", -1, &st, nullptr) !=
        SQLITE_OK)
        return false;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        m_nKeyUserId = sqlite3_column_int(st, 0);
        m_strKeySecret = columnText(st, 1);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool DBHandler::setPlayerKey(int userId, const std::string& secret) {
    if (!m_pDB) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_pDB, "REPLACE INTO PVPKEY (KEY, USERID, SECRET) VALUES (0, ?, ?)", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int(st, 1, userId);
    sqlite3_bind_text(st, 2, secret.c_str(), -1, SQLITE_TRANSIENT);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (ok) {
        m_nKeyUserId = userId;
        m_strKeySecret = secret;
    } else {
        kengine::log("DBHandler: the player key was not saved: %s", sqlite3_errmsg(m_pDB));
    }
    return ok;
}

std::string DBHandler::getPlayerKey(int userId) const {
    return userId > 0 && userId == m_nKeyUserId ? m_strKeySecret : std::string();
}

void DBHandler::close() {
    for (auto& st : m_pStatements) {
        if (st) sqlite3_finalize(st);
        st = nullptr;
    }
    if (m_pDB) sqlite3_close(m_pDB);
    m_pDB = nullptr;
    // After the connection: closing any descriptor of the file drops the process's SQLite locks on it.
    SaveFileEditor::release(m_nLockFd);
    m_nLockFd = -1;
    m_userInfo = UserInfo_DB();
    m_bUserRowMissing = false;
    m_mapCars.clear();
    m_mapMaps.clear();
    m_nKeyUserId = 0;
    m_strKeySecret.clear();
}

int DBHandler::createTablesIfNeeded() {
    // One transaction: a first start syncs the file once instead of once per table, and a kill leaves
    // every table or none. A save that has them all writes nothing.
    const bool inTransaction = sqlite3_exec(m_pDB, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    bool ok = true;
    for (const TableDef& t : kTables) {
        kengine::log("Check table: %s", t.name);
        char sql[1024];
        snprintf(sql, sizeof sql, "CREATE TABLE IF NOT EXISTS %s(%s)", t.name, t.columns);
        int ret = sqlite3_exec(m_pDB, sql, nullptr, nullptr, nullptr);
        kengine::log("ret %d", ret);
        ok = ok && ret == SQLITE_OK;
    }
    if (inTransaction && (!ok || sqlite3_exec(m_pDB, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)) {
        kengine::log("DBHandler: the tables were not created: %s", sqlite3_errmsg(m_pDB));
        sqlite3_exec(m_pDB, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return 0;
}

bool DBHandler::queryUser() {
    sqlite3_stmt* st = m_pStatements[kSelectUser];
    if (!st) return false;
    KASSERT(sqlite3_column_count(st) == 10, "wrong fieldCount in user select");
    if (sqlite3_reset(st) != SQLITE_OK) return false;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        m_userInfo.nUserId = sqlite3_column_int(st, 1);
        m_userInfo.strName = columnText(st, 2);
        m_userInfo.nCoin = sqlite3_column_int(st, 3);
        m_userInfo.nGem = sqlite3_column_int(st, 4);
        m_userInfo.nVersion = sqlite3_column_int(st, 5);
        m_userInfo.nMask = sqlite3_column_int(st, 6);
        m_userInfo.nWin = sqlite3_column_int(st, 7);
        m_userInfo.nLose = sqlite3_column_int(st, 8);
        m_userInfo.strReserve = columnText(st, 9);
        sqlite3_reset(st);
        return true;
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) {
        // A first start: the default rows are written, together, once the caches are loaded.
        m_userInfo = UserInfo_DB();
        m_bUserRowMissing = true;
        return true;
    }
    kengine::log("Error in queryUser: %s", sqlite3_errmsg(m_pDB));
    return false;
}

bool DBHandler::writeMissingDefaults() {
    // Every start, not only the first: a start killed half-way, or one that ran without a catalogue,
    // must not leave the free first map and the jeep locked for good.
    const MapInfoLoader& maps = MapInfoLoader::m_instance;
    std::string firstMap;
    if (maps.getNormalMaps().empty())
        kengine::log("DBHandler: the map catalogue has no normal map; no map is unlocked");
    else
        firstMap = maps.getMapKeyByIndex(0, MAPTYPE_NORMAL);
    const bool hasJeep = GameDataLoader::m_instance.hasCar("jeep");
    if (!hasJeep) kengine::log("DBHandler: the car catalogue has no \"jeep\"; no car is unlocked");
    const bool needMap = !firstMap.empty() && !m_mapMaps.count(firstMap);
    const bool needCar = hasJeep && !m_mapCars.count("jeep");
    if (!m_bUserRowMissing && !needMap && !needCar) return true;

    // One transaction, so a kill leaves all of them or none.
    if (sqlite3_exec(m_pDB, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        kengine::log("DBHandler: the default rows cannot be written: %s", sqlite3_errmsg(m_pDB));
        return false;
    }
    const UserInfo_DB userBefore = m_userInfo;
    bool ok = !m_bUserRowMissing || updateUser(&m_userInfo);
    if (ok && needMap) {
        MapInfo_DB map;
        map.strMapKey = firstMap;
        ok = updateMap(map);
    }
    if (ok && needCar) {
        CarInfo_DB car = defaultCarRow("jeep");
        ok = updateCar(car);
    }
    if (ok && sqlite3_exec(m_pDB, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        m_bUserRowMissing = false;
        return true;
    }
    kengine::log("DBHandler: the default rows were not written: %s", sqlite3_errmsg(m_pDB));
    sqlite3_exec(m_pDB, "ROLLBACK", nullptr, nullptr, nullptr);
    // The caches hold what the file holds.
    m_userInfo = userBefore;
    if (needMap) m_mapMaps.erase(firstMap);
    if (needCar) m_mapCars.erase("jeep");
    return false;
}

bool DBHandler::queryCars() {
    sqlite3_stmt* st = m_pStatements[kSelectCars];
    if (!st) return false;
    KASSERT(sqlite3_column_count(st) == 12, "wrong fieldCount in car select");
    if (sqlite3_reset(st) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        CarInfo_DB car;
        car.strCarKey = columnText(st, 0);
        car.nPower = sqlite3_column_int(st, 1);
        car.nEngine = sqlite3_column_int(st, 2);
        car.nSuspension = sqlite3_column_int(st, 3);
        car.nTire = sqlite3_column_int(st, 4);
        car.nDownForce = sqlite3_column_int(st, 5);
        car.nWeightFactor = sqlite3_column_int(st, 6);
        car.nFourWD = sqlite3_column_int(st, 7);
        car.nBooster = sqlite3_column_int(st, 8);
        car.nMidAir = sqlite3_column_int(st, 9);
        car.nGravityScale = sqlite3_column_int(st, 10);
        car.strReserve = columnText(st, 11);
        m_mapCars.emplace(car.strCarKey, car);
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) return true;
    kengine::log("Error in queryCars");
    return false;
}

bool DBHandler::queryMaps() {
    sqlite3_stmt* st = m_pStatements[kSelectMaps];
    if (!st) return false;
    KASSERT(sqlite3_column_count(st) == 3, "wrong fieldCount in map select");
    if (sqlite3_reset(st) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        MapInfo_DB map;
        map.strMapKey = columnText(st, 0);
        map.nBestDistance = sqlite3_column_int(st, 1);
        map.strReserve = columnText(st, 2);
        m_mapMaps.emplace(map.strMapKey, map);
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) return true;
    kengine::log("Error in queryMaps");
    return false;
}

bool DBHandler::updateUser(const UserInfo_DB* user) {
    sqlite3_stmt* st = m_pStatements[kReplaceUser];
    if (!user || !st) {
        kengine::log("Error in updateUser");
        return false;
    }
    bool ok =
        sqlite3_bind_int(st, 1, 0) == SQLITE_OK && sqlite3_bind_int(st, 2, user->nUserId) == SQLITE_OK &&
        bindText(st, 3, user->strName) == SQLITE_OK && sqlite3_bind_int(st, 4, user->nCoin) == SQLITE_OK &&
        sqlite3_bind_int(st, 5, user->nGem) == SQLITE_OK &&
        sqlite3_bind_int(st, 6, user->nVersion) == SQLITE_OK &&
        sqlite3_bind_int(st, 7, user->nMask) == SQLITE_OK &&
        sqlite3_bind_int(st, 8, user->nWin) == SQLITE_OK &&
        sqlite3_bind_int(st, 9, user->nLose) == SQLITE_OK && bindText(st, 10, user->strReserve) == SQLITE_OK;
    if (!runWrite(m_pDB, st, ok, "Error in updateUser")) return false;
    if (user != &m_userInfo) m_userInfo = *user;
    return true;
}

bool DBHandler::updateCar(CarInfo_DB& car) {
    sqlite3_stmt* st = m_pStatements[kReplaceCar];
    if (!st) {
        kengine::log("Error in updateCar");
        return false;
    }
    const int32_t levels[] = {car.nPower,     car.nEngine,       car.nSuspension, car.nTire,
                              car.nDownForce, car.nWeightFactor, car.nFourWD,     car.nBooster,
                              car.nMidAir,    car.nGravityScale};
    bool ok = bindText(st, 1, car.strCarKey) == SQLITE_OK;
    for (int i = 0; i < 10 && ok; ++i) ok = sqlite3_bind_int(st, 2 + i, levels[i]) == SQLITE_OK;
    ok = ok && bindText(st, 12, car.strReserve) == SQLITE_OK;
    if (!runWrite(m_pDB, st, ok, "Error in updateCar")) return false;
    m_mapCars[car.strCarKey] = car;
    return true;
}

bool DBHandler::updateMap(const MapInfo_DB& map) {
    sqlite3_stmt* st = m_pStatements[kReplaceMap];
    if (!st) {
        kengine::log("Error in updateMap");
        return false;
    }
    bool ok = bindText(st, 1, map.strMapKey) == SQLITE_OK &&
              sqlite3_bind_int(st, 2, map.nBestDistance) == SQLITE_OK &&
              bindText(st, 3, map.strReserve) == SQLITE_OK;
    if (!runWrite(m_pDB, st, ok, "Error in updateMap")) return false;
    m_mapMaps[map.strMapKey] = map;
    return true;
}

bool DBHandler::beginTransaction() {
    if (!m_pDB || sqlite3_exec(m_pDB, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        kengine::log("DBHandler: no transaction: %s", m_pDB ? sqlite3_errmsg(m_pDB) : "no save file open");
        return false;
    }
    return true;
}

bool DBHandler::commitTransaction() {
    if (!m_pDB) return false;
    if (sqlite3_exec(m_pDB, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    kengine::log("DBHandler: the transaction was not written: %s", sqlite3_errmsg(m_pDB));
    rollbackTransaction();
    return false;
}

void DBHandler::rollbackTransaction() {
    if (m_pDB) sqlite3_exec(m_pDB, "ROLLBACK", nullptr, nullptr, nullptr);
}

CarInfo_DB DBHandler::getCarDBByKey(std::string key) const {
    auto it = m_mapCars.find(key);
    if (it == m_mapCars.end()) {
        kengine::log("DBHandler::getCarDBByKey -- error!");
        return CarInfo_DB();
    }
    return it->second;
}

void DBHandler::setPvpWinCount(int wins) {
    if (wins < m_userInfo.nWin) kengine::log("DBHandler::setPvpWinCount -- error");
    m_userInfo.nWin = wins;
    updateUser(&m_userInfo);
}

bool DBHandler::saveUnsentPVPRep(const UnsentPVPRep& rep) {
    sqlite3_stmt* st = m_pStatements[kReplaceUnsent];
    if (!st) {
        kengine::log("Error in saveUnsentPVPRep");
        return false;
    }
    bool ok = bindText(st, 1, rep.strKey) == SQLITE_OK && sqlite3_bind_int(st, 2, rep.nPvpId) == SQLITE_OK &&
              sqlite3_bind_int(st, 3, rep.nRound) == SQLITE_OK &&
              sqlite3_bind_double(st, 4, static_cast<double>(rep.fRepTime)) == SQLITE_OK;
    return runWrite(m_pDB, st, ok, "Error in saveUnsentPVPRep");
}

bool DBHandler::removeUnsentPVPRep(std::string key) {
    sqlite3_stmt* st = m_pStatements[kDeleteUnsent];
    if (!st) {
        kengine::log("Error in removeUnsentPVPRep");
        return false;
    }
    return runWrite(m_pDB, st, bindText(st, 1, key) == SQLITE_OK, "Error in removeUnsentPVPRep");
}

std::vector<UnsentPVPRep> DBHandler::queryAllUnsentPvpRep() {
    std::vector<UnsentPVPRep> reps;
    sqlite3_stmt* st = m_pStatements[kSelectUnsent];
    if (!st) return reps;
    KASSERT(sqlite3_column_count(st) == 4, "wrong fieldCount in queryAllUnsentPvpRep select");
    if (sqlite3_reset(st) != SQLITE_OK) return reps;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        UnsentPVPRep rep;
        rep.strKey = columnText(st, 0);
        rep.nPvpId = sqlite3_column_int(st, 1);
        rep.nRound = sqlite3_column_int(st, 2);
        rep.fRepTime = static_cast<float>(sqlite3_column_double(st, 3));
        reps.push_back(rep);
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) kengine::log("Error in queryAllUnsentPvpRep");
    return reps;
}

bool DBHandler::isRepUnsent(std::string key) {
    for (const UnsentPVPRep& rep : queryAllUnsentPvpRep())
        if (rep.strKey == key) return true;
    return false;
}
