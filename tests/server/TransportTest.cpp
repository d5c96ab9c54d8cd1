// The server's transport against hostile connections: limits that hold while bytes arrive, deadlines
// for whole requests, caps on connections, idle keep-alive closed, and a stop that does not wait for
// slow clients. The program tests watch the real server's memory while it is attacked; a well-behaved
// client (from another loopback address) must be answered within 100 ms throughout.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "server/ServerTestSupport.h"
#include "support/ChildProcess.h"

using Clock = std::chrono::steady_clock;
using testsupport::ChildProcess;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A raw TCP connection to 127.0.0.1:port from a chosen loopback source address.
class Raw {
public:
    Raw(int port, const char* from = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        m_ok = connect(m_fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
    }
    ~Raw() {
        if (m_fd >= 0) close(m_fd);
    }
    Raw(const Raw&) = delete;
    bool ok() const { return m_ok; }
    // False once the server has closed or reset the connection.
    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
            m_sent += static_cast<size_t>(n);
        }
        return true;
    }
    // What arrives until the server closes, or timeoutMs passes.
    std::string readAll(int timeoutMs) {
        std::string out;
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // True when the server has closed the connection (reads nothing but the end).
    bool closedByServer() {
        pollfd p{m_fd, POLLIN, 0};
        if (m_closed) return true;
        if (poll(&p, 1, 0) <= 0) return false;
        char buf[4096];
        while (true) {
            ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return m_closed = true;
            if (n < 0) return false;
        }
    }
    size_t sent() const { return m_sent; }

private:
    int m_fd = -1;
    bool m_ok = false, m_closed = false;
    size_t m_sent = 0;
};

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A health request on a fresh connection from another address: seconds until the whole answer.
double healthLatency(int port, int* status) {
    auto start = Clock::now();
    Raw c(port, "127.0.0.2");
    c.send("GET /kestrun/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string a = c.readAll(2000);
    *status = a.size() > 12 ? atoi(a.c_str() + 9) : 0;
    return secondsSince(start);
}

long rssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}

std::unique_ptr<ChildProcess> startServer(const testsupport::TempDir& data, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data", data.path(), "--resources",
                                     testsupport::resourcesDir(), "--house-runs", data.file("none"),
                                     "--request-timeout", "2", "--log", data.file("requests.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = std::make_unique<ChildProcess>(testsupport::binPath("kestrun-server"), args);
    p->waitFor("listening on");
    return p;
}

struct Hostile {
    const char* name;
    // Runs the attack on port; returns when the server has refused or cut it, false when it did not.
    std::function<bool(int port, std::string* what)> attack;
    double deadline;  // seconds the server may take
};

TEST(TransportTest, HostileConnectionsAreCutWithinTheirDeadlinesWithMemoryBoundedAndOthersServed) {
    testsupport::TempDir data;
    auto server = startServer(data, {"--max-connections-per-address", "1000"});
    int port = server->port();
    ASSERT_GT(port, 0) << server->output();
    const Hostile cases[] = {
        {"chunked 64 MB",
         [](int port, std::string* what) {
             Raw c(port);
             c.send("POST /kestrun/pvp?upload=true HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                    "Content-Type: multipart/form-data; boundary=b\r\n\r\n");
             std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
             bool cut = false;
             for (int i = 0; i < 1024 && !cut; ++i) cut = !c.send(chunk);
             std::string a = c.readAll(3000);
             *what = "sent " + std::to_string(c.sent() >> 10) + " KB, answer '" + statusLine(a) + "'";
             // Refused after the first MB (what the kernel buffers on the way adds is a few MB at most).
             return (cut || c.closedByServer()) && c.sent() < 16u << 20 &&
                    (a.empty() || statusLine(a) == "HTTP/1.1 413 Payload Too Large");
         },
         1},
        {"100,000 header lines",
         [](int port, std::string* what) {
             Raw c(port);
             std::string lines = "GET /kestrun/health HTTP/1.1\r\nHost: x\r\n";
             for (int i = 0; i < 100000; ++i) lines += "X-Filler-" + std::to_string(i) + ": y\r\n";
             c.send(lines + "\r\n");
             std::string a = c.readAll(3000);
             *what = "answer '" + statusLine(a) + "'";
             return c.closedByServer() && (a.empty() || statusLine(a).find(" 431 ") != std::string::npos);
         },
         1},
        {"200 header fields within the byte limit",
         [](int port, std::string* what) {
             Raw c(port);
             std::string lines = "GET /kestrun/health HTTP/1.1\r\nHost: x\r\n";
             for (int i = 0; i < 200; ++i) lines += "X" + std::to_string(i) + ": y\r\n";
             c.send(lines + "\r\n");
             std::string a = c.readAll(3000);
             *what = "answer '" + statusLine(a) + "'";
             return c.closedByServer() && statusLine(a).find(" 431 ") != std::string::npos;
         },
         1},
        {"oversized Content-Length",
         [](int port, std::string* what) {
             Raw c(port);
             c.send("POST /kestrun/pvp HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\n\r\nquery=true");
             std::string a = c.readAll(3000);
             *what = "answer '" + statusLine(a) + "'";
             return c.closedByServer() && statusLine(a) == "HTTP/1.1 413 Payload Too Large";
         },
         0.5},
        {"500 slow-loris connections",
         [](int port, std::string* what) {
             std::vector<std::unique_ptr<Raw>> slow;
             for (int i = 0; i < 500; ++i) slow.emplace_back(new Raw(port));
             for (auto& c : slow) c->send("P");
             // A byte from each every 300 ms: never a whole request.
             const std::string line = "POST /kestrun/pvp HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n";
             auto start = Clock::now();
             size_t open = slow.size();
             for (size_t k = 1; open > 0 && secondsSince(start) < 4; ++k) {
                 open = 0;
                 for (auto& c : slow)
                     if (!c->closedByServer() && c->send(line.substr(k % line.size(), 1))) ++open;
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
             }
             *what = std::to_string(open) + " of 500 still open after " + std::to_string(secondsSince(start)) +
                     " s";
             return open == 0;
         },
         2.8},
    };
    long baseline = rssKb(server->pid());
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        std::atomic<bool> done{false};
        double worst = 0;
        int badStatus = 0;
        long peak = 0;
        std::thread watcher([&] {
            while (!done) {
                int status = 0;
                worst = std::max(worst, healthLatency(port, &status));
                if (status != 200) badStatus = status;
                peak = std::max(peak, rssKb(server->pid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        auto start = Clock::now();
        std::string what;
        bool refused = h.attack(port, &what);
        double took = secondsSince(start);
        done = true;
        watcher.join();
        EXPECT_TRUE(refused) << what;
        EXPECT_LT(took, h.deadline + 3.5) << what;  // the attack's own reads wait up to 3 s for the close
        EXPECT_LT(worst, 0.1) << "a well-behaved client waited " << worst << " s";
        EXPECT_EQ(badStatus, 0);
        EXPECT_LT(peak - baseline, 64 * 1024) << "the server grew from " << baseline << " KB to " << peak << " KB";
    }
    std::string log = testsupport::readFile(data.file("requests.log"));
    EXPECT_NE(log.find("route=transport id=0 status=413"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("route=transport id=0 status=431"), std::string::npos);
    EXPECT_NE(log.find("route=transport id=0 status=408"), std::string::npos);
    EXPECT_EQ(server->stopWith(SIGTERM), 0);
}

TEST(TransportTest, SigtermDuringASlowLorisExitsWithinFiveSeconds) {
    testsupport::TempDir data;
    auto server = startServer(data, {"--request-timeout", "60", "--max-connections-per-address", "1000"});
    ASSERT_GT(server->port(), 0) << server->output();
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 500; ++i) slow.emplace_back(new Raw(server->port()));
    for (auto& c : slow) c->send("GET /kestrun/health HTTP/1.1\r\n");
    // And kept-alive idle connections, which are closed at once.
    servertest::Client idle(server->port());
    EXPECT_EQ(idle.post("/kestrun/pvp", "bogus=1").status, 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    EXPECT_EQ(server->stopWith(SIGTERM), 0) << server->output();
    EXPECT_LT(secondsSince(start), 5.0);
}

}  // namespace

namespace {

kserver::TransportLimits smallLimits() {
    kserver::TransportLimits l;
    l.maxConnections = 5;
    l.maxConnectionsPerAddress = 3;
    l.idleTimeout = 0.3;
    return l;
}

TEST(TransportTest, ConnectionsAreCappedPerAddressAndInTotal) {
    servertest::ServerHarness h(false, 10, servertest::StoreKind::SQLite, smallLimits());
    ASSERT_TRUE(h.ok()) << h.error();
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 3; ++i) held.emplace_back(new Raw(h.port(), "127.0.0.1"));
    for (int i = 0; i < 100 && h.transportConnections() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The fourth from the same address is told to come back later; another address still gets in.
    Raw fourth(h.port(), "127.0.0.1");
    std::string a = fourth.readAll(2000);
    EXPECT_EQ(statusLine(a), "HTTP/1.1 429 Too Many Requests");
    EXPECT_NE(a.find("Retry-After: 1\r\n"), std::string::npos);
    for (int i = 0; i < 2; ++i) held.emplace_back(new Raw(h.port(), "127.0.0.3"));
    // Five open in all: the sixth is refused whoever it is.
    Raw sixth(h.port(), "127.0.0.4");
    EXPECT_EQ(statusLine(sixth.readAll(2000)), "HTTP/1.1 503 Service Unavailable");
    // A held connection is served as usual, and once some close others get in again.
    held[4]->send("GET /kestrun/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLine(held[4]->readAll(2000)), "HTTP/1.1 200 OK");
    held.clear();
    for (int i = 0; i < 100 && h.transportConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Raw again(h.port(), "127.0.0.1");
    again.send("GET /kestrun/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLine(again.readAll(2000)), "HTTP/1.1 200 OK");
}

TEST(TransportTest, KeptAliveConnectionsServeManyRequestsAndCloseWhenIdle) {
    servertest::ServerHarness h(false, 10, servertest::StoreKind::SQLite, smallLimits());
    ASSERT_TRUE(h.ok()) << h.error();
    Raw c(h.port());
    // Two requests in one write (pipelined) and a third later, on the same connection.
    std::string get = "GET /kestrun/health HTTP/1.1\r\nHost: x\r\n\r\n";
    c.send(get + get);
    std::string a = c.readAll(200);
    EXPECT_EQ(std::count(a.begin(), a.end(), '{'), 2) << a;
    EXPECT_NE(a.find("Connection: keep-alive"), std::string::npos);
    c.send("POST /kestrun/nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(statusLine(c.readAll(100)), "HTTP/1.1 404 Not Found");
    // Then idle: closed after the idle time.
    auto start = Clock::now();
    c.readAll(2000);
    EXPECT_TRUE(c.closedByServer());
    EXPECT_LT(secondsSince(start), 1.0);
}

}  // namespace

namespace {

// A check on the header alone refuses a request before its body is asked for ("100 Continue") or read.
TEST(TransportTest, AHeaderCheckRefusesBeforeTheBodyIsRead) {
    std::atomic<int> handled{0};
    kserver::HttpTransport t(
        kserver::TransportLimits(),
        [&](const kserver::HttpRequest& req) {
            ++handled;
            kserver::HttpResponse r;
            r.body = req.body;
            return r;
        });
    t.setHeaderCheck([](const kserver::HttpRequest& head, kserver::HttpResponse* answer) {
        if (head.header("kestrun-key") && head.clientAddress == "127.0.0.1" && head.body.empty()) return true;
        answer->status = 401;
        answer->body = "no key\n";
        answer->headers.emplace_back("Retry-After", "3");
        return false;
    });
    std::string why;
    ASSERT_TRUE(t.bind("127.0.0.1", 0, &why)) << why;
    std::thread server([&] { t.run(); });
    const std::string post = "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n";
    Raw refused(t.port());
    refused.send(post + "\r\n");
    std::string a = refused.readAll(2000);
    EXPECT_EQ(statusLine(a), "HTTP/1.1 401 Unauthorized") << a;
    EXPECT_NE(a.find("Retry-After: 3\r\n"), std::string::npos);
    EXPECT_TRUE(refused.closedByServer());
    Raw let(t.port());
    let.send(post + "Kestrun-Key: k\r\n\r\n");
    EXPECT_EQ(let.readAll(200), "HTTP/1.1 100 Continue\r\n\r\n");
    let.send("hello");
    std::string b = let.readAll(200);
    EXPECT_EQ(statusLine(b), "HTTP/1.1 200 OK");
    EXPECT_EQ(b.substr(b.size() - 5), "hello");
    EXPECT_EQ(handled, 1);
    t.stop();
    server.join();
}

}  // namespace

namespace {

// What the inline handler takes is answered on the I/O thread; what it declines reaches the workers; a
// throw is a 500. Answers keep the order of a pipelined connection whichever way each was made.
TEST(TransportTest, AnInlineHandlerAnswersOnTheIoThreadOrHandsTheRequestOn) {
    kserver::TransportLimits limits;
    limits.ioThreads = 1;
    std::mutex seenMutex;
    std::vector<std::pair<std::string, std::thread::id>> seen;  // handler ("inline", "worker") and thread
    auto note = [&](const char* who) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.emplace_back(who, std::this_thread::get_id());
    };
    kserver::HttpTransport t(limits, [&](const kserver::HttpRequest& req) {
        note("worker");
        kserver::HttpResponse r;
        r.body = "worker " + req.path + " " + req.body;
        return r;
    });
    t.setInlineHandler([&](const kserver::HttpRequest& req, kserver::HttpResponse* answer) {
        if (req.path == "/boom") throw std::runtime_error("boom");
        if (req.path != "/fast") return false;
        note("inline");
        answer->body = "inline " + req.body;
        return true;
    });
    std::string why;
    ASSERT_TRUE(t.bind("127.0.0.1", 0, &why)) << why;
    std::thread::id ioThread;
    std::thread server([&] { t.run(); });
    ioThread = server.get_id();
    auto post = [](const std::string& path, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    Raw c(t.port());
    c.send(post("/slow", "a") + post("/fast", "b") + post("/boom", "c") + post("/fast", "d") +
           post("/slow", "e"));
    std::string a = c.readAll(500);
    const char* expected[] = {"worker /slow a", "inline b", "internal error\n", "inline d", "worker /slow e"};
    size_t at = 0;
    for (const char* body : expected) {
        size_t found = a.find(body, at);
        ASSERT_NE(found, std::string::npos) << body << " in order, in:\n" << a;
        at = found + strlen(body);
    }
    EXPECT_NE(a.find("HTTP/1.1 500 Internal Server Error"), std::string::npos) << a;
    EXPECT_FALSE(c.closedByServer());
    t.stop();
    server.join();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& s : seen) EXPECT_EQ(s.second == ioThread, s.first == "inline") << s.first;
}

}  // namespace

namespace {

// Each I/O thread has its own connections, taken in turn: answers made where they arrive come from every
// thread, workers' answers go back to the right one, and stop() ends them all.
TEST(TransportTest, ConnectionsAreSpreadOverTheIoThreadsAndStopEndsThemAll) {
    kserver::TransportLimits limits;
    limits.ioThreads = 3;
    std::mutex seenMutex;
    std::set<std::thread::id> inlineThreads;
    kserver::HttpTransport t(limits, [](const kserver::HttpRequest& req) {
        kserver::HttpResponse r;
        r.body = "worker " + req.body;
        return r;
    });
    t.setInlineHandler([&](const kserver::HttpRequest& req, kserver::HttpResponse* answer) {
        if (req.path != "/fast") return false;
        std::lock_guard<std::mutex> lock(seenMutex);
        inlineThreads.insert(std::this_thread::get_id());
        answer->body = "inline " + req.body;
        return true;
    });
    std::string why;
    ASSERT_TRUE(t.bind("127.0.0.1", 0, &why)) << why;
    std::thread server([&] { t.run(); });
    auto post = [](const std::string& path, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    std::vector<std::unique_ptr<Raw>> conns;
    for (int i = 0; i < 6; ++i) {
        conns.push_back(std::make_unique<Raw>(t.port()));
        ASSERT_TRUE(conns.back()->ok());
        // Accepted before the next one connects, so the threads take them in turn.
        conns.back()->send(post("/fast", "c" + std::to_string(i)));
        std::string a = conns.back()->readAll(300);
        EXPECT_NE(a.find("inline c" + std::to_string(i)), std::string::npos) << a;
    }
    for (size_t i = 0; i < conns.size(); ++i) {
        conns[i]->send(post("/slow", "s" + std::to_string(i)) + post("/fast", "f" + std::to_string(i)));
        std::string a = conns[i]->readAll(300);
        size_t slow = a.find("worker s" + std::to_string(i)), fast = a.find("inline f" + std::to_string(i));
        ASSERT_NE(slow, std::string::npos) << a;
        ASSERT_NE(fast, std::string::npos) << a;
        EXPECT_LT(slow, fast) << a;
    }
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(inlineThreads.size(), 3u);
    }
    t.stop();
    server.join();
    for (auto& c : conns) EXPECT_TRUE(c->closedByServer());
}

}  // namespace
