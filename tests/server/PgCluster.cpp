#include "PgCluster.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace servertest {

namespace {

// The newest PostgreSQL of Debian's layout (/usr/lib/postgresql/<version>/bin), else one on PATH.
std::string findBinDir() {
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        int v = atoi(e.path().filename().c_str());
        if (v > bestVersion && access((e.path() / "bin/initdb").c_str(), X_OK) == 0 &&
            access((e.path() / "bin/pg_ctl").c_str(), X_OK) == 0) {
            bestVersion = v;
            best = (e.path() / "bin").string();
        }
    }
    if (!best.empty()) return best;
    const char* path = getenv("PATH");
    std::string p = path ? path : "";
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find(':', at);
        std::string dir = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && access((dir + "/initdb").c_str(), X_OK) == 0 &&
            access((dir + "/pg_ctl").c_str(), X_OK) == 0)
            return dir;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

}  // namespace

std::string pgMissingMessage() {
    return "PostgreSQL is not installed here (Debian package \"postgresql\", which make test installs): "
           "the PostgreSQL store is not tested";
}

PgCluster::PgCluster() {
    m_bin = findBinDir();
    m_installed = !m_bin.empty();
    if (!m_installed) {
        m_error = pgMissingMessage();
        return;
    }
    m_ok = start(&m_error);
}

PgCluster::~PgCluster() {
    if (!m_dir.empty()) {
        if (m_ok) {
            std::string out;
            run({m_bin + "/pg_ctl", "-D", m_dir + "data", "-m", "immediate", "-w", "stop"}, &out);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

PgCluster& PgCluster::shared() {
    static PgCluster cluster;
    return cluster;
}

int PgCluster::run(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv;
    // PostgreSQL will not run as root: then it runs as nobody, who owns the cluster's directory.
    if (geteuid() == 0) argv = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    argv.insert(argv.end(), {"/usr/bin/env", "-C", m_dir});
    argv.insert(argv.end(), args.begin(), args.end());
    std::string log = m_dir + "run.log";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        for (int f = 3; f < 1024; ++f) close(f);
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PgCluster::start(std::string* why) {
    char tmpl[] = "/tmp/kestrun-pg-XXXXXX";
    if (!mkdtemp(tmpl)) return *why = "cannot make a temporary directory", false;
    m_dir = std::string(tmpl) + "/";
    if (geteuid() == 0) {
        passwd* pw = getpwnam("nobody");
        if (!pw || chown(tmpl, pw->pw_uid, pw->pw_gid) != 0)
            return *why = "running as root, and the cluster's directory cannot be given to nobody", false;
    }
    chmod(tmpl, 0700);
    std::string out;
    if (run({m_bin + "/initdb", "-D", m_dir + "data", "-A", "trust", "-U", "kestrun", "-E", "UTF8",
             "--locale=C.UTF-8", "--no-sync"},
            &out) != 0)
        return *why = "initdb failed: " + out, false;
    // A port another program takes between the probe and the start: try another one.
    for (int tries = 0; tries < 5; ++tries) {
        m_port = freePort();
        std::string options = "-p " + std::to_string(m_port) + " -k " + m_dir +
                              " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                              " -c full_page_writes=off -c max_connections=300 -c shared_buffers=64MB";
        if (run({m_bin + "/pg_ctl", "-D", m_dir + "data", "-o", options, "-l", m_dir + "server.log", "-w",
                 "-t", "60", "start"},
                &out) == 0)
            return true;
    }
    std::ifstream in(m_dir + "server.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return *why = "pg_ctl start failed: " + out + log, false;
}

std::string PgCluster::url(const std::string& database) const {
    return "postgresql://kestrun@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PgCluster::createDatabase() {
    static std::mutex s_mutex;
    std::lock_guard<std::mutex> lock(s_mutex);
    std::string name = "t" + std::to_string(++m_databases);
    std::string e;
    query("postgres", "CREATE DATABASE " + name, &e);
    return e.empty() ? url(name) : std::string();
}

std::vector<std::string> PgCluster::query(const std::string& database, const std::string& sql,
                                          std::string* error) const {
    std::vector<std::string> rows;
    PGconn* c = PQconnectdb(url(database).c_str());
    PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, sql.c_str()) : nullptr;
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i) {
            std::string row;
            for (int j = 0; j < PQnfields(r); ++j) row += (j ? "|" : "") + std::string(PQgetvalue(r, i, j));
            rows.push_back(row);
        }
    } else if (st != PGRES_COMMAND_OK && error) {
        *error = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
    }
    if (r) PQclear(r);
    PQfinish(c);
    return rows;
}

}  // namespace servertest
