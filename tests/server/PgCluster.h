// A throwaway PostgreSQL cluster for the tests and the benchmark: initdb and pg_ctl of Debian's
// postgresql package in a fresh temporary directory, listening on a free 127.0.0.1 port, stopped and
// removed when the object goes away. PostgreSQL refuses to run as root, so as root the cluster runs as
// the unprivileged user "nobody" (runuser). Each caller gets a database of its own.
#pragma once

#include <string>
#include <vector>

namespace servertest {

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The process's cluster, started on first use.
    static PgCluster& shared();

    bool ok() const { return m_ok; }
    // False when the PostgreSQL programs are not there at all (then the tests are skipped).
    bool installed() const { return m_installed; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

    // A new, empty database; its postgresql:// URI (empty on failure).
    std::string createDatabase();
    std::string url(const std::string& database) const;

    // Runs sql on a database; the rows as text, cells joined by '|'. Empty with *error set on failure.
    std::vector<std::string> query(const std::string& database, const std::string& sql,
                                   std::string* error = nullptr) const;

private:
    bool start(std::string* why);
    int run(const std::vector<std::string>& argv, std::string* output);

    std::string m_bin, m_dir;
    int m_port = 0;
    int m_databases = 0;
    bool m_ok = false, m_installed = false;
    std::string m_error;
};

// The message a test skips with when PostgreSQL is not installed.
std::string pgMissingMessage();

}  // namespace servertest
