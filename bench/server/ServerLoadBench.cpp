// The game server as a whole process on loopback: a mixed query / match / upload load from 1, 10 and
// 100 concurrent clients (each a thread with its own keep-alive connection playing one match against
// itself in turn), reporting requests per second, the p99 latency and the server's peak memory.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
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

}  // namespace
