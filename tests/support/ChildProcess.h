// A child process for tests that start a server program and talk to it while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A program run as a child whose output (stdout and stderr) the test reads; killed if still running.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            std::vector<std::string> all = {program};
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
    ~ChildProcess() {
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
        // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
        size_t at = m_output.find("://127.0.0.1:");
        return at == std::string::npos ? 0 : atoi(m_output.c_str() + at + 13);
    }
    // The exit code of a program that ends by itself (-1 when it did not within timeoutMs or died by a
    // signal). A signal sent while it is already on its way out would decide the status instead.
    int waitExit(int timeoutMs = 10000) {
        for (int i = 0; i < timeoutMs / 10; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                waitFor("\x01", 20);  // whatever it wrote last
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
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
    int pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_output;
};

}  // namespace testsupport
