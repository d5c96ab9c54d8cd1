// The shared store: a PostgreSQL database through libpq, for several server instances at once. A pool
// of connections (--db-pool); each request takes one for its transaction (READ COMMITTED with row locks
// where a request reads what it then changes). libpq's PG* environment variables fill in what the
// connection URI leaves out.
#pragma once

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "server/Store.h"

struct pg_conn;

namespace kserver {

class PgStore : public Store {
public:
    PgStore() = default;
    ~PgStore() override;

    // Opens pool connections to url; false with libpq's reason when the first one fails.
    bool open(const std::string& url, int pool, std::string* why);
    std::string kind() const override { return "postgresql"; }
    std::string description() const override { return m_description; }
    bool transact(const std::function<bool(SqlSession&)>& body, int* attempts = nullptr,
                  const CommitCheck& committed = nullptr) override;

    struct Connection {
        pg_conn* conn = nullptr;
        std::unordered_map<std::string, std::string> prepared;  // SQL text → statement name
        // Set by the notice receiver when a COMMIT stopped waiting for the synchronous standby.
        bool standbyUnconfirmed = false;
    };
    // No new attempt of a transaction starts this long after its first: with a dead database host the
    // answer (503) comes within 5 s, whatever the retries.
    static constexpr int kRetryWindowMs = 2500;
    // How long a COMMIT may wait for the synchronous standby before the request is answered 503.
    static constexpr int kCommitWaitMs = 4000;

private:
    Connection* acquire();
    void release(Connection* c);
    // After a COMMIT of unknown outcome: reconnects and runs check; throws StoreError (unknown outcome)
    // when it cannot.
    bool wasCommitted(Connection* c, const CommitCheck& check, const std::string& why);

    std::string m_url, m_description;
    std::vector<std::unique_ptr<Connection>> m_all;
    std::vector<Connection*> m_free;
    std::mutex m_mutex;
    std::condition_variable m_available;
};

}  // namespace kserver
