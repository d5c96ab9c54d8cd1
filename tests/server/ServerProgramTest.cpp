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

using servertest::Client;

namespace {

// The server as a child process whose stdout the test reads.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            std::vector<std::string> all = {testsupport::binPath("kestrun-server")};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~ServerProcess() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    // Reads output until it holds text (bounded by timeoutMs).
    bool waitFor(const std::string& text, int timeoutMs = 10000) {
        for (int i = 0; i < timeoutMs / 10; ++i) {
            char buf[4096];
            ssize_t n;
            while ((n = read(m_out, buf, sizeof buf)) > 0) m_output.append(buf, static_cast<size_t>(n));
            if (m_output.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int port() const {
        size_t at = m_output.find("http://127.0.0.1:");
        return at == std::string::npos ? 0 : atoi(m_output.c_str() + at + 17);
    }
    // The exit code after sig (-1 when it did not exit in time or died by a signal).
    int stopWith(int sig) {
        kill(m_pid, sig);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                waitFor("stopped", 100);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_output;
};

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
        ServerProcess server({"--listen", "127.0.0.1:0", "--data", data.path(), "--resources",
                              testsupport::resourcesDir(), "--house-runs", servertest::houseDir(),
                              "--house-after", "0"});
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
