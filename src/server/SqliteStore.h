// The embedded store: one SQLite file in WAL mode (readers never wait for the writer; a crash keeps
// every committed request). One connection, one transaction at a time (BEGIN IMMEDIATE), which is all
// one SQLite writer can do anyway.
#pragma once

#include <mutex>

#include "server/Store.h"

struct sqlite3;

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
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::string m_path;
};

}  // namespace kserver
