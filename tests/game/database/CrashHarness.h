// One crash round for the save database: a child process writes rows through DBHandler, each its own
// committed transaction, reporting every commit through a pipe; it is killed with SIGKILL at a varying
// moment, either between/inside those commits or in the middle of a large uncommitted transaction whose
// pages have already spilled into the file. The file must then open (rolling back the journal through the
// page cipher) with every reported row and no uncommitted one. Shared by the unit test and the stress
// benchmark.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/base/Log.h"
#include "game/database/DBHandler.h"
#include "game/database/PageCipherVfs.h"

namespace crashtest {

struct Round {
    int acked = 0;  // commits the child reported before it died
    bool inBigTransaction = false;
    bool hotJournal = false;  // a journal was left behind, so recovery had to roll it back
    bool reopened = false;    // DBHandler::initWithFile succeeded without moving the file aside
    bool allAckedPresent = false;
    bool nothingUncommitted = false;
    bool integrityOk = false;
    std::string detail;
    bool ok() const { return reopened && allAckedPresent && nothingUncommitted && integrityOk; }
};

inline std::string rowKey(int i) { return "r" + std::to_string(i); }

[[noreturn]] inline void childMain(const std::string& path, const std::string& pass, int first, int fd,
                                   int bigAfter) {
    kengine::setLogLevel(kengine::LogLevel::Error);
    DBHandler db;
    if (!db.initWithFile(path, pass)) _exit(3);
    for (int i = first;; ++i) {
        if (bigAfter >= 0 && i - first == bigAfter) {
            sqlite3* raw = nullptr;
            if (PageCipherVfs::open(path, pass.data(), static_cast<int>(pass.size()), SQLITE_OPEN_READWRITE,
                                    &raw) != SQLITE_OK)
                _exit(4);
            sqlite3_exec(raw, "PRAGMA cache_size=2; BEGIN", nullptr, nullptr, nullptr);
            int marker = -1;
            for (int u = 0; u < 200000; ++u) {
                std::string sql = "INSERT INTO MAPINFO VALUES('u" + std::to_string(u) + "', 0, '" +
                                  std::string(700, 'u') + "')";
                if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(5);
                if (u == 40 && write(fd, &marker, sizeof marker) != sizeof marker) _exit(6);
            }
            _exit(7);
        }
        MapInfo_DB row{rowKey(i), i, std::string(300, 'c')};
        if (!db.updateMap(row)) _exit(2);
        if (write(fd, &i, sizeof i) != sizeof i) _exit(6);
    }
}

// Rows first, first+1, ... ; seed picks the moment of the kill. Returns the outcome; the next round
// should start at first + acked + 1.
inline Round runRound(const std::string& path, const std::string& pass, int first, unsigned seed) {
    Round r;
    unsigned s = seed * 2654435761u + 12345u;
    auto next = [&s] { return s = s * 1103515245u + 12345u, (s >> 8) & 0xFFFFFF; };
    r.inBigTransaction = next() % 2 == 1;
    int killAfter = 1 + static_cast<int>(next() % 12);
    useconds_t delay = static_cast<useconds_t>(next() % 3000);

    int fds[2];
    if (pipe(fds) != 0) {
        r.detail = "pipe failed";
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        childMain(path, pass, first, fds[1], r.inBigTransaction ? killAfter : -1);
    }
    close(fds[1]);
    int seen = 0;
    bool trigger = false;
    while (!trigger) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        int value;
        ssize_t n = read(fds[0], &value, sizeof value);
        if (n != sizeof value) break;
        if (value == -1)
            trigger = true;
        else if (++seen >= killAfter && !r.inBigTransaction)
            trigger = true;
    }
    if (trigger) usleep(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Commits reported after the trigger are still in the pipe.
    int value;
    while (read(fds[0], &value, sizeof value) == sizeof value)
        if (value >= 0) ++seen;
    close(fds[0]);
    r.acked = seen;
    struct stat journal;
    r.hotJournal = stat((path + "-journal").c_str(), &journal) == 0 && journal.st_size > 0;
    if (!trigger) {
        r.detail = "the child stopped before the kill (status " + std::to_string(status) + ")";
        return r;
    }

    DBHandler db;
    r.reopened = db.initWithFile(path, pass) && db.getMovedAsidePath().empty();
    if (!r.reopened) {
        r.detail = "the save did not reopen";
        return r;
    }
    r.allAckedPresent = true;
    for (int i = first; i < first + seen; ++i) {
        auto it = db.getMapsDB().find(rowKey(i));
        if (it == db.getMapsDB().end() || it->second.nBestDistance != i) {
            r.allAckedPresent = false;
            r.detail = "committed row " + rowKey(i) + " is missing";
            break;
        }
    }
    r.nothingUncommitted = true;
    for (const auto& entry : db.getMapsDB()) {
        const std::string& key = entry.first;
        if (key[0] == 'u' || (key[0] == 'r' && std::stoi(key.substr(1)) > first + seen)) {
            r.nothingUncommitted = false;
            r.detail = "uncommitted row " + key + " survived";
            break;
        }
    }
    db.close();
    sqlite3* raw = nullptr;
    if (PageCipherVfs::open(path, pass.data(), static_cast<int>(pass.size()), SQLITE_OPEN_READWRITE, &raw) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            r.integrityOk = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    if (!r.integrityOk && r.detail.empty()) r.detail = "integrity check failed";
    return r;
}

}  // namespace crashtest
