// What the key check and the quota count add to each request, without the network or a store: the
// header read, one SHA-256 and a constant-time compare; one quota window under its shard's lock.
#include <benchmark/benchmark.h>

#include <atomic>

#include "server/PlayerKey.h"
#include "server/Quotas.h"

static void BM_PlayerKeyCheck(benchmark::State& state) {
    std::string secret = kserver::PlayerKey::newSecret();
    std::string hash = kserver::PlayerKey::hashOf(secret);
    std::string header = "1234567:" + secret;
    for (auto _ : state) {
        kserver::CallerKey key = kserver::PlayerKey::parse(&header);
        benchmark::DoNotOptimize(kserver::PlayerKey::matches(hash, key.secret));
    }
}
BENCHMARK(BM_PlayerKeyCheck);

static void BM_QuotaRequest(benchmark::State& state) {
    static kserver::Quotas quotas(kserver::QuotaLimits{60, 1 << 30, 240}, [] { return 1000.0; });
    int player = static_cast<int>(state.thread_index()) * 100000;
    for (auto _ : state) benchmark::DoNotOptimize(quotas.request(player++ % 100000 + 1));
}
BENCHMARK(BM_QuotaRequest)->Threads(1)->Threads(4);
