// The embedded store: one SQLite file in WAL mode (readers never wait for the writer; a crash keeps
// every committed request). One connection, one transaction at a time (BEGIN IMMEDIATE), which is all
// one SQLite writer can do anyway. Each statement is compiled once per connection and reused (the
// server's SQL is a fixed set of texts), so a request no longer pays SQLite's parser.
#pragma once

#include <mutex>
#include <unordered_map>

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

private:
    class Session;
    // Compiled statements of m_db keyed by their SQL text as the caller wrote it ($n parameters);
    // used only under m_mutex, finalized before the connection closes.
    using StatementCache = std::unordered_map<std::string, sqlite3_stmt*>;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    StatementCache m_statements;
    std::string m_path;
};

}  // namespace kserver
