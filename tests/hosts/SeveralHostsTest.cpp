// The server across simulated hosts (scripts/hosts, started by scripts/test-hosts, which runs this
// binary inside the clients' host): 200 scripted players through the load balancer, 20 ms ± 5 ms
// between every pair of hosts, while an instance is killed, an instance is cut off from the database
// and the primary database host dies and its synchronous standby takes over. Afterwards a reading of
// the new primary must hold every request that was answered 200, every match in a possible state and
// wins mirrored. First, the synchronous standby lost: a write is not acknowledged while only the
// primary has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "server/PgStore.h"
#include "server/ServerTestSupport.h"

using servertest::Answer;
using servertest::Client;

namespace {

constexpr int kPlayers = 200;
constexpr int kRounds = 3;
constexpr auto kDeadline = std::chrono::seconds(300);
const char* kBalancer = "10.27.0.30";
const char* kStandby = "10.27.0.12";

using Clock = std::chrono::steady_clock;

std::string bed() {
    const char* s = getenv("KESTRUN_HOSTS_SCRIPT");
    return s ? s : "";
}

// Runs a step of the test bed script; its output goes to the test's log.
bool hosts(const std::string& args) {
    std::string cmd = bed() + " " + args + " 2>&1";
    printf("[%s]\n", args.c_str());
    fflush(stdout);
    return system(cmd.c_str()) == 0;
}

struct Stats {
    std::mutex mutex;
    std::map<int, int> byStatus;    // 0: no answer (connection refused, reset or timed out)
    std::vector<double> okTimes;    // seconds since the start of each 200 answer
    std::vector<double> latencies;  // milliseconds, every request
    Clock::time_point start = Clock::now();
    void count(int status, Clock::time_point sent) {
        std::lock_guard<std::mutex> lock(mutex);
        ++byStatus[status];
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (status == 200) okTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
};

// What was acknowledged with a 200, for the reading afterwards.
struct Acks {
    std::mutex mutex;
    std::map<int, std::string> names;                     // id → registered name
    std::map<std::tuple<int, int, int>, double> uploads;  // (match, round, driver) → time sent
    std::vector<std::string> problems;
    void problem(const std::string& p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (problems.size() < 30) problems.push_back(p);
    }
};

// Names of one run's players; the benchmark's runs share a database.
std::string prefix() {
    const char* p = getenv("KESTRUN_HOSTS_PREFIX");
    return p ? p : "H";
}

double randomTime(std::mt19937& rng) {
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) return -1.0;
    return std::round(std::uniform_real_distribution<double>(30, 60)(rng) * 100) / 100;
}

// As the game does: a failed request (no answer or a 5xx) is sent again after a pause.
template <typename F>
Answer retried(F send, Stats* stats, std::mt19937& rng, Clock::time_point deadline) {
    Answer a;
    while (Clock::now() < deadline) {
        auto sent = Clock::now();
        a = send();
        stats->count(a.status, sent);
        if (a.status != 0 && a.status < 500) return a;
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 300));
    }
    return a;
}

void playOne(int index, Stats* stats, Acks* acks, Clock::time_point deadline) {
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u + 17u);
    Client lb(kBalancer, 80, 30);
    auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 100)); };
    // A registration whose answer was lost may have taken the name: then the player takes another.
    std::string name;
    int id = 0;
    for (int attempt = 0; attempt < 5 && id <= 0; ++attempt) {
        name = prefix() + std::to_string(index) + std::string(static_cast<size_t>(attempt), 'x');
        Answer a = retried(
            [&] {
                return lb.post("/kestrun/updateName",
                               "data=" + lb.hex("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}"),
                               false);
            },
            stats, rng, deadline);
        if (a.status != 200) return acks->problem(name + ": registration status " + std::to_string(a.status));
        id = std::atoi(a.body.c_str());
    }
    if (id <= 0) return acks->problem(name + ": no name could be registered");
    {
        std::lock_guard<std::mutex> lock(acks->mutex);
        acks->names[id] = name;
    }
    // Matched: a match request, or a query that shows the match a lost answer had made.
    Json::Value list;
    while (Clock::now() < deadline && list.size() == 0) {
        auto sent = Clock::now();
        Answer m = lb.match(id, name);
        stats->count(m.status, sent);
        if (m.status == 200) {
            list = Client::json(m)["pvpArray"];
            break;
        }
        Answer q = retried([&] { return lb.query(id); }, stats, rng, deadline);
        list = Client::json(q)["pvpArray"];
    }
    while (Clock::now() < deadline) {
        Answer q = retried([&] { return lb.query(id); }, stats, rng, deadline);
        if (q.status != 200) {
            acks->problem(name + ": query status " + std::to_string(q.status));
            pause();
            continue;
        }
        list = Client::json(q)["pvpArray"];
        Json::Value mine;
        bool done = list.size() > 0;
        for (const Json::Value& e : list) {
            if (e["round"].asInt() < kRounds) done = false;
            if (e["turn"].asBool() && e["round"].asInt() < kRounds && mine.isNull()) mine = e;
        }
        if (done) return;
        if (mine.isNull()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 200));
            continue;
        }
        int match = mine["pvpId"].asInt(), round = mine["round"].asInt(), other = mine["c_id"].asInt();
        bool rs = mine["rs"].asBool();
        std::string map = mine["map_" + std::to_string(round)].asString();
        if (!rs) {
            Answer ghost = retried([&] { return lb.download(match, round, other); }, stats, rng, deadline);
            if (ghost.status != 200 || ghost.body.empty())
                acks->problem(name + ": ghost download status " + std::to_string(ghost.status));
        }
        double time = randomTime(rng);
        std::vector<unsigned char> run = servertest::replayOf(map, time);
        Answer up = retried([&] { return lb.upload(match, round, id, time, run); }, stats, rng, deadline);
        if (up.status == 200 && Client::json(up)["status"].asInt() == 1) {
            std::lock_guard<std::mutex> lock(acks->mutex);
            acks->uploads[{match, round, id}] = time;
        } else {
            acks->problem(name + ": upload of round " + std::to_string(round) + " answered " +
                          std::to_string(up.status) + " " + up.body);
        }
    }
    acks->problem(name + ": did not finish its rounds in time");
}

std::vector<kserver::SqlRow> rowsOf(kserver::Store& store, const std::string& sql) {
    std::vector<kserver::SqlRow> rows;
    store.transact([&](kserver::SqlSession& s) {
        rows = s.query(sql);
        return false;
    });
    return rows;
}

class SeveralHostsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bed().empty()) GTEST_SKIP() << "runs only inside the test bed of hosts: make test-hosts";
    }
};

// With the standby cut off, a registration waits for it and is answered 503, never 200; once the
// standby is back the commit the primary kept reaches it.
TEST_F(SeveralHostsTest, SynchronousStandbyLostCommitsWaitAndAreNotAcknowledged) {
    Client app1("10.27.0.21", 4000, 20);
    ASSERT_TRUE(hosts("sync-standby-lost"));
    auto start = Clock::now();
    Answer a = app1.post("/kestrun/updateName",
                         "data=" + app1.hex("{\"id\":0, \"fbid\":\"\", \"name\":\"Alone\"}"), false);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(hosts("sync-standby-back"));
    printf("registration with the standby lost: status %d after %.2f s\n", a.status, took);
    EXPECT_EQ(a.status, 503) << a.body;
    EXPECT_LT(took, 10.0);
    // The standby catches up: the row the primary kept is there, read on the standby itself.
    kserver::PgStore standby;
    std::string why;
    ASSERT_TRUE(standby.open(std::string("postgresql://kestrun@") + kStandby + ":5432/kestrun", 1, &why))
        << why;
    size_t found = 0;
    for (int i = 0; i < 100 && found == 0; ++i) {
        found = rowsOf(standby, "SELECT id FROM players WHERE name = 'Alone'").size();
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(found, 1u) << "the standby got the primary's commit once back";
    // The same request again is now answered, as the game would send it: the name is taken by it.
    Answer again = app1.post("/kestrun/updateName",
                             "data=" + app1.hex("{\"id\":0, \"fbid\":\"\", \"name\":\"Alone\"}"), false);
    EXPECT_EQ(again.status, 200);
}

TEST_F(SeveralHostsTest, TwoHundredPlayersThroughFailures) {
    Stats stats;
    Acks acks;
    auto deadline = Clock::now() + kDeadline;
    std::vector<std::thread> players;
    for (int i = 0; i < kPlayers; ++i) players.emplace_back(playOne, i, &stats, &acks, deadline);

    // The failures, at random moments (the seed is printed, so a run can be repeated).
    unsigned seed = getenv("KESTRUN_HOSTS_SEED") ? static_cast<unsigned>(atoi(getenv("KESTRUN_HOSTS_SEED")))
                                                 : std::random_device{}();
    printf("failure seed %u\n", seed);
    std::mt19937 rng(seed);
    auto wait = [&](int lo, int hi) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(rng)));
    };
    auto at = [&] { return std::chrono::duration<double>(Clock::now() - stats.start).count(); };
    std::vector<std::string> events;
    auto event = [&](const std::string& what, bool ok) {
        char line[160];
        snprintf(line, sizeof line, "%6.2f s  %s%s", at(), what.c_str(), ok ? "" : " (FAILED)");
        events.push_back(line);
        EXPECT_TRUE(ok) << what;
    };
    wait(3000, 8000);
    event("app1 killed", hosts("server-kill 1"));
    wait(4000, 6000);
    event("app1 started again", hosts("server-start 1"));
    wait(2000, 5000);
    event("app2 cut off from the database", hosts("partition app2 pg1 pg2"));
    wait(6000, 9000);
    event("app2 back", hosts("heal app2"));
    wait(2000, 5000);
    event("pg1's host killed", hosts("kill pg1"));
    {
        // A dead database host: an instance says so within 5 s (bound looser here, for a loaded machine).
        Client app3("10.27.0.23", 4000, 20);
        auto sent = Clock::now();
        Answer h = app3.get("/kestrun/health");
        double took = std::chrono::duration<double>(Clock::now() - sent).count();
        char line[100];
        snprintf(line, sizeof line, "app3's health with the primary dead: %d after %.2f s", h.status, took);
        event(line, h.status == 503 && took < 8.0);
    }
    // Detection left to the operator or a monitor: the test waits as one would, then promotes.
    wait(500, 1500);
    event("pg1 fenced, pg2 promoted", hosts("promote"));

    for (std::thread& t : players) t.join();
    double total = at();
    for (const std::string& p : acks.problems) ADD_FAILURE() << p;

    // The figures.
    std::sort(stats.okTimes.begin(), stats.okTimes.end());
    double longest = 0, longestAt = 0;
    for (size_t i = 1; i < stats.okTimes.size(); ++i)
        if (stats.okTimes[i] - stats.okTimes[i - 1] > longest) {
            longest = stats.okTimes[i] - stats.okTimes[i - 1];
            longestAt = stats.okTimes[i - 1];
        }
    // What the players saw, 5 s at a time: 200 answers / other answers.
    {
        std::map<int, std::pair<int, int>> buckets;
        for (double t : stats.okTimes) ++buckets[static_cast<int>(t / 5)].first;
        printf("200 answers per 5 s:");
        for (const auto& b : buckets) printf(" %d:%d", b.first * 5, b.second.first);
        printf("\n");
    }
    int requests = 0;
    for (const auto& s : stats.byStatus) requests += s.second;
    printf("events:\n");
    for (const std::string& e : events) printf("  %s\n", e.c_str());
    printf("%d requests in %.1f s, answered:", requests, total);
    for (const auto& s : stats.byStatus)
        printf(" %s %d", s.first ? std::to_string(s.first).c_str() : "none", s.second);
    printf("\nlongest time without a 200 answer: %.2f s (from %.2f s)\n", longest, longestAt);
    printf("acknowledged: %zu registrations, %zu uploads\n", acks.names.size(), acks.uploads.size());
    EXPECT_EQ(stats.byStatus.count(500), 0u) << "storage errors instead of 503";

    // The independent reading, on the new primary.
    kserver::PgStore db;
    std::string why;
    ASSERT_TRUE(db.open(std::string("postgresql://kestrun@") + kStandby + ":5432/kestrun", 1, &why)) << why;
    std::map<int, std::string> names;
    for (const kserver::SqlRow& p : rowsOf(db, "SELECT id, name FROM players")) names[p[0].asInt()] = p[1].s;
    for (const auto& n : acks.names) EXPECT_EQ(names[n.first], n.second) << "acknowledged player " << n.first;
    std::map<std::tuple<int, int, int>, double> stored;
    for (const kserver::SqlRow& r : rowsOf(db, "SELECT match, round, driver, time FROM replays"))
        stored[{r[0].asInt(), r[1].asInt(), r[2].asInt()}] = r[3].asReal();
    for (const auto& u : acks.uploads) {
        auto s = stored.find(u.first);
        ASSERT_NE(s, stored.end()) << "acknowledged upload lost: match " << std::get<0>(u.first) << " round "
                                   << std::get<1>(u.first) << " driver " << std::get<2>(u.first);
        EXPECT_NEAR(s->second, u.second, 0.011);
    }
    // Every match in a state the rules can reach, its rounds decided from the stored times, wins mirrored.
    std::map<std::pair<int, int>, std::pair<double, double>> times;  // (match, round) → (recorder, racer)
    for (const kserver::SqlRow& r : rowsOf(db, "SELECT match, round, recorder_time, racer_time FROM rounds"))
        times[{r[0].asInt(), r[1].asInt()}] = {r[2].isNull() ? -99 : r[2].asReal(),
                                               r[3].isNull() ? -99 : r[3].asReal()};
    std::map<int, int> wins;
    size_t matches = 0;
    for (const kserver::SqlRow& m : rowsOf(
             db,
             "SELECT id, maker, joiner, round, turn, rs, maker_wins, maker_losses, joiner_wins, joiner_losses"
             " FROM matches")) {
        ++matches;
        int id = m[0].asInt(), maker = m[1].asInt(), joiner = m[2].asInt(), round = m[3].asInt();
        int turn = m[4].asInt();
        bool rs = m[5].asInt() != 0;
        int recorder = round % 2 == 0 ? maker : joiner, racer = recorder == maker ? joiner : maker;
        EXPECT_EQ(turn, rs ? recorder : racer) << "match " << id;
        EXPECT_EQ(m[6].asInt(), m[9].asInt()) << "maker's wins are the joiner's losses, match " << id;
        EXPECT_EQ(m[8].asInt(), m[7].asInt()) << "joiner's wins are the maker's losses, match " << id;
        int makerWins = 0, joinerWins = 0;
        for (int r = 0; r <= round; ++r) {
            int rec = r % 2 == 0 ? maker : joiner, rac = rec == maker ? joiner : maker;
            bool recorded = stored.count({id, r, rec}) > 0, raced = stored.count({id, r, rac}) > 0;
            if (r == round) {
                EXPECT_TRUE(recorded == !rs && !raced) << "match " << id << " round " << r;
                break;
            }
            EXPECT_TRUE(recorded && raced) << "match " << id << " round " << r;
            double o = times[{id, r}].first, t = times[{id, r}].second;
            double so = stored[{id, r, rec}], st = stored[{id, r, rac}];
            EXPECT_NEAR(o, so, 0.011) << "match " << id << " round " << r;
            EXPECT_NEAR(t, st, 0.011) << "match " << id << " round " << r;
            bool racerWins = t > 0 && (o <= 0 || t < o);
            bool racerLoses = (t > 0 && o > 0 && t >= o) || (t <= 0 && o > 0);
            if (racerWins) ++(rac == maker ? makerWins : joinerWins);
            if (racerLoses) ++(rac == maker ? joinerWins : makerWins);
        }
        EXPECT_EQ(m[6].asInt(), makerWins) << "match " << id;
        EXPECT_EQ(m[8].asInt(), joinerWins) << "match " << id;
        wins[maker] += makerWins;
        wins[joiner] += joinerWins;
    }
    for (const kserver::SqlRow& p : rowsOf(db, "SELECT id, wins FROM players WHERE house = 0"))
        EXPECT_EQ(p[1].asInt(), wins[p[0].asInt()]) << "rounds won by player " << p[0].asInt();
    printf("database: %zu players, %zu matches, %zu runs\n", names.size(), matches, stored.size());
}

// The benchmark (scripts/bench-hosts): the same 200 players without failures; requests per second
// and latencies through the balancer, for the instances scripts/bench-hosts put behind it.
TEST(SeveralHostsBench, TwoHundredPlayers) {
    if (bed().empty() || !getenv("KESTRUN_HOSTS_BENCH")) GTEST_SKIP() << "run by make bench-hosts";
    Stats stats;
    Acks acks;
    auto deadline = Clock::now() + kDeadline;
    std::vector<std::thread> players;
    for (int i = 0; i < kPlayers; ++i) players.emplace_back(playOne, i, &stats, &acks, deadline);
    for (std::thread& t : players) t.join();
    double total = std::chrono::duration<double>(Clock::now() - stats.start).count();
    for (const std::string& p : acks.problems) ADD_FAILURE() << p;
    std::sort(stats.latencies.begin(), stats.latencies.end());
    auto at = [&](double q) {
        return stats.latencies[static_cast<size_t>(q * (stats.latencies.size() - 1))];
    };
    int ok = stats.byStatus[200];
    std::string others;
    for (const auto& st : stats.byStatus)
        if (st.first != 200)
            others += " " + (st.first ? std::to_string(st.first) : "none") + ": " + std::to_string(st.second);
    printf(
        "bench: %s: %zu requests (%d answered 200;%s) in %.1f s: %.0f requests/s, p50 %.1f ms, p99 %.1f ms\n",
        getenv("KESTRUN_HOSTS_BENCH"), stats.latencies.size(), ok,
        others.empty() ? " no other" : others.c_str(), total, stats.latencies.size() / total, at(0.5),
        at(0.99));
}

}  // namespace
