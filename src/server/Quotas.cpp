/*
 * Each kind of bound turns its client into a prefixed text key and hands it to take, which picks a
 * shard by the key's hash and reads or counts the key's window under that shard's lock.
 */
#include "server/Quotas.h"

#include <algorithm>
#include <cmath>

namespace kserver {

Quotas::Quotas(QuotaLimits limits, std::function<double()> clock)
    : m_limits(limits), m_clock(std::move(clock)) {}

int Quotas::take(const std::string& key, int limit, double seconds, bool count) {
    // A limit of 0 or less switches the bound off.
    if (limit <= 0) return 0;
    double now = m_clock();
    Shard& shard = m_shards[std::hash<std::string>()(key) % kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    if (shard.windows.size() >= shard.sweepAt) {
        // Every window here lasts at most an hour: one that began before that is over.
        for (auto it = shard.windows.begin(); it != shard.windows.end();)
            it = now - it->second.start >= 3600 ? shard.windows.erase(it) : std::next(it);
        // Doubling what survived keeps sweeps rare: 5000 live windows put the next one at 10000.
        shard.sweepAt = std::max<size_t>(4096, 2 * shard.windows.size());
    }
    Window& w = shard.windows[key];
    if (w.count == 0 || now - w.start >= seconds || now < w.start) {
        w.start = now;
        w.count = 0;
    }
    // A full 3600 s window begun at 100 and asked at 3690.5 answers ceil(9.5) = 10. A refused
    // request is not counted.
    if (w.count >= limit) return std::max(1, static_cast<int>(std::ceil(w.start + seconds - now)));
    if (count) ++w.count;
    return 0;
}

int Quotas::registration(const std::string& address, bool count) {
    return take("r" + address, m_limits.registrationsPerAddressHour, 3600, count);
}
int Quotas::request(int player, bool count) {
    return take("q" + std::to_string(player), m_limits.requestsPerPlayerMinute, 60, count);
}
int Quotas::upload(int player, bool count) {
    return take("u" + std::to_string(player), m_limits.uploadsPerPlayerHour, 3600, count);
}

}  // namespace kserver
