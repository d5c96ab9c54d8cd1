#include "server/SqliteStore.h"

#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace kserver {

namespace {

bool isBusy(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// "$1" → "?1": SQLite numbers "?NNN" parameters the same way.
std::string sqliteParams(const std::string& sql) {
    std::string out = sql;
    for (char& c : out)
        if (c == '$') c = '?';
    return out;
}

}  // namespace

class SqliteStore::Session : public SqlSession {
public:
    Session(sqlite3* db, StatementCache& cache) : m_db(db), m_cache(cache) {}
    Dialect dialect() const override { return Dialect::SQLite; }

    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* st = statement(sql);
        // A cached statement goes back clean on every way out: a statement left mid-step would hold
        // its read snapshot past the COMMIT or ROLLBACK, and old bindings must not reach the next use.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{st};
        // Bound without a copy (SQLITE_STATIC): params outlive every step, and the bindings are
        // cleared before query returns.
        int rc = SQLITE_OK;
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            int n = static_cast<int>(i + 1);
            switch (v.type) {
                case SqlValue::Null:
                    sqlite3_bind_null(st, n);
                    break;
                case SqlValue::Int:
                    sqlite3_bind_int64(st, n, v.i);
                    break;
                case SqlValue::Real:
                    sqlite3_bind_double(st, n, v.d);
                    break;
                case SqlValue::Text:
                    sqlite3_bind_text(st, n, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
                    break;
                case SqlValue::Blob:
                    sqlite3_bind_blob(st, n, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
                    break;
            }
        }
        std::vector<SqlRow> rows;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            SqlRow row(static_cast<size_t>(sqlite3_column_count(st)));
            for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                SqlValue& v = row[static_cast<size_t>(c)];
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        v = SqlValue(static_cast<int64_t>(sqlite3_column_int64(st, c)));
                        break;
                    case SQLITE_FLOAT:
                        v = SqlValue(sqlite3_column_double(st, c));
                        break;
                    case SQLITE_TEXT:
                        v = SqlValue(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                 static_cast<size_t>(sqlite3_column_bytes(st, c))));
                        break;
                    case SQLITE_BLOB: {
                        const char* p = static_cast<const char*>(sqlite3_column_blob(st, c));
                        v.type = SqlValue::Blob;
                        v.s.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
                        break;
                    }
                    default:
                        break;
                }
            }
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) fail(rc);
        return rows;
    }

    void script(const std::string& sql) override {
        int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) fail(rc);
    }

    // BEGIN, COMMIT and ROLLBACK: compiled once like any statement, as every request runs them.
    void exec(const char* sql) { query(sql, {}); }

private:
    // The compiled statement for sql, prepared on its first use. A schema change needs no care here:
    // sqlite3_prepare_v3 statements recompile themselves when the schema they were built on changes.
    sqlite3_stmt* statement(const std::string& sql) {
        auto found = m_cache.find(sql);
        if (found != m_cache.end()) return found->second;
        sqlite3_stmt* st = nullptr;
        int rc =
            sqlite3_prepare_v3(m_db, sqliteParams(sql).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK) fail(rc);
        if (!st) throw StoreError("sqlite: no statement in the text", false);
        m_cache.emplace(sql, st);
        return st;
    }

    [[noreturn]] void fail(int rc) {
        throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(m_db), isBusy(rc));
    }
    sqlite3* m_db;
    StatementCache& m_cache;
};

SqliteStore::Connection::~Connection() {
    for (auto& entry : statements) sqlite3_finalize(entry.second);
    if (db) sqlite3_close_v2(db);
}

SqliteStore::~SqliteStore() {
    {
        std::lock_guard<std::mutex> lock(m_checkpointMutex);
        m_stopping = true;
    }
    m_checkpointWake.notify_one();
    if (m_checkpointer.joinable()) m_checkpointer.join();
    // Closing the last connection checkpoints what the log still holds.
    if (!m_runFiles.dir().empty()) m_runFiles.sync();
}

int SqliteStore::walCommitted(void* store, sqlite3*, const char*, int pages) {
    auto* self = static_cast<SqliteStore*>(store);
    if (pages >= kCheckpointPages) {
        {
            std::lock_guard<std::mutex> lock(self->m_checkpointMutex);
            self->m_checkpointDue = true;
        }
        self->m_checkpointWake.notify_one();
    }
    return SQLITE_OK;
}

void SqliteStore::checkpoints() {
    std::unique_lock<std::mutex> lock(m_checkpointMutex);
    for (;;) {
        m_checkpointWake.wait(lock, [this] { return m_checkpointDue || m_stopping; });
        if (m_stopping) return;
        m_checkpointDue = false;
        lock.unlock();
        // The runs' files the log's rows name reach the disk before the checkpoint makes those rows
        // the database file's own.
        m_runFiles.sync();
        // PASSIVE never waits for the writer or a reader: what a reader still needs is copied next time,
        // and the log starts over once a checkpoint has copied all of it.
        sqlite3_wal_checkpoint_v2(m_checkpointConnection.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
}

bool SqliteStore::open(const std::string& path, std::string* why) {
    m_path = path;
    if (!m_runFiles.open(path + "-replays", why)) return false;
    sqlite3*& db = m_writer.db;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *why = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        return false;
    }
    // Another process on the same file (a second instance) waits for the writer instead of failing.
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        *why = "cannot set up " + path + ": " + sqlite3_errmsg(db);
        return false;
    }
    // The checkpointer replaces SQLite's automatic checkpoint, which would run inside the COMMIT that
    // crosses the threshold; without a connection of its own the automatic one stays. That connection
    // reads once first: one that has read nothing has not opened the log, and checkpoints nothing.
    sqlite3*& checkpointDb = m_checkpointConnection.db;
    if (sqlite3_open_v2(path.c_str(), &checkpointDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(checkpointDb, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(checkpointDb, 5000);
        sqlite3_wal_hook(db, &SqliteStore::walCommitted, this);
        // Signals are the program's to take (one thread waits for them): none reach this thread.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        m_checkpointer = std::thread([this] { checkpoints(); });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    return true;
}

bool SqliteStore::run(Connection& c, const char* begin, const std::function<bool(SqlSession&)>& body,
                      int* attempts) {
    Session s(c.db, c.statements);
    // Rolls back on every way out but a COMMIT, so no exception leaves the file inside a transaction.
    // A local COMMIT has no unknown outcome: a failed one leaves the transaction open to roll back.
    struct Guard {
        sqlite3* db;
        ~Guard() {
            if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    };
    for (int attempt = 1;; ++attempt) {
        if (attempts) *attempts = attempt;
        try {
            Guard guard{c.db};
            s.exec(begin);
            bool commit = body(s);
            s.exec(commit ? "COMMIT" : "ROLLBACK");
            return commit;
        } catch (const StoreError& e) {
            if (!e.transient() || attempt >= kMaxAttempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        }
    }
}

bool SqliteStore::transact(const std::function<bool(SqlSession&)>& body, int* attempts, const CommitCheck&) {
    Write mine;
    mine.body = &body;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queue.push_back(&mine);
    // The first caller to find the writer idle runs every write queued by then, its own among them;
    // the others wait for a batch to have run theirs.
    while (!mine.done) {
        if (m_writing) {
            m_batchDone.wait(lock);
            continue;
        }
        m_writing = true;
        std::vector<Write*> batch(m_queue.begin(), m_queue.end());
        m_queue.clear();
        lock.unlock();
        runBatch(batch);
        lock.lock();
        for (Write* w : batch) w->done = true;
        m_writing = false;
        m_batchDone.notify_all();
    }
    lock.unlock();
    if (attempts) *attempts = mine.attempts;
    if (mine.error) std::rethrow_exception(mine.error);
    return mine.result;
}

size_t SqliteStore::waitingWrites() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

void SqliteStore::runBatch(const std::vector<Write*>& batch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Connection& c = m_writer;
    Session s(c.db, c.statements);
    struct Guard {
        sqlite3* db;
        ~Guard() {
            if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    };
    // Some failures (a full disk, an I/O error) end the whole transaction inside SQLite: the requests
    // after it must not run outside it, so the batch fails with that request's error.
    auto stillOpen = [&](bool transient) {
        if (sqlite3_get_autocommit(c.db))
            throw StoreError("sqlite: the transaction ended inside a request", transient);
    };
    auto failAll = [&](int attempt) {
        for (Write* w : batch) {
            w->attempts = attempt;
            w->error = std::current_exception();
        }
    };
    for (int attempt = 1;; ++attempt) {
        try {
            Guard guard{c.db};
            // IMMEDIATE takes the write lock first, so a read-then-write never fails half-way.
            s.exec("BEGIN IMMEDIATE");
            for (Write* w : batch) {
                w->result = false;
                w->error = nullptr;
                // A request's refusal or failure takes back its own rows alone. A transient failure
                // runs it again in place; the batch holds the write lock meanwhile.
                for (int own = 1;; ++own) {
                    w->attempts = attempt + own - 1;
                    s.exec("SAVEPOINT request");
                    bool transient = false;
                    try {
                        w->result = (*w->body)(s);
                    } catch (const StoreError& e) {
                        transient = e.transient();
                        w->error = std::current_exception();
                    } catch (...) {
                        w->error = std::current_exception();
                    }
                    stillOpen(transient);
                    if (w->error || !w->result) s.exec("ROLLBACK TO request");
                    s.exec("RELEASE request");
                    if (!transient || own >= kMaxAttempts) break;
                    w->error = nullptr;
                }
            }
            s.exec("COMMIT");
            return;
        } catch (const StoreError& e) {
            // BEGIN, a savepoint or the COMMIT failed: nothing of the batch is stored. A transient
            // failure runs the whole batch again, as a lone transaction would be; any other fails every
            // request in it, none acknowledged.
            if (e.transient() && attempt < kMaxAttempts) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
                continue;
            }
            failAll(attempt);
            return;
        } catch (...) {
            failAll(attempt);
            return;
        }
    }
}

std::unique_ptr<SqliteStore::Connection> SqliteStore::takeReader() {
    {
        std::lock_guard<std::mutex> lock(m_readersMutex);
        if (!m_readers.empty()) {
            std::unique_ptr<Connection> c = std::move(m_readers.back());
            m_readers.pop_back();
            return c;
        }
        // Room for every connection there is, so giving one back never allocates (in a destructor).
        m_readers.reserve(++m_readerCount);
    }
    auto c = std::make_unique<Connection>();
    // Opened read-only, so a body that writes after all fails instead of writing beside the writer.
    if (sqlite3_open_v2(m_path.c_str(), &c->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        throw StoreError("sqlite: cannot open a reader on " + m_path + ": " +
                             (c->db ? sqlite3_errmsg(c->db) : "out of memory"),
                         false);
    // A reader waits only while another connection recovers or resets the write-ahead log.
    sqlite3_busy_timeout(c->db, 5000);
    return c;
}

bool SqliteStore::transactReadOnly(const std::function<bool(SqlSession&)>& body, int* attempts) {
    std::unique_ptr<Connection> c = takeReader();
    // Back to the idle list on every way out, its transaction already ended by run().
    struct GiveBack {
        SqliteStore* store;
        std::unique_ptr<Connection>& c;
        ~GiveBack() {
            std::lock_guard<std::mutex> lock(store->m_readersMutex);
            store->m_readers.push_back(std::move(c));
        }
    } giveBack{this, c};
    // A deferred BEGIN takes no write lock: the snapshot starts at the first read and sees every
    // transaction committed before it.
    return run(*c, "BEGIN", body, attempts);
}

}  // namespace kserver
