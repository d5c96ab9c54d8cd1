// The embedded store: one SQLite file in WAL mode (readers never wait for the writer; a crash keeps
// every committed request). One writing connection, one transaction at a time (BEGIN IMMEDIATE), which
// is all one SQLite writer can do anyway; read-only transactions run on reader connections of their own
// beside it, so they never wait for the writer. Each statement is compiled once per connection and reused
// (the server's SQL is a fixed set of texts), so a request no longer pays SQLite's parser.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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

private:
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

    std::mutex m_mutex;  // the writer: one write transaction at a time
    Connection m_writer;
    // Idle read-only connections; one is opened when every other is busy, so there are at most as many
    // as read-only transactions ever ran at once (the worker pool's size).
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Connection>> m_readers;
    size_t m_readerCount = 0;  // readers opened, idle or not
    std::string m_path;
};

}  // namespace kserver
