// The built kestrun-server program: its command line, the game's own enciphered catalogue, the request
// log, and a clean stop on SIGTERM and SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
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
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--listen", "nowhere"}, {"--house-after", "-3"}, {"--bogus"}}) {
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

}  // namespace
