// The game server scaled out: 1, 2 and 4 instances over one PostgreSQL database (a throwaway cluster on
// loopback) and 1 over the SQLite file, each under 1,000 scripted clients. Every client is one player:
// it registers, asks for a match, and plays two rounds of it against another client (polling its
// lobby every 20 ms while it is not its turn, downloading the ghost it races), sending each request to
// an instance chosen at random, as a load balancer would. Reports requests per second, p50/p99 latency
// and errors (any answer but 200, or none). Bounded: two rounds a client and at most 90 s a run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "../../tests/server/PgCluster.h"
#include "../../tests/support/ChildProcess.h"
#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"

namespace {

const char* kKey = "lamp907312";
const std::string kBin = KESTRUN_BENCH_BIN_DIR;
constexpr int kClients = 1000;
constexpr int kRounds = 2;
constexpr auto kLimit = std::chrono::seconds(90);

std::string hex(const std::string& json) { return kprotocol::BodyCodec(kKey).encode(json); }

const std::vector<unsigned char>& runOf(const std::string& map) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<unsigned char>> runs;
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<unsigned char>& out = runs[map];
    if (out.empty()) {
        std::ifstream in(kBin + "/house/" + map + ".rep", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

double finishOf(const std::vector<unsigned char>& bytes) {
    CARGAME::CCarGameRepObj rep;
    rep.readVersion2_old(bytes.data(), bytes.size());
    return rep.m_fFinishTime > 0 ? rep.m_fFinishTime : -1.0;
}

struct Stats {
    std::vector<double> latencies;  // ms
    int errors = 0;
    bool finished = false;
};

class Player {
public:
    Player(const std::vector<int>& ports, int index, Stats* stats)
        : m_ports(ports), m_index(index), m_stats(stats), m_rng(static_cast<unsigned>(index) * 2654435761u) {}

    void play(std::chrono::steady_clock::time_point deadline) {
        std::string name = "c" + std::to_string(m_index);
        std::string id = request([&](httplib::Client& c) {
            return c.Post("/kestrun/updateName",
                          "data=" + hex("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}"),
                          "application/x-www-form-urlencoded");
        });
        m_id = atoi(id.c_str());
        if (m_id <= 0) return;
        std::string matchData = "match=true&data=" + hex("{\"id\":" + std::to_string(m_id) +
                                                         ", \"fbid\":\"\", \"name\":\"" + name + "\"}");
        Json::Value list = lobby(post(matchData));
        std::string queryData = "query=true&data=" + hex("{\"id\":" + std::to_string(m_id) + "}");
        while (list.empty() && std::chrono::steady_clock::now() < deadline) {
            pause();
            list = lobby(post(queryData));
        }
        if (list.empty()) return;
        int match = list[0]["pvpId"].asInt(), other = list[0]["c_id"].asInt();
        while (std::chrono::steady_clock::now() < deadline) {
            Json::Value e;
            for (const Json::Value& x : list)
                if (x["pvpId"].asInt() == match) e = x;
            int round = e["round"].asInt();
            if (round >= kRounds) {
                m_stats->finished = true;
                return;
            }
            if (!e.isNull() && e["turn"].asBool()) {
                if (!e["rs"].asBool())
                    request([&](httplib::Client& c) {
                        return c.Get(("/kestrun/pvp?download=true&data=" +
                                      hex("{\"pvpId\":" + std::to_string(match) +
                                          ", \"round\":" + std::to_string(round) +
                                          ", \"userId\":" + std::to_string(other) + "}"))
                                         .c_str());
                    });
                const std::vector<unsigned char>& run = runOf(e["map_" + std::to_string(round)].asString());
                char t[32];
                snprintf(t, sizeof t, "%.2f", finishOf(run));
                std::string json = "{\"pvpId\":" + std::to_string(match) +
                                   ", \"round\":" + std::to_string(round) +
                                   ", \"userId\":" + std::to_string(m_id) + ", \"time\":" + t + "}";
                std::string file =
                    std::to_string(match) + "_" + std::to_string(round) + "_" + std::to_string(m_id) + ".rep";
                request([&](httplib::Client& c) {
                    httplib::MultipartFormDataItems items = {
                        {"file", std::string(run.begin(), run.end()), file, "application/octet-stream"},
                        {"data", hex(json), "", ""}};
                    return c.Post("/kestrun/pvp?upload=true", items);
                });
            } else {
                pause();
            }
            list = lobby(post(queryData));
        }
    }

private:
    // One timed request to an instance chosen at random, on a new connection; the body on 200.
    template <class F>
    std::string request(F send) {
        int port = m_ports[std::uniform_int_distribution<size_t>(0, m_ports.size() - 1)(m_rng)];
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        c.set_connection_timeout(10, 0);
        auto t0 = std::chrono::steady_clock::now();
        auto r = send(c);
        m_stats->latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!r || r->status != 200) {
            ++m_stats->errors;
            return "";
        }
        return r->body;
    }
    std::string post(const std::string& form) {
        return request([&](httplib::Client& c) {
            return c.Post("/kestrun/pvp", form, "application/x-www-form-urlencoded");
        });
    }
    static Json::Value lobby(const std::string& body) {
        Json::Value v;
        if (body.empty() || body == hex(" ")) return Json::Value(Json::arrayValue);
        Json::Reader().parse(kprotocol::BodyCodec(kKey).decoded(body), v);
        return v["pvpArray"];
    }
    void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(15 + m_rng() % 10)); }

    std::vector<int> m_ports;
    int m_index, m_id = 0;
    Stats* m_stats;
    std::mt19937 m_rng;
};

void BM_ServerScale(benchmark::State& state) {
    int instances = static_cast<int>(state.range(0));
    bool postgres = state.range(1) != 0;
    std::string data =
        std::filesystem::temp_directory_path() / ("kestrun-scale-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::string url;
    if (postgres) {
        servertest::PgCluster& pg = servertest::PgCluster::shared();
        if (!pg.ok()) return state.SkipWithError(pg.error().c_str());
        url = pg.createDatabase();
    }
    std::vector<std::unique_ptr<testsupport::ChildProcess>> servers;
    std::vector<int> ports;
    for (int i = 0; i < instances; ++i) {
        std::vector<std::string> args = {
            "--listen", "127.0.0.1:0", "--data", data, "--house-runs", data + "/none", "--log",
            data + "/requests" + std::to_string(i) + ".log",
            // Every scripted client comes from 127.0.0.1.
            "--max-connections-per-address", "100000", "--max-registrations-per-address", "0",
            "--max-requests-per-player", "0", "--max-uploads-per-player", "0"};
        if (postgres)
            args.insert(args.end(), {"--db", url, "--db-pool",
                                     getenv("KESTRUN_BENCH_POOL") ? getenv("KESTRUN_BENCH_POOL") : "8"});
        servers.emplace_back(new testsupport::ChildProcess(kBin + "/kestrun-server", args));
        if (!servers.back()->waitFor("listening on")) return state.SkipWithError("a server did not start");
        ports.push_back(servers.back()->port());
    }
    std::vector<Stats> stats(kClients);
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back(
                [&, i] { Player(ports, i, &stats[static_cast<size_t>(i)]).play(t0 + kLimit); });
        for (std::thread& t : threads) t.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::vector<double> all;
    int errors = 0, finished = 0;
    for (const Stats& s : stats) {
        all.insert(all.end(), s.latencies.begin(), s.latencies.end());
        errors += s.errors;
        finished += s.finished;
    }
    std::sort(all.begin(), all.end());
    state.counters["requests"] = static_cast<double>(all.size());
    state.counters["rps"] = all.size() / seconds;
    state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_ms"] = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["errors"] = errors;
    state.counters["clients_done"] = finished;
    for (auto& s : servers) s->stopWith(SIGTERM);
    if (!getenv("KESTRUN_BENCH_KEEP")) std::filesystem::remove_all(data);
}
// (instances, store): store 1 is PostgreSQL, 0 the SQLite file.
BENCHMARK(BM_ServerScale)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->ArgNames({"instances", "postgres"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
