#include "server/PgStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "protocol/Hex.h"

namespace kserver {

namespace {

// Type oids of the catalogue (pg_type.h is a server header).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

// Worth running the whole transaction again: serialisation failure, deadlock, a lost connection, a
// server restarting.
bool isTransient(const char* sqlstate, pg_conn* c) {
    if (PQstatus(c) != CONNECTION_OK) return true;
    if (!sqlstate) return false;
    std::string s = sqlstate;
    return s == "40001" || s == "40P01" || s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" ||
           s == "57P03";
}

// A COMMIT whose wait for the synchronous standby was cancelled (pg_cancel_backend) is committed on
// the primary only, and PostgreSQL reports it as a mere warning: it must not be acknowledged.
void onNotice(void* arg, const PGresult* r) {
    const char* message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    if (message && strstr(message, "wait for synchronous replication"))
        static_cast<PgStore::Connection*>(arg)->standbyUnconfirmed = true;
}

// COMMIT, waiting at most waitMs for its answer. statement_timeout does not reach a COMMIT's wait for
// the synchronous standby, so without this a lost standby would hold every request (and the pool)
// for as long as it is gone. Throws StoreError: refused, connection lost (transient), or, when the
// wait runs out, an unknown outcome after dropping the connection (the primary may have committed
// locally, so it must not be acknowledged, nor checked for on the primary alone).
void commitWithin(PgStore::Connection& c, int waitMs) {
    c.standbyUnconfirmed = false;
    if (!PQsendQuery(c.conn, "COMMIT"))
        throw StoreError(std::string("postgresql: ") + PQerrorMessage(c.conn), true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (PQisBusy(c.conn)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{PQsocket(c.conn), POLLIN, 0};
        int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
            PQreset(c.conn);
            c.prepared.clear();
            throw StoreError("postgresql: no answer to COMMIT within " + std::to_string(waitMs) +
                                 " ms (the synchronous standby may be lost)",
                             false, true);
        }
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || !PQconsumeInput(c.conn)) break;
    }
    std::string why;
    const char* state = nullptr;
    bool failed = false;
    std::string stateText;
    while (PGresult* r = PQgetResult(c.conn)) {
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && !failed) {
            failed = true;
            why = PQresultErrorMessage(r);
            state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            if (state) stateText = state;
        }
        PQclear(r);
    }
    if (!failed && PQstatus(c.conn) == CONNECTION_OK) return;
    if (why.empty()) why = PQerrorMessage(c.conn);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    throw StoreError("postgresql: " + why,
                     isTransient(stateText.empty() ? nullptr : stateText.c_str(), c.conn));
}

class PgSession : public SqlSession {
public:
    explicit PgSession(PgStore::Connection& c) : m_c(c) {}
    Dialect dialect() const override { return Dialect::PostgreSQL; }

    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params) override {
        auto found = m_c.prepared.find(sql);
        if (found == m_c.prepared.end()) {
            std::string name = "k" + std::to_string(m_c.prepared.size() + 1);
            check(PQprepare(m_c.conn, name.c_str(), sql.c_str(), 0, nullptr));
            found = m_c.prepared.emplace(sql, name).first;
        }
        std::vector<std::string> text(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            switch (v.type) {
                case SqlValue::Null:
                    values[i] = nullptr;
                    break;
                case SqlValue::Int:
                    text[i] = std::to_string(v.i);
                    break;
                case SqlValue::Real: {
                    char buf[40];
                    snprintf(buf, sizeof buf, "%.17g", v.d);
                    text[i] = buf;
                    break;
                }
                case SqlValue::Text:
                    text[i] = v.s;
                    break;
                case SqlValue::Blob:
                    formats[i] = 1;
                    break;
            }
            if (v.type == SqlValue::Blob) {
                values[i] = v.s.data();
                lengths[i] = static_cast<int>(v.s.size());
            } else if (v.type != SqlValue::Null) {
                values[i] = text[i].c_str();
                lengths[i] = static_cast<int>(text[i].size());
            }
        }
        PGresult* r = PQexecPrepared(m_c.conn, found->second.c_str(), static_cast<int>(params.size()),
                                     values.data(), lengths.data(), formats.data(), 0);
        check(r, false);
        std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(r)));
        int cols = PQnfields(r);
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            SqlRow& out = rows[static_cast<size_t>(row)];
            out.resize(static_cast<size_t>(cols));
            for (int c = 0; c < cols; ++c) {
                if (PQgetisnull(r, row, c)) continue;
                const char* t = PQgetvalue(r, row, c);
                SqlValue& v = out[static_cast<size_t>(c)];
                switch (PQftype(r, c)) {
                    case kInt2:
                    case kInt4:
                    case kInt8:
                        v = SqlValue(static_cast<int64_t>(strtoll(t, nullptr, 10)));
                        break;
                    case kBool:
                        v = SqlValue(t[0] == 't' ? 1 : 0);
                        break;
                    case kFloat4:
                    case kFloat8:
                    case kNumeric:
                        v = SqlValue(strtod(t, nullptr));
                        break;
                    case kBytea: {
                        // Text form of bytea: "\x" and two hex digits a byte.
                        v.type = SqlValue::Blob;
                        size_t n = static_cast<size_t>(PQgetlength(r, row, c));
                        std::string why = "no \\x prefix";
                        if (n < 2 || t[0] != '\\' || t[1] != 'x' ||
                            !kprotocol::fromHex(t + 2, n - 2, &v.s, &why)) {
                            PQclear(r);
                            throw StoreError("postgresql: a bytea value not in hex form: " + why, false);
                        }
                        break;
                    }
                    default:
                        v = SqlValue(std::string(t, static_cast<size_t>(PQgetlength(r, row, c))));
                }
            }
        }
        PQclear(r);
        return rows;
    }

    void script(const std::string& sql) override { check(PQexec(m_c.conn, sql.c_str())); }

private:
    // Throws for a failed result; clears it unless keep.
    void check(PGresult* r, bool clear = true) {
        ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            if (clear) PQclear(r);
            return;
        }
        std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(m_c.conn);
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        bool transient = isTransient(state, m_c.conn);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        if (r) PQclear(r);
        throw StoreError("postgresql: " + why, transient);
    }
    PgStore::Connection& m_c;
};

}  // namespace

PgStore::~PgStore() {
    for (auto& c : m_all)
        if (c->conn) PQfinish(c->conn);
}

bool PgStore::open(const std::string& url, int pool, std::string* why) {
    m_url = url;
    for (int i = 0; i < pool; ++i) {
        auto c = std::make_unique<Connection>();
        c->conn = PQconnectdb(url.c_str());
        if (PQstatus(c->conn) != CONNECTION_OK) {
            std::string e = PQerrorMessage(c->conn);
            while (!e.empty() && e.back() == '\n') e.pop_back();
            *why = "cannot connect to the PostgreSQL database: " + e;
            PQfinish(c->conn);
            return false;
        }
        if (i == 0) {
            // Where the data is, without the password.
            m_description = std::string("postgresql://") + PQuser(c->conn) + "@" + PQhost(c->conn) + ":" +
                            PQport(c->conn) + "/" + PQdb(c->conn);
        }
        PQsetNoticeReceiver(c->conn, onNotice, c.get());
        PQclear(PQexec(c->conn, "SET client_min_messages = warning"));
        m_free.push_back(c.get());
        m_all.push_back(std::move(c));
    }
    return true;
}

PgStore::Connection* PgStore::acquire() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_available.wait_for(lock, std::chrono::seconds(10), [this] { return !m_free.empty(); }))
        throw StoreError("no free database connection for 10 s", false, false, true);
    Connection* c = m_free.back();
    m_free.pop_back();
    return c;
}

void PgStore::release(Connection* c) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(c);
    }
    m_available.notify_one();
}

bool PgStore::wasCommitted(Connection* c, const CommitCheck& check, const std::string& why) {
    std::string last = why;
    // A fresh connection, tried a few times: a server that restarts takes a moment to take connections.
    for (int tries = 0; tries < 3; ++tries) {
        if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(50 * tries));
        PQreset(c->conn);
        c->prepared.clear();
        if (PQstatus(c->conn) != CONNECTION_OK) {
            last = PQerrorMessage(c->conn);
            continue;
        }
        PgSession s(*c);
        try {
            s.script("BEGIN");
            bool there = check(s);
            s.script("ROLLBACK");
            return there;
        } catch (const std::exception& e) {
            if (PQstatus(c->conn) == CONNECTION_OK && PQtransactionStatus(c->conn) != PQTRANS_IDLE)
                PQclear(PQexec(c->conn, "ROLLBACK"));
            last = e.what();
        }
    }
    while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
    throw StoreError("postgresql: a commit of unknown outcome could not be checked: " + last, false, true);
}

bool PgStore::transact(const std::function<bool(SqlSession&)>& body, int* attempts,
                       const CommitCheck& committed) {
    Connection* c = acquire();
    struct Release {
        PgStore* s;
        Connection* c;
        ~Release() { s->release(c); }
    } release{this, c};
    // Rolls back on every way out but a COMMIT, so no exception leaves the connection inside a
    // transaction for the next request's COMMIT to commit.
    struct Guard {
        pg_conn* conn;
        ~Guard() {
            if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_IDLE)
                PQclear(PQexec(conn, "ROLLBACK"));
        }
    };
    thread_local std::mt19937 rng(std::random_device{}());
    auto start = std::chrono::steady_clock::now();
    for (int attempt = 1;; ++attempt) {
        if (attempts) *attempts = attempt;
        PgSession s(*c);
        try {
            Guard guard{c->conn};
            if (PQstatus(c->conn) != CONNECTION_OK) {
                PQreset(c->conn);
                c->prepared.clear();
                if (PQstatus(c->conn) != CONNECTION_OK) {
                    std::string e = PQerrorMessage(c->conn);
                    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
                    throw StoreError("postgresql: connection lost: " + e, true);
                }
            }
            s.script("BEGIN");
            if (!body(s)) {
                s.script("ROLLBACK");
                return false;
            }
            try {
                commitWithin(*c, kCommitWaitMs);
            } catch (const StoreError& e) {
                // A refused COMMIT on a live connection ended its transaction: nothing was committed.
                // One left waiting for the standby is never run again: it may be committed already.
                if (PQstatus(c->conn) == CONNECTION_OK || e.unknownOutcome()) throw;
                // The connection dropped with the COMMIT on its way: it may or may not have been committed.
                if (!committed) throw StoreError(e.what(), true);
                if (wasCommitted(c, committed, e.what())) return true;
                throw StoreError(std::string(e.what()) + " (not committed)", true);
            }
            // Committed on the primary, but the standby may not have it: unknown to the client, which
            // asks again (and finds it done) once the standby is back or has taken over.
            if (c->standbyUnconfirmed)
                throw StoreError("postgresql: the commit was not confirmed by the synchronous standby", false,
                                 true);
            return true;
        } catch (const StoreError& e) {
            bool late = std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kRetryWindowMs);
            if (e.transient() && (late || attempt >= kMaxAttempts) && PQstatus(c->conn) != CONNECTION_OK)
                throw StoreError(e.what(), false, false, true);
            if (!e.transient() || attempt >= kMaxAttempts || late) throw;
            // Apart at random, so two transactions that collided do not collide again.
            std::uniform_int_distribution<int> wait(1, 10 * attempt);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait(rng)));
        }
    }
}

}  // namespace kserver
