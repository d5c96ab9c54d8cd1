#include "game/database/SaveFileConverter.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "game/database/PageCipherVfs.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Closes its handle whatever happens.
struct Db {
    sqlite3* db = nullptr;
    ~Db() {
        if (db) sqlite3_close(db);
    }
};

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string errorOf(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

// "ok" from quick_check, else the reason.
bool checkDatabase(sqlite3* db, std::string* why) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        *why = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return false;
    }
    rc = sqlite3_step(st);
    std::string result;
    if (rc == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
        *why = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    if (rc == SQLITE_ROW && result != "ok") *why = result;
    return rc == SQLITE_ROW && result == "ok";
}

bool copyDatabase(sqlite3* from, sqlite3* to, std::string* why) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        *why = sqlite3_errmsg(to);
        return false;
    }
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        *why = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

int pageSize(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        size = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return size;
}

bool prepareOutput(const std::string& output, bool replace, std::string* tmp, std::string* error) {
    if (exists(output) && !replace) return fail(error, output + " exists (use --force to replace it)");
    *tmp = output + ".part";
    unlink(tmp->c_str());
    unlink((*tmp + "-journal").c_str());
    return true;
}

bool finishOutput(const std::string& tmp, const std::string& output, std::string* error) {
    if (rename(tmp.c_str(), output.c_str()) != 0) {
        unlink(tmp.c_str());
        return fail(error, "cannot move the result to " + output);
    }
    return true;
}

}  // namespace

bool SaveFileConverter::decipher(const std::string& savePath, const std::string& plainPath,
                                 const std::string& passphrase, bool replace, std::string* error) {
    if (!exists(savePath)) return fail(error, savePath + " does not exist");
    std::string tmp;
    if (!prepareOutput(plainPath, replace, &tmp, error)) return false;
    // Under a wrong key SQLite would "roll back" a crash journal into the file; check before it opens.
    if (PageCipherVfs::checkHeader(savePath, passphrase.data(), static_cast<int>(passphrase.size())) !=
        SQLITE_OK)
        return fail(error, savePath + " is not a save file under this identifier");
    Db save;
    int rc = PageCipherVfs::open(savePath, passphrase.data(), static_cast<int>(passphrase.size()),
                                 SQLITE_OPEN_READWRITE, &save.db);
    if (rc != SQLITE_OK) return fail(error, "cannot open " + savePath + ": " + errorOf(save.db, rc));
    std::string why;
    if (!checkDatabase(save.db, &why))
        return fail(error,
                    savePath + " is not a save file under this identifier, or it is damaged (" + why + ")");
    bool ok;
    {
        Db plain;
        rc = sqlite3_open_v2(tmp.c_str(), &plain.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        ok = rc == SQLITE_OK && copyDatabase(save.db, plain.db, &why) && checkDatabase(plain.db, &why);
        if (rc != SQLITE_OK) why = errorOf(plain.db, rc);
    }
    if (!ok) {
        unlink(tmp.c_str());
        return fail(error, "cannot write " + plainPath + ": " + why);
    }
    return finishOutput(tmp, plainPath, error);
}

bool SaveFileConverter::encipher(const std::string& plainPath, const std::string& savePath,
                                 const std::string& passphrase, bool replace, std::string* error) {
    if (passphrase.empty()) return fail(error, "no passphrase");
    if (!exists(plainPath)) return fail(error, plainPath + " does not exist");
    std::string tmp;
    if (!prepareOutput(savePath, replace, &tmp, error)) return false;
    Db plain;
    int rc = sqlite3_open_v2(plainPath.c_str(), &plain.db, SQLITE_OPEN_READONLY, nullptr);
    std::string why;
    if (rc != SQLITE_OK) return fail(error, "cannot open " + plainPath + ": " + errorOf(plain.db, rc));
    if (!checkDatabase(plain.db, &why))
        return fail(error, plainPath + " is not a readable SQLite file (" + why + ")");
    bool ok;
    {
        Db save;
        rc = PageCipherVfs::open(tmp, passphrase.data(), static_cast<int>(passphrase.size()),
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &save.db);
        ok = rc == SQLITE_OK && copyDatabase(plain.db, save.db, &why);
        if (rc != SQLITE_OK) why = errorOf(save.db, rc);
        // The copy takes the source's page size; the cipher needs pages of exactly one block.
        if (ok && pageSize(save.db) != PageCipherVfs::kPageSize) {
            std::string sql = "PRAGMA page_size=" + std::to_string(PageCipherVfs::kPageSize) + "; VACUUM;";
            if (sqlite3_exec(save.db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
                pageSize(save.db) != PageCipherVfs::kPageSize) {
                why = "cannot change the page size: " + std::string(sqlite3_errmsg(save.db));
                ok = false;
            }
        }
        ok = ok && checkDatabase(save.db, &why);
    }
    if (!ok) {
        unlink(tmp.c_str());
        return fail(error, "cannot write " + savePath + ": " + why);
    }
    return finishOutput(tmp, savePath, error);
}
