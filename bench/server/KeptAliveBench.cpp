// Queries over kept-alive connections, as clients other than our own test client send them: the game's
// own libcurl client (the engine's HttpClient, C requests in flight) and wrk (when installed), against the
// built server and, as the practical ceiling of this machine, nginx serving a small static file (when
// installed). KESTRUN_BENCH_SERVER names another kestrun-server binary (an older build, for a side by
// side run). The server runs as it would facing the open internet: keys required (the query carries the
// player's key) and quotas on, raised far above the load. KESTRUN_BENCH_SERVER_CPUS (a taskset list)
// pins the server to its own cores, apart from the clients. Reports requests per second and the p50 /
// p99 latency.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "../../tests/support/ChildProcess.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/scene/Director.h"
#include "protocol/BodyCodec.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const char* kKey = "lamp907312";

std::string serverBinary() {
    const char* other = getenv("KESTRUN_BENCH_SERVER");
    return other && *other ? other : std::string(KESTRUN_BENCH_BIN_DIR) + "/kestrun-server";
}

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool onPath(const char* program) {
    return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The program and arguments that start binary, on KESTRUN_BENCH_SERVER_CPUS when that is set.
std::pair<std::string, std::vector<std::string>> pinned(const std::string& binary, std::vector<std::string> args) {
    const char* cpus = getenv("KESTRUN_BENCH_SERVER_CPUS");
    if (!cpus || !*cpus) return {binary, args};
    args.insert(args.begin(), {"-c", cpus, binary});
    return {"/usr/bin/taskset", args};
}

// Cores in a taskset list such as "0-2" or "0,2,4"; 2 without one.
int cpuCount() {
    const char* cpus = getenv("KESTRUN_BENCH_SERVER_CPUS");
    if (!cpus || !*cpus) return 2;
    int n = 0;
    std::stringstream list(cpus);
    for (std::string item; std::getline(list, item, ',');) {
        size_t dash = item.find('-');
        n += dash == std::string::npos ? 1 : atoi(item.c_str() + dash + 1) - atoi(item.c_str()) + 1;
    }
    return std::max(1, n);
}

// A target: its URL, the POST body of a query (empty for nginx's GET of a file) and the player's key.
struct Target {
    std::string url, body, key, error;
    std::unique_ptr<testsupport::ChildProcess> process;
    std::string dir;
    ~Target() {
        if (process) process->stopWith(SIGTERM);
        if (!dir.empty()) fs::remove_all(dir);
    }
};

std::string scratch(const char* what) {
    std::string dir = fs::temp_directory_path() / (std::string("kestrun-") + what + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void startServer(Target* t) {
    t->dir = scratch("keptalive");
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data", t->dir, "--house-after", "86400",
                                     "--log", t->dir + "/requests.log"};
    // An older server knows neither keys nor quotas: it runs without them.
    std::string help = output(serverBinary() + " --help 2>&1");
    if (help.find("--max-requests-per-player") != std::string::npos)
        args.insert(args.end(), {"--max-registrations-per-address", "1000000", "--max-requests-per-player",
                                 "1000000000", "--require-keys"});
    auto command = pinned(serverBinary(), args);
    t->process = std::make_unique<testsupport::ChildProcess>(command.first, command.second);
    if (!t->process->waitFor("listening on")) {
        t->error = "the server did not start";
        return;
    }
    httplib::Client c("127.0.0.1", t->process->port());
    auto r = c.Post("/kestrun/updateName", {{"Kestrun-Key", "new"}},
                    "data=" + kprotocol::BodyCodec(kKey).encode("{\"id\":0, \"fbid\":\"\", \"name\":\"q0\"}"),
                    "application/x-www-form-urlencoded");
    int id = r ? atoi(r->body.c_str()) : 0;
    if (id <= 0) {
        t->error = "the server did not register a player";
        return;
    }
    if (r->has_header("Kestrun-Key")) t->key = r->get_header_value("Kestrun-Key");
    t->url = "http://127.0.0.1:" + std::to_string(t->process->port()) + "/kestrun/pvp";
    t->body = "query=true&data=" + kprotocol::BodyCodec(kKey).encode("{\"id\":" + std::to_string(id) + "}");
}

void startNginx(Target* t) {
    if (access("/usr/sbin/nginx", X_OK) != 0) {
        t->error = "nginx is not installed";
        return;
    }
    t->dir = scratch("nginx");
    std::ofstream(t->dir + "/index.json") << "{\"pvpArray\":[],\"winCount\":0}";
    // A free port from the kernel, handed to nginx once the probe has let it go.
    int port = 0;
    if (int fd = socket(AF_INET, SOCK_STREAM, 0); fd >= 0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
    }
    std::ofstream(t->dir + "/nginx.conf")
        << "daemon off; worker_processes " << cpuCount() << "; pid " << t->dir << "/nginx.pid; error_log " << t->dir
        << "/error.log; events { worker_connections 1024; }\n"
        << "http { access_log off; keepalive_requests 100000; server { listen 127.0.0.1:" << port
        << "; root " << t->dir << "; } }\n";
    auto command = pinned("/usr/sbin/nginx", {"-p", t->dir, "-c", t->dir + "/nginx.conf"});
    t->process = std::make_unique<testsupport::ChildProcess>(command.first, command.second);
    for (int i = 0; i < 100; ++i) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(1, 0);
        c.set_read_timeout(1, 0);
        if (auto r = c.Get("/index.json"); r && r->status == 200) {
            t->url = "http://127.0.0.1:" + std::to_string(port) + "/index.json";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    t->error = "nginx did not start";
}

void report(benchmark::State& state, std::vector<double>& ms, double seconds, int errors) {
    std::sort(ms.begin(), ms.end());
    state.counters["requests"] = static_cast<double>(ms.size());
    state.counters["rps"] = seconds > 0 ? ms.size() / seconds : 0;
    state.counters["p50_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["errors"] = errors;
}

// The game's client: `inFlight` requests at a time through the engine's HttpClient, each answer
// sending the next, for `total` requests; latency from send to the callback on the main thread.
void gameClient(benchmark::State& state, const Target& t, int inFlight, int total) {
    using kengine::network::HttpClient;
    using kengine::network::HttpRequest;
    using kengine::network::HttpResponse;
    std::vector<double> ms;
    int errors = 0, sent = 0, done = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::function<void()> sendOne = [&] {
            HttpRequest* r = HttpRequest::create();
            r->setUrl(t.url);
            if (!t.body.empty()) {
                r->setRequestType(HttpRequest::Type::POST);
                r->setRequestData(t.body.data(), t.body.size());
            }
            if (!t.key.empty()) r->setHeaders({"Kestrun-Key: " + t.key});
            auto at = Clock::now();
            r->setResponseCallback(nullptr, [&, at](HttpClient*, HttpResponse* res) {
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
                if (!res->isSucceed() || res->getResponseCode() != 200) ++errors;
                ++done;
                if (sent < total) {
                    ++sent;
                    sendOne();
                }
            });
            HttpClient::getInstance()->send(r);
        };
        auto t0 = Clock::now();
        for (; sent < std::min(inFlight, total); ++sent) sendOne();
        while (done < total && Clock::now() - t0 < std::chrono::seconds(120))
            kengine::Director::getInstance()->mainLoop(0);
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    HttpClient::getInstance()->shutdown();
    report(state, ms, seconds, errors);
}

// wrk: 4 threads, `connections` kept-alive connections, 5 s, latency percentiles from its own output.
void wrkClient(benchmark::State& state, const Target& t, int connections) {
    if (!onPath("wrk")) {
        state.SkipWithError("wrk is not installed (apt-get install wrk)");
        return;
    }
    std::string script = fs::temp_directory_path() / ("kestrun-wrk-" + std::to_string(getpid()) + ".lua");
    {
        std::ofstream lua(script);
        if (!t.body.empty())
            lua << "wrk.method = \"POST\"\nwrk.body = \"" << t.body
                << "\"\nwrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n";
        if (!t.key.empty()) lua << "wrk.headers[\"Kestrun-Key\"] = \"" << t.key << "\"\n";
        lua << "done = function(summary, latency, requests)\n"
               "  io.write(string.format(\"RESULT %d %f %f %f %d\\n\", summary.requests, summary.duration / 1e6,"
               " latency:percentile(50) / 1000, latency:percentile(99) / 1000,"
               " summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status"
               " + summary.errors.timeout))\n"
               "end\n";
    }
    std::string out;
    for (auto _ : state)
        out = output("wrk -t4 -c" + std::to_string(connections) + " -d5s -s " + script + " " + t.url + " 2>&1");
    fs::remove(script);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(RESULT (\d+) ([0-9.]+) ([0-9.]+) ([0-9.]+) (\d+))"))) {
        state.SkipWithError(("wrk gave no result: " + out.substr(0, 200)).c_str());
        return;
    }
    double requests = std::stod(m[1]), seconds = std::stod(m[2]);
    state.counters["requests"] = requests;
    state.counters["rps"] = requests / seconds;
    state.counters["p50_ms"] = std::stod(m[3]);
    state.counters["p99_ms"] = std::stod(m[4]);
    state.counters["errors"] = std::stod(m[5]);
}

enum TargetKind { kServer = 0, kNginx = 1 };
enum ClientKind { kGameClient = 0, kWrk = 1 };

void BM_KeptAliveQueries(benchmark::State& state) {
    Target t;
    if (state.range(0) == kServer)
        startServer(&t);
    else
        startNginx(&t);
    if (!t.error.empty()) {
        state.SkipWithError(t.error.c_str());
        return;
    }
    int connections = static_cast<int>(state.range(2));
    if (state.range(1) == kGameClient)
        gameClient(state, t, connections, 5000);
    else
        wrkClient(state, t, connections);
}
// (target: 0 server, 1 nginx) × (client: 0 the game's libcurl client, 1 wrk) × requests in flight.
BENCHMARK(BM_KeptAliveQueries)
    ->ArgNames({"nginx", "wrk", "conns"})
    ->Args({kServer, kGameClient, 1})
    ->Args({kServer, kGameClient, 50})
    ->Args({kServer, kWrk, 50})
    ->Args({kNginx, kGameClient, 1})
    ->Args({kNginx, kGameClient, 50})
    ->Args({kNginx, kWrk, 50})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
