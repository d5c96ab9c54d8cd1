// Per-instance bounds on how often a client may ask: registrations per client address per hour, requests
// per player per minute, uploads per player per hour. Fixed windows counted in memory, in shards so that
// many worker threads rarely meet on one lock; forgotten windows are swept as the table grows. Kept in
// memory rather than in the database: a counter written on every request would cost each request a write
// (and, over PostgreSQL, a row every instance contends for), while a bound that is per instance only lets
// a client that spreads over N instances do N times as much, still bounded.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kserver {

struct QuotaLimits {
    int registrationsPerAddressHour = 60;
    int requestsPerPlayerMinute = 600;
    int uploadsPerPlayerHour = 240;
};

class Quotas {
public:
    // clock: seconds (any origin).
    Quotas(QuotaLimits limits, std::function<double()> clock);

    // Each returns 0 when the request is within its bound, else the seconds until it will be (for
    // Retry-After). count: whether this request counts against the bound.
    int registration(const std::string& address, bool count = true);
    int request(int player, bool count = true);
    int upload(int player, bool count = true);
    const QuotaLimits& limits() const { return m_limits; }

private:
    struct Window {
        double start = 0;
        int count = 0;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Window> windows;
        size_t sweepAt = 4096;
    };
    static constexpr int kShards = 16;
    int take(const std::string& key, int limit, double seconds, bool count);

    QuotaLimits m_limits;
    std::function<double()> m_clock;
    Shard m_shards[kShards];
};

}  // namespace kserver
