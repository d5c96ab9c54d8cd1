// The built kestrun-server program: its command line, the game's own enciphered catalogue, the request
// log, and a clean stop on SIGTERM and SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server/ServerTestSupport.h"
#include "support/ChildProcess.h"

using servertest::Client;
using testsupport::ChildProcess;

namespace {

TEST(ServerProgramTest, HelpAndBadOptions) {
    testsupport::ProcessResult help =
        testsupport::runProcess({testsupport::binPath("kestrun-server"), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--listen HOST:PORT"), std::string::npos);
    EXPECT_NE(help.output.find("--house-after SECONDS"), std::string::npos);
    EXPECT_NE(help.output.find("--db URI"), std::string::npos);
    EXPECT_NE(help.output.find("--db-pool N"), std::string::npos);
    EXPECT_NE(help.output.find("--tls-cert FILE"), std::string::npos);
    for (std::vector<std::string> bad : {std::vector<std::string>{"--listen", "nowhere"},
                                         {"--house-after", "-3"},
                                         {"--bogus"},
                                         {"--db", "mysql://x"},
                                         {"--db", "/var/lib/db"},
                                         {"--db-pool", "0"},
                                         {"--db-pool", "many"},
                                         {"--tls-cert", "cert.pem"},
                                         {"--tls-key", "key.pem"},
                                         {"--max-connections", "0"},
                                         {"--max-connections-per-address", "x"},
                                         {"--request-timeout", "0"},
                                         {"--idle-timeout", "-1"}}) {
        bad.insert(bad.begin(), testsupport::binPath("kestrun-server"));
        EXPECT_EQ(testsupport::runProcess(bad).exitCode, 2) << bad[1];
    }
}

TEST(ServerProgramTest, ServesTheGameCatalogueLogsEachRequestAndStopsCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        testsupport::TempDir data;
        ChildProcess server(
            testsupport::binPath("kestrun-server"),
            {"--listen", "127.0.0.1:0", "--data", data.path(), "--resources", testsupport::resourcesDir(),
             "--house-runs", servertest::houseDir(), "--house-after", "0"});
        ASSERT_TRUE(server.waitFor("listening on")) << server.output();
        EXPECT_NE(server.output().find("4 PvP maps, house on"), std::string::npos) << server.output();
        Client c(server.port());
        int ann = c.registerName("Ann");
        EXPECT_GT(ann, 0);
        Json::Value answer = Client::json(c.match(ann, "Ann"));  // house-after 0: the house at once
        ASSERT_EQ(answer["pvpArray"].size(), 1u);
        EXPECT_EQ(answer["pvpArray"][0]["c_name"].asString(), kserver::MatchService::kHouseName);
        EXPECT_TRUE(server.waitFor("route=match id=" + std::to_string(ann) + " status=200"));
        EXPECT_EQ(server.stopWith(sig), 0) << server.output();
        EXPECT_NE(server.output().find("kestrun-server: stopped"), std::string::npos);
        EXPECT_TRUE(testsupport::runProcess({"/bin/test", "-s", data.file("kestrun-server.db")}).exitCode ==
                    0);
    }
}

TEST(ServerProgramTest, PostgresVariablesNeverReplaceTheSqliteDefault) {
    // A stray PGHOST (or any PG* variable) must not send the default server to some database.
    testsupport::TempDir data;
    setenv("PGHOST", "127.0.0.1", 1);
    setenv("PGPORT", "1", 1);
    setenv("PGDATABASE", "elsewhere", 1);
    ChildProcess server(testsupport::binPath("kestrun-server"),
                        {"--listen", "127.0.0.1:0", "--data", data.path(), "--resources",
                         testsupport::resourcesDir(), "--house-runs", data.file("none")});
    unsetenv("PGHOST");
    unsetenv("PGPORT");
    unsetenv("PGDATABASE");
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    EXPECT_NE(server.output().find("store sqlite " + data.file("kestrun-server.db")), std::string::npos)
        << server.output();
    httplib::Client http("127.0.0.1", server.port());
    auto health = http.Get("/kestrun/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_NE(health->body.find("\"store\":\"sqlite\""), std::string::npos) << health->body;
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

TEST(ServerProgramTest, TlsFilesThatCannotBeUsedAreOneClearLine) {
    testsupport::TempDir data;
    testsupport::writeFile(data.file("cert.pem"), "-----BEGIN CERTIFICATE-----\nnot one\n");
    for (const std::string& cert : {data.file("missing.pem"), data.file("cert.pem")}) {
        ChildProcess server(testsupport::binPath("kestrun-server"),
                            {"--listen", "127.0.0.1:0", "--data", data.path(), "--resources",
                             testsupport::resourcesDir(), "--house-runs", data.file("none"), "--tls-cert", cert,
                             "--tls-key", data.file("missing.key")});
        EXPECT_EQ(server.waitExit(), 2) << server.output();
        EXPECT_NE(server.output().find("cannot use the TLS certificate " + cert), std::string::npos)
            << server.output();
    }
}

TEST(ServerProgramTest, AnUnreachableDatabaseIsOneClearLine) {
    ChildProcess server(testsupport::binPath("kestrun-server"),
                        {"--listen", "127.0.0.1:0", "--resources", testsupport::resourcesDir(), "--db",
                         "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"});
    EXPECT_TRUE(server.waitFor("cannot connect to the PostgreSQL database")) << server.output();
    EXPECT_EQ(server.waitExit(), 1) << server.output();
}

// SIGTERM while a request waits in the database: the request is answered, then the server exits.
TEST(ServerProgramTest, SigtermFinishesTheRequestInFlightOverPostgres) {
    SKIP_WITHOUT_POSTGRES(servertest::StoreKind::PostgreSQL);
    servertest::PgCluster& pg = servertest::PgCluster::shared();
    ASSERT_TRUE(pg.ok()) << pg.error();
    std::string url = pg.createDatabase();
    ASSERT_FALSE(url.empty());
    testsupport::TempDir data;
    ChildProcess server(
        testsupport::binPath("kestrun-server"),
        {"--listen", "127.0.0.1:0", "--data", data.path(), "--resources", testsupport::resourcesDir(),
         "--house-runs", data.file("none"), "--db", url, "--db-pool", "2"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    EXPECT_NE(server.output().find("store postgresql postgresql://kestrun@127.0.0.1:"), std::string::npos)
        << server.output();
    Client c(server.port());
    int ann = c.registerName("Ann"), bo = c.registerName("Bo");
    c.match(ann, "Ann");
    int match = Client::json(c.match(bo, "Bo"))["pvpArray"][0]["pvpId"].asInt();
    std::string map0 = Client::entry(c.query(ann), match)["map_0"].asString();
    std::vector<unsigned char> run = servertest::replayOf(map0, 40.0);

    // Another session holds the match row, so the upload waits for it inside the server.
    PGconn* holder = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN"));
    PQclear(PQexec(holder,
                   ("SELECT * FROM matches WHERE id = " + std::to_string(match) + " FOR UPDATE").c_str()));
    servertest::Answer up;
    std::thread uploader([&] { up = Client(server.port()).upload(match, 0, ann, 40.0, run); });
    std::string db = url.substr(url.rfind('/') + 1);
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = !pg.query(db, "SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock'").empty();
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(waiting);
    kill(server.pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(server.pid(), nullptr, WNOHANG), 0) << "the server left before answering";
    PQclear(PQexec(holder, "COMMIT"));
    uploader.join();
    PQfinish(holder);
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(server.stopWith(SIGTERM), 0) << server.output();
    EXPECT_EQ(pg.query(db, "SELECT count(*) FROM replays"), std::vector<std::string>{"1"});
}

}  // namespace
