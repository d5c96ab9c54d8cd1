// The save database: one SQLite file, "data.db" in the writable directory, with every page enciphered
// (PageCipherVfs) under the passphrase PlatFormUtil::getOpenUDID(). DBHandler keeps the player record and
// the car and map rows in memory for the whole run and writes every change through at once; each write
// is its own transaction, so a crash loses at most the write in flight. Every start writes the default
// rows that are missing (the player, the first normal map, the jeep) in one transaction.
// A save file that opens but is not a database under the passphrase is never overwritten or deleted: it
// is renamed aside ("data.db.unreadable-<date>-<time>") and a fresh save is started. One the OS will not
// open for reading and writing is left as it is, and init fails with getOpenError() saying why.
// While a save is open it holds a shared flock on the file (SaveFileEditor), which the save tool's edits
// respect.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/database/DBRecords.h"

struct sqlite3;
struct sqlite3_stmt;

class DBHandler {
public:
    static DBHandler m_instance;

    DBHandler() = default;
    ~DBHandler();
    DBHandler(const DBHandler&) = delete;
    DBHandler& operator=(const DBHandler&) = delete;

    // Opens the writable directory's "data.db" keyed with PlatFormUtil::getOpenUDID(), creates missing
    // tables, prepares the statements and loads player, maps and cars; then writes whichever of the
    // player row, the first normal map's row and the "jeep" row is missing. True when all of it succeeded.
    bool init();
    // The same for a given file and passphrase (tools, tests). A second init closes the first.
    bool initWithFile(const std::string& path, const std::string& passphrase);
    void close();
    bool isOpen() const { return m_pDB != nullptr; }

    bool updateUser(const UserInfo_DB* user);
    bool updateCar(CarInfo_DB& car);
    bool updateMap(const MapInfo_DB& map);
    // Several writes that must land together (a run's coins and its best distance): the updates between
    // begin and commit are one transaction. commitTransaction false, or rollbackTransaction: none of them
    // reached the file (the in-memory rows keep the new values for the rest of the session).
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();
    CarInfo_DB getCarDBByKey(std::string key) const;
    bool isCarUnlocked(std::string key) const { return m_mapCars.count(key) != 0; }
    bool isMapUnlocked(std::string key) const { return m_mapMaps.count(key) != 0; }
    void setPvpWinCount(int wins);
    bool saveUnsentPVPRep(const UnsentPVPRep& rep);
    bool removeUnsentPVPRep(std::string key);
    std::vector<UnsentPVPRep> queryAllUnsentPvpRep();
    bool isRepUnsent(std::string key);

    // The game server's key for userId (its secret; empty when the save holds none for that id). Kept
    // in its own table; never logged.
    std::string getPlayerKey(int userId) const;
    bool setPlayerKey(int userId, const std::string& secret);

    // The player record: callers change fields in place, then call updateUser(getUserInfo()).
    UserInfo_DB* getUserInfo() { return &m_userInfo; }
    const UserInfo_DB* getUserInfo() const { return &m_userInfo; }
    const std::map<std::string, CarInfo_DB>& getCarsDB() const { return m_mapCars; }
    const std::map<std::string, MapInfo_DB>& getMapsDB() const { return m_mapMaps; }

    // A new car row: every level at the lower end of its range in the car catalogue.
    static CarInfo_DB defaultCarRow(const std::string& carKey);
    // value + delta clamped to [0, INT32_MAX]: the way coin totals must change.
    static int32_t addClamped(int32_t value, int64_t delta);

    // Steps of init.
    int createTablesIfNeeded();
    bool queryUser();
    bool queryCars();
    bool queryMaps();
    bool queryPlayerKey();

    // The name a save file that could not be read is moved to; empty until that happens.
    const std::string& getMovedAsidePath() const { return m_strMovedAside; }
    // Why the last init could not open an existing save file ("<path>: <OS error>"); empty otherwise.
    const std::string& getOpenError() const { return m_strOpenError; }

private:
    enum {
        kSelectUser,
        kReplaceUser,
        kSelectCars,
        kReplaceCar,
        kSelectMaps,
        kReplaceMap,
        kSelectUnsent,
        kReplaceUnsent,
        kDeleteUnsent,
        kStatementCount
    };

    int openKeyed(const std::string& path, const std::string& passphrase);
    bool moveAside(const std::string& path, const char* reason);
    bool writeMissingDefaults();

    sqlite3* m_pDB = nullptr;
    UserInfo_DB m_userInfo;
    std::map<std::string, CarInfo_DB> m_mapCars;
    std::map<std::string, MapInfo_DB> m_mapMaps;
    sqlite3_stmt* m_pStatements[kStatementCount] = {};
    std::string m_strMovedAside;
    std::string m_strOpenError;
    bool m_bUserRowMissing = false;
    int m_nKeyUserId = 0;
    std::string m_strKeySecret;
    int m_nLockFd = -1;  // a shared flock on the open save, so kestrun-savedb refuses to edit it
};
