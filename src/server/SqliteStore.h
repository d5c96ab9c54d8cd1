// The embedded store: one SQLite file in WAL mode (readers never wait for the writer; a crash keeps
// every committed request). One writing connection, one transaction at a time (BEGIN IMMEDIATE), which
// is all one SQLite writer can do anyway; write requests that arrive while one runs are committed
// together in the next, each in a savepoint of its own, so a COMMIT and its log write serve several
// requests while each is still applied or refused alone, in order of arrival; read-only transactions run on
// reader connections of their own beside it, so they never wait for the writer. Each statement is compiled
// once per connection and reused (the server's SQL is a fixed set of texts), so a request no longer pays
// SQLite's parser. The write-ahead log is copied back into the database file by a thread of its own, so no
// request's COMMIT waits for the file syncs of a checkpoint. Uploaded runs' bytes are files in a folder
// beside the database ("<file>-replays", RunFiles), so the one writer stores only their names.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/RunFiles.h"
#include "server/Store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kserver {

class SqliteStore : public Store {
public:
    SqliteStore() = default;
    ~SqliteStore() override;

    bool open(const std::string& path, std::string* why);
    std::string kind() const override { return "sqlite"; }
    std::string description() const override { return m_path; }
    bool transact(const std::function<bool(SqlSession&)>& body, int* attempts = nullptr,
                  const CommitCheck& committed = nullptr) override;
    bool transactReadOnly(const std::function<bool(SqlSession&)>& body, int* attempts = nullptr) override;
    bool readsNeverWait() const override { return true; }
    const RunFiles* runFiles() const override { return &m_runFiles; }

    // Write transactions waiting for the one running to end (for tests that fill a batch).
    size_t waitingWrites();

private:
    // One transact() call waiting for its batch: filled in by whichever thread runs the batch.
    struct Write {
        const std::function<bool(SqlSession&)>* body;
        bool result = false;
        int attempts = 0;
        std::exception_ptr error;
        bool done = false;
    };
    void runBatch(const std::vector<Write*>& batch);
    class Session;
    // One connection's compiled statements keyed by their SQL text as the caller wrote it ($n
    // parameters); used by one transaction at a time, finalized before the connection closes.
    using StatementCache = std::unordered_map<std::string, sqlite3_stmt*>;
    struct Connection {
        sqlite3* db = nullptr;
        StatementCache statements;
        ~Connection();
    };
    static bool run(Connection& c, const char* begin, const std::function<bool(SqlSession&)>& body,
                    int* attempts);
    std::unique_ptr<Connection> takeReader();
    static int walCommitted(void* store, sqlite3* db, const char* name, int pages);
    void checkpoints();

    std::mutex m_mutex;  // the writer: one write transaction at a time
    Connection m_writer;
    // Writes not yet taken into a batch, in order of arrival; m_writing while a batch runs.
    std::mutex m_queueMutex;
    std::condition_variable m_batchDone;
    std::deque<Write*> m_queue;
    bool m_writing = false;
    // Idle read-only connections; one is opened when every other is busy, so there are at most as many
    // as read-only transactions ever ran at once (the worker pool's size).
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Connection>> m_readers;
    size_t m_readerCount = 0;  // readers opened, idle or not
    std::string m_path;
    RunFiles m_runFiles;
    // The checkpointer: woken when the log has grown past kCheckpointPages, or to stop.
    static constexpr int kCheckpointPages = 1000;  // SQLite's own automatic threshold
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWake;
    bool m_checkpointDue = false, m_stopping = false;
    Connection m_checkpointConnection;
    std::thread m_checkpointer;
};

}  // namespace kserver
