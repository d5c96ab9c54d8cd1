// The server's storage behind one interface, so the same rules run over the embedded SQLite file (the
// default) or a PostgreSQL database shared by several server instances. A store hands out sessions on
// its connections; every request runs in one transaction through transact(), which retries a
// transaction the database gave up on (a serialisation failure, a deadlock, a busy file, a dropped
// connection) a bounded number of times. Statements are always parameterised: values never become SQL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kserver {

class RunFiles;

// One statement parameter or result value.
struct SqlValue {
    enum Type { Null, Int, Real, Text, Blob } type = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;  // text, or the bytes of a blob

    SqlValue() = default;
    SqlValue(int v) : type(Int), i(v) {}
    SqlValue(int64_t v) : type(Int), i(v) {}
    SqlValue(double v) : type(Real), d(v) {}
    SqlValue(const char* v) : type(Text), s(v) {}
    SqlValue(std::string v) : type(Text), s(std::move(v)) {}
    static SqlValue blob(const std::vector<unsigned char>& b) {
        SqlValue v;
        v.type = Blob;
        v.s.assign(b.begin(), b.end());
        return v;
    }
    int asInt() const;
    double asReal() const;
    bool isNull() const { return type == Null; }
};
using SqlRow = std::vector<SqlValue>;

// A failed statement. transient: the whole transaction may succeed when run again. unknownOutcome: a
// COMMIT whose connection dropped, and no check could tell whether it was committed (or one the
// synchronous standby never confirmed). unavailable: the database could not be reached at all.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, bool transient, bool unknownOutcome = false, bool unavailable = false)
        : std::runtime_error(what),
          m_transient(transient),
          m_unknown(unknownOutcome),
          m_unavailable(unavailable) {}
    bool transient() const { return m_transient; }
    bool unknownOutcome() const { return m_unknown; }
    bool unavailable() const { return m_unavailable; }

private:
    bool m_transient;
    bool m_unknown;
    bool m_unavailable;
};

enum class Dialect { SQLite, PostgreSQL };

// One connection inside a transaction. SQL uses $1, $2, … for parameters in both dialects.
class SqlSession {
public:
    virtual ~SqlSession() = default;
    virtual Dialect dialect() const = 0;
    // Runs one statement; the result rows (blobs come back as Blob). Throws StoreError.
    virtual std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
    // Runs statements without parameters (schema set-up only).
    virtual void script(const std::string& sql) = 0;
};

class Store {
public:
    static constexpr int kMaxAttempts = 5;

    virtual ~Store() = default;
    virtual std::string kind() const = 0;         // "sqlite" or "postgresql"
    virtual std::string description() const = 0;  // where the data is, without secrets

    // Whether a run of body was committed after all: called in a new transaction on a fresh connection
    // when the connection dropped while its COMMIT was on its way. True when the run's rows are there.
    using CommitCheck = std::function<bool(SqlSession&)>;

    // Runs body in one transaction: committed when it returns true, rolled back when it returns false
    // (a refused request) and on every other way out. A transient StoreError runs it again, up to
    // kMaxAttempts times; any other exception rolls back and is rethrown, so a request is never half
    // applied. A COMMIT of unknown outcome is settled by committed: true there means committed (body's
    // results stand), false runs body again; when the check cannot run either it throws StoreError with
    // unknownOutcome. Without a check body is run again, so it must be safe to run twice. attempts
    // (optional) receives how many runs it took.
    virtual bool transact(const std::function<bool(SqlSession&)>& body, int* attempts = nullptr,
                          const CommitCheck& committed = nullptr) = 0;
    // transact for a body that only reads (a statement that writes fails): the same retries and
    // all-or-nothing answer, from one consistent snapshot. A store may run it beside the writer
    // (SQLite: on its own WAL reader connection); by default it is an ordinary transaction.
    virtual bool transactReadOnly(const std::function<bool(SqlSession&)>& body, int* attempts = nullptr) {
        return transact(body, attempts);
    }
    // True when transactReadOnly never waits for the writer or the network (only, rarely, for a log
    // being recovered), so an event loop may run it itself.
    virtual bool readsNeverWait() const { return false; }
    // Where uploaded runs' bytes go as files written before their transaction, or null: the bytes
    // then go into the row itself (a database with many writers at once gains nothing from files).
    virtual const RunFiles* runFiles() const { return nullptr; }

    // The schema version the store holds (0 for an empty store). Throws StoreError when the store cannot
    // be read.
    int schemaVersion();
};

}  // namespace kserver
