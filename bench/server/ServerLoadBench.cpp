// The game server as a whole process on loopback: a mixed query / match / upload load from 1, 10 and
// 100 concurrent clients (each a thread with its own keep-alive connection playing one match against
// itself in turn), reporting requests per second, the p99 latency and the server's peak memory.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../tests/support/ChildProcess.h"
#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"

namespace {

const char* kKey = "lamp907312";
const std::string kBin = KESTRUN_BENCH_BIN_DIR;

std::string hex(const std::string& json) { return kprotocol::BodyCodec(kKey).encode(json); }

std::vector<unsigned char> runOf(const std::string& map, float time) {
    std::ifstream in(kBin + "/house/" + map + ".rep", std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CARGAME::CCarGameRepObj rep;
    rep.readVersion2_old(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    // The driver's whole run played faster or slower, so it still reaches the end the upload checks ask.
    if (rep.m_fFinishTime > 0) {
        const float scale = time / rep.m_fFinishTime;
        for (auto& s : rep.m_vecRepPosSequence) s.fTime *= scale;
        for (auto& c : rep.m_vecChangeCarTime) c.fTime *= scale;
    }
    rep.m_fFinishTime = time;
    std::vector<unsigned char> out;
    rep.encode(&out);
    return out;
}

long peakRssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}

// One client: two players with one match, driven turn by turn; every tenth cycle a match request too.
struct Player {
    int a = 0, b = 0, match = 0, round = 0, turn = 0;
    bool rs = true;
};

struct Load {
    std::vector<double> latencies;  // ms
    int failures = 0;               // refusals (HTTP status other than 200)
    int connErrors = 0;             // no answer at all (connection reset, time-out)
};

std::string matchBody(int id, const char* name, int index) {
    return "match=true&data=" + hex("{\"id\":" + std::to_string(id) + ", \"fbid\":\"\", \"name\":\"" + name +
                                    std::to_string(index) + "\"}");
}

// Registration and pairing, one client after the other, so each pair's match is its own.
Player setUp(int port, int index) {
    httplib::Client c("127.0.0.1", port);
    auto form = [&](const std::string& path, const std::string& body) {
        return c.Post(path.c_str(), body, "application/x-www-form-urlencoded");
    };
    Player p;
    for (int* id : {&p.a, &p.b}) {
        std::string name = (id == &p.a ? "a" : "b") + std::to_string(index);
        auto r = form("/kestrun/updateName",
                      "data=" + hex("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}"));
        *id = r ? atoi(r->body.c_str()) : 0;
    }
    form("/kestrun/pvp", matchBody(p.a, "a", index));
    auto joined = form("/kestrun/pvp", matchBody(p.b, "b", index));
    Json::Value v;
    if (joined) Json::Reader().parse(kprotocol::BodyCodec(kKey).decoded(joined->body), v);
    for (const Json::Value& e : v["pvpArray"])
        if (e["c_id"].asInt() == p.a) p.match = e["pvpId"].asInt();
    p.turn = p.a;
    return p;
}

void runClient(int port, int index, Player p, int cycles, Load* load) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    auto timed = [&](auto&& f) {
        auto t0 = std::chrono::steady_clock::now();
        int status = f();
        load->latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (status == 0)
            ++load->connErrors;
        else if (status != 200)
            ++load->failures;
    };
    auto form = [&](const std::string& path, const std::string& body) {
        return c.Post(path.c_str(), body, "application/x-www-form-urlencoded");
    };
    std::map<std::string, std::vector<unsigned char>> runs;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::string map;
        timed([&] {
            auto r =
                form("/kestrun/pvp", "query=true&data=" + hex("{\"id\":" + std::to_string(p.turn) + "}"));
            if (!r || r->status != 200) return r ? r->status : 0;
            Json::Value q;
            Json::Reader().parse(kprotocol::BodyCodec(kKey).decoded(r->body), q);
            for (const Json::Value& e : q["pvpArray"])
                if (e["pvpId"].asInt() == p.match) map = e["map_" + std::to_string(p.round)].asString();
            return map.empty() ? -1 : 200;
        });
        if (cycle % 10 == 9)
            timed([&] {
                auto r = form("/kestrun/pvp", matchBody(p.turn, p.turn == p.a ? "a" : "b", index));
                return r ? r->status : 0;
            });
        if (map.empty()) continue;
        float time = p.rs ? 50.0f : 49.0f;
        std::string key = map + (p.rs ? "r" : "x");
        if (!runs.count(key)) runs[key] = runOf(map, time);
        const std::vector<unsigned char>& bytes = runs[key];
        char t[16];
        snprintf(t, sizeof t, "%.2f", time);
        std::string json = "{\"pvpId\":" + std::to_string(p.match) +
                           ", \"round\":" + std::to_string(p.round) +
                           ", \"userId\":" + std::to_string(p.turn) + ", \"time\":" + t + "}";
        std::string file =
            std::to_string(p.match) + "_" + std::to_string(p.round) + "_" + std::to_string(p.turn) + ".rep";
        timed([&] {
            httplib::MultipartFormDataItems items = {
                {"file", std::string(bytes.begin(), bytes.end()), file, "application/octet-stream"},
                {"data", hex(json), "", ""}};
            auto r = c.Post("/kestrun/pvp?upload=true", items);
            return r ? r->status : 0;
        });
        if (p.rs) {
            p.turn = p.turn == p.a ? p.b : p.a;
            p.rs = false;
        } else {
            ++p.round;
            p.rs = true;
        }
    }
}

void BM_ServerMixedLoad(benchmark::State& state) {
    int clients = static_cast<int>(state.range(0));
    int cycles = std::max(20, 1200 / clients);
    std::string data =
        std::filesystem::temp_directory_path() / ("kestrun-server-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    testsupport::ChildProcess server(
        kBin + "/kestrun-server",
        {"--listen", "127.0.0.1:0", "--data", data, "--house-after", "86400", "--log", data + "/requests.log",
         // Every scripted client comes from 127.0.0.1 and asks as fast as it can.
         "--max-registrations-per-address", "0", "--max-requests-per-player", "0", "--max-uploads-per-player",
         "0"});
    if (!server.waitFor("listening on")) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<double> all;
    int failures = 0, connErrors = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::vector<Load> loads(static_cast<size_t>(clients));
        std::vector<Player> players;
        for (int i = 0; i < clients; ++i) players.push_back(setUp(server.port(), i));
        std::vector<std::thread> threads;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < clients; ++i)
            threads.emplace_back(runClient, server.port(), i, players[static_cast<size_t>(i)], cycles,
                                 &loads[static_cast<size_t>(i)]);
        for (std::thread& t : threads) t.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (Load& l : loads) {
            all.insert(all.end(), l.latencies.begin(), l.latencies.end());
            failures += l.failures;
            connErrors += l.connErrors;
        }
    }
    std::sort(all.begin(), all.end());
    state.counters["requests"] = static_cast<double>(all.size());
    state.counters["rps"] = all.size() / seconds;
    state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_ms"] = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["refused"] = failures;
    state.counters["conn_errors"] = connErrors;
    state.counters["peak_rss_MB"] = peakRssKb(server.pid()) / 1024.0;
    server.stopWith(SIGTERM);
    if (!getenv("KESTRUN_BENCH_KEEP")) std::filesystem::remove_all(data);
}
BENCHMARK(BM_ServerMixedLoad)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The server binary (KESTRUN_BENCH_SERVER: another build, for a side by side run) and the command that
// starts it, on the cores of KESTRUN_BENCH_SERVER_CPUS (a taskset list) when that is set.
std::pair<std::string, std::vector<std::string>> serverCommand(std::vector<std::string> args) {
    const char* other = getenv("KESTRUN_BENCH_SERVER");
    std::string binary = other && *other ? other : kBin + "/kestrun-server";
    const char* cpus = getenv("KESTRUN_BENCH_SERVER_CPUS");
    if (!cpus || !*cpus) return {binary, args};
    args.insert(args.begin(), {"-c", cpus, binary});
    return {"/usr/bin/taskset", args};
}

double percentile(std::vector<double>& ms, int p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, ms.size() * static_cast<size_t>(p) / 100)];
}

// Two keyed players of one match, driven by one kept-alive connection.
struct KeyedPair {
    int a = 0, b = 0, match = 0;
    std::string keyA, keyB;
    const std::string& keyOf(int player) const { return player == a ? keyA : keyB; }
};

struct UploadLoad {
    std::vector<double> uploads, queries;  // ms
    int refused = 0, connErrors = 0;
};

// Stored uploads with keys and quotas on: each of `connections` clients holds one kept-alive connection
// and plays its own match (two players, turn after turn: the recorder's run, then the racer's), asking
// for its lobby once every two rounds to learn the next maps. Either as fast as the answers come (rate
// 0: latency is then connections / throughput by construction) or at `rate` uploads per second over all
// connections, each upload due at its own time on a fixed schedule and its latency counted from then,
// so a late answer also delays and counts against the next. Reports the uploads stored per second and the
// p50 / p99 of the uploads, of the queries and of every request together.
void BM_ServerStoredUploads(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    const int rounds = static_cast<int>(state.range(1));
    const double rate = static_cast<double>(state.range(2));
    std::string data =
        std::filesystem::temp_directory_path() / ("kestrun-upload-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    auto command = serverCommand({"--listen", "127.0.0.1:0", "--data", data, "--house-after", "86400", "--log",
                                  data + "/requests.log", "--require-keys", "--max-connections-per-address",
                                  std::to_string(connections + 16), "--max-registrations-per-address",
                                  "1000000", "--max-requests-per-player", "1000000000",
                                  "--max-uploads-per-player", "1000000000"});
    testsupport::ChildProcess server(command.first, command.second);
    if (!server.waitFor("listening on")) {
        state.SkipWithError("the server did not start");
        return;
    }
    const int port = server.port();
    // Every map's recorder and racer run, made once and shared.
    std::map<std::string, std::vector<unsigned char>> runs;
    for (const auto& f : std::filesystem::directory_iterator(kBin + "/house"))
        if (f.path().extension() == ".rep") {
            std::string map = f.path().stem().string();
            runs[map + "r"] = runOf(map, 50.0f);
            runs[map + "x"] = runOf(map, 49.0f);
        }

    // Registration and pairing, one pair after the other, so each pair's match is its own.
    std::vector<KeyedPair> pairs(static_cast<size_t>(connections));
    {
        httplib::Client c("127.0.0.1", port);
        // As libcurl does: a request's header and body never wait for each other's ACK.
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        for (int i = 0; i < connections; ++i) {
            KeyedPair& p = pairs[static_cast<size_t>(i)];
            for (int* id : {&p.a, &p.b}) {
                std::string name = (id == &p.a ? "ua" : "ub") + std::to_string(i);
                auto r = c.Post("/kestrun/updateName", {{"Kestrun-Key", "new"}},
                                "data=" + hex("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}"),
                                "application/x-www-form-urlencoded");
                *id = r ? atoi(r->body.c_str()) : 0;
                (id == &p.a ? p.keyA : p.keyB) = r ? r->get_header_value("Kestrun-Key") : "";
            }
            auto matchOf = [&](int id, const char* prefix) {
                std::string body = "match=true&data=" + hex("{\"id\":" + std::to_string(id) +
                                                            ", \"fbid\":\"\", \"name\":\"" + prefix +
                                                            std::to_string(i) + "\"}");
                return c.Post("/kestrun/pvp", {{"Kestrun-Key", p.keyOf(id)}}, body,
                              "application/x-www-form-urlencoded");
            };
            matchOf(p.a, "ua");
            auto joined = matchOf(p.b, "ub");
            Json::Value v;
            if (joined) Json::Reader().parse(kprotocol::BodyCodec(kKey).decoded(joined->body), v);
            for (const Json::Value& e : v["pvpArray"])
                if (e["c_id"].asInt() == p.a) p.match = e["pvpId"].asInt();
            if (p.match == 0 || p.keyA.empty() || p.keyB.empty()) {
                state.SkipWithError("the server did not set up a match");
                return;
            }
        }
    }

    std::vector<UploadLoad> loads(static_cast<size_t>(connections));
    std::atomic<int> connected{0};
    std::atomic<bool> go{false};
    using SteadyClock = std::chrono::steady_clock;
    SteadyClock::time_point start;
    auto client = [&](const KeyedPair& p, int index, UploadLoad* load) {
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(30, 0);
        auto timed = [&](std::vector<double>* into, auto&& f, SteadyClock::time_point due = {}) {
            auto t0 = due == SteadyClock::time_point() ? SteadyClock::now() : due;
            int status = f();
            into->push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (status == 0)
                ++load->connErrors;
            else if (status != 200)
                ++load->refused;
            return status == 200;
        };
        // The connection is open before the clock starts.
        c.Get("/kestrun/health");
        ++connected;
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int round = 0, turn = p.a, sent = 0;
        bool rs = true;
        // Paced: this connection's uploads are `connections / rate` apart, the connections spread evenly.
        auto interval = std::chrono::duration<double>(rate > 0 ? connections / rate : 0);
        auto dueAt = [&](int n) {
            return start + std::chrono::duration_cast<SteadyClock::duration>(interval * (n + double(index) / connections));
        };
        std::map<int, std::string> maps;
        while (round < rounds) {
            if (!maps.count(round)) {
                bool ok = timed(&load->queries, [&] {
                    auto r = c.Post("/kestrun/pvp", {{"Kestrun-Key", p.keyOf(turn)}},
                                    "query=true&data=" + hex("{\"id\":" + std::to_string(turn) + "}"),
                                    "application/x-www-form-urlencoded");
                    if (!r || r->status != 200) return r ? r->status : 0;
                    Json::Value q;
                    Json::Reader().parse(kprotocol::BodyCodec(kKey).decoded(r->body), q);
                    for (const Json::Value& e : q["pvpArray"])
                        if (e["pvpId"].asInt() == p.match)
                            for (int k : {round, round + 1})
                                if (e.isMember("map_" + std::to_string(k)))
                                    maps[k] = e["map_" + std::to_string(k)].asString();
                    return maps.count(round) ? 200 : -1;
                });
                if (!ok) return;
            }
            auto run = runs.find(maps[round] + (rs ? "r" : "x"));
            if (run == runs.end()) return;
            const char* time = rs ? "50.00" : "49.00";
            std::string json = "{\"pvpId\":" + std::to_string(p.match) + ", \"round\":" + std::to_string(round) +
                               ", \"userId\":" + std::to_string(turn) + ", \"time\":" + time + "}";
            std::string file =
                std::to_string(p.match) + "_" + std::to_string(round) + "_" + std::to_string(turn) + ".rep";
            httplib::MultipartFormDataItems items = {
                {"file", std::string(run->second.begin(), run->second.end()), file, "application/octet-stream"},
                {"data", hex(json), "", ""}};
            SteadyClock::time_point due;
            if (rate > 0) {
                due = dueAt(sent++);
                std::this_thread::sleep_until(due);
            }
            bool ok = timed(
                &load->uploads,
                [&] {
                    auto r = c.Post("/kestrun/pvp?upload=true", {{"Kestrun-Key", p.keyOf(turn)}}, items);
                    return r ? r->status : 0;
                },
                due);
            if (!ok) return;
            // The recorder's run passes the turn; the racer's decides the round and records the next.
            if (rs) {
                turn = turn == p.a ? p.b : p.a;
                rs = false;
            } else {
                ++round;
                rs = true;
            }
        }
    };
    double seconds = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < connections; ++i)
            threads.emplace_back(client, std::cref(pairs[static_cast<size_t>(i)]), i, &loads[static_cast<size_t>(i)]);
        while (connected < connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto t0 = std::chrono::steady_clock::now();
        start = t0;
        go = true;
        for (std::thread& t : threads) t.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::vector<double> uploads, queries, all;
    int refused = 0, connErrors = 0;
    for (UploadLoad& l : loads) {
        uploads.insert(uploads.end(), l.uploads.begin(), l.uploads.end());
        queries.insert(queries.end(), l.queries.begin(), l.queries.end());
        refused += l.refused;
        connErrors += l.connErrors;
    }
    all = uploads;
    all.insert(all.end(), queries.begin(), queries.end());
    state.counters["uploads"] = static_cast<double>(uploads.size());
    state.counters["uploads_per_s"] = seconds > 0 ? uploads.size() / seconds : 0;
    state.counters["upload_p50_ms"] = percentile(uploads, 50);
    state.counters["upload_p99_ms"] = percentile(uploads, 99);
    state.counters["query_p99_ms"] = percentile(queries, 99);
    state.counters["p50_ms"] = percentile(all, 50);
    state.counters["p99_ms"] = percentile(all, 99);
    state.counters["refused"] = refused;
    state.counters["conn_errors"] = connErrors;
    server.stopWith(SIGTERM);
    if (!getenv("KESTRUN_BENCH_KEEP")) std::filesystem::remove_all(data);
}
// Kept-alive connections × rounds each client plays (two uploads a round) × uploads per second (0: as
// fast as the answers come).
BENCHMARK(BM_ServerStoredUploads)
    ->ArgNames({"conns", "rounds", "rate"})
    ->Args({500, 12, 0})
    ->Args({500, 12, 2000})
    ->Args({500, 12, 5000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
