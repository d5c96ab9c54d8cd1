// Two server instances over one database, 200 scripted players sending every request to either at
// random: they register (and all try one shared name), ask for a match and play three rounds each,
// every upload sent to both instances at once. Afterwards the database must hold exactly what the
// players did: each player in one match of two, rounds in order, wins and losses agreeing on both
// sides and with the times the players drove, every run stored once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>

#include "server/ServerTestSupport.h"
#include "support/ChildProcess.h"

using servertest::Answer;
using servertest::Client;
using servertest::StoreKind;
using testsupport::ChildProcess;

namespace {

constexpr int kPlayers = 200;
constexpr int kRounds = 3;
constexpr auto kDeadline = std::chrono::seconds(150);

class ConcurrencyTest : public ::testing::TestWithParam<StoreKind> {};

// What the players drove: times by (match, round), and what each saw.
struct Record {
    std::mutex mutex;
    std::map<std::pair<int, int>, double> recorderTime, racerTime;
    std::map<int, std::pair<int, int>> matchOf;  // player → (match, maker?)
    std::vector<std::string> problems;
    void problem(const std::string& p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (problems.size() < 20) problems.push_back(p);
    }
};

double randomTime(std::mt19937& rng) {
    // Two decimals, like the game sends; now and then a run that does not finish.
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) return -1.0;
    return std::round(std::uniform_real_distribution<double>(30, 60)(rng) * 100) / 100;
}

void playOne(int index, const std::vector<int>& ports, Record* rec, std::atomic<int>* sharedWins,
             std::chrono::steady_clock::time_point deadline) {
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u + 17u);
    std::vector<std::unique_ptr<Client>> clients;
    for (int p : ports) clients.emplace_back(new Client(p));
    auto any = [&]() -> Client& {
        return *clients[std::uniform_int_distribution<size_t>(0, clients.size() - 1)(rng)];
    };
    auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(10 + rng() % 20)); };
    std::string name = "P" + std::to_string(index);
    int id = any().registerName(name);
    if (id <= 0) return rec->problem(name + ": registration answered " + std::to_string(id));
    int shared = any().registerName("Shared");
    if (shared > 0)
        ++*sharedWins;
    else if (shared != 0)
        rec->problem(name + ": shared name answered " + std::to_string(shared));

    Answer a = any().match(id, name);
    if (a.status != 200) return rec->problem(name + ": match status " + std::to_string(a.status));
    Json::Value list = Client::json(a)["pvpArray"];
    // Whoever waited is the maker, who records the even rounds; the joiner's request paired them.
    bool maker = list.size() == 0;
    while (list.size() == 0 && std::chrono::steady_clock::now() < deadline) {
        pause();
        list = Client::json(any().query(id))["pvpArray"];
    }
    if (list.size() != 1) return rec->problem(name + ": " + std::to_string(list.size()) + " matches");
    int match = list[0]["pvpId"].asInt(), other = list[0]["c_id"].asInt();
    if (list[0]["round"].asInt() == 0 && list[0]["turn"].asBool() != maker)
        rec->problem(name + ": the " + (maker ? "maker" : "joiner") + " got the wrong first turn");
    {
        std::lock_guard<std::mutex> lock(rec->mutex);
        rec->matchOf[id] = {match, maker ? 1 : 0};
    }
    int lastProgress = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        Answer q = any().query(id);
        Json::Value e = Client::entry(q, match);
        if (q.status != 200 || e.isNull()) {
            rec->problem(name + ": query status " + std::to_string(q.status));
            pause();
            continue;
        }
        int round = e["round"].asInt();
        bool turn = e["turn"].asBool(), rs = e["rs"].asBool();
        bool recorderOfRound = (round % 2 == 0) == maker;
        // 2R while round R waits for its recorder, 2R + 1 while it waits for its racer.
        int progress = 2 * round + (turn ? (rs ? 0 : 1) : (recorderOfRound ? 1 : 0));
        if (progress < lastProgress)
            rec->problem(name + ": match " + std::to_string(match) + " went back from " +
                         std::to_string(lastProgress) + " to " + std::to_string(progress));
        lastProgress = std::max(lastProgress, progress);
        if (round >= kRounds) return;
        if (!turn) {
            pause();
            continue;
        }
        std::string map = e["map_" + std::to_string(round)].asString();
        if (!rs) {
            Answer ghost = any().download(match, round, other);
            if (ghost.status != 200 || ghost.body.empty())
                rec->problem(name + ": ghost download status " + std::to_string(ghost.status));
        }
        double time = randomTime(rng);
        std::vector<unsigned char> run = servertest::replayOf(map, time);
        // The same upload through both instances at once: it must be stored once, and both confirm it.
        Answer answers[2];
        std::thread second([&] { answers[1] = Client(ports[1]).upload(match, round, id, time, run); });
        answers[0] = Client(ports[0]).upload(match, round, id, time, run);
        second.join();
        for (const Answer& up : answers)
            if (up.status != 200 || Client::json(up)["status"].asInt() != 1)
                rec->problem(name + ": upload of round " + std::to_string(round) + " answered " +
                             std::to_string(up.status) + " " + up.body);
        std::lock_guard<std::mutex> lock(rec->mutex);
        (rs ? rec->recorderTime : rec->racerTime)[{match, round}] = time;
    }
    rec->problem(name + ": did not finish three rounds in time");
}

// Rows of a statement on the store the servers share.
std::vector<kserver::SqlRow> rowsOf(kserver::Store& store, const std::string& sql) {
    std::vector<kserver::SqlRow> rows;
    store.transact([&](kserver::SqlSession& s) {
        rows = s.query(sql);
        return false;
    });
    return rows;
}

TEST_P(ConcurrencyTest, TwoInstancesOneDatabaseTwoHundredPlayers) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    testsupport::TempDir data;
    std::string why, url;
    std::unique_ptr<kserver::Store> store = servertest::freshStore(GetParam(), data.path(), &why, &url);
    ASSERT_TRUE(store) << why;

    std::vector<std::unique_ptr<ChildProcess>> servers;
    std::vector<int> ports;
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data", data.path(), "--resources",
                                         testsupport::resourcesDir(), "--house-runs", data.file("no-house"),
                                         "--log", data.file("server" + std::to_string(i) + ".log"),
                                         // 400 registrations from 127.0.0.1, and requests as fast as they go.
                                         "--max-registrations-per-address", "0", "--max-requests-per-player",
                                         "0", "--max-uploads-per-player", "0"};
        if (!url.empty()) args.insert(args.end(), {"--db", url, "--db-pool", "6"});
        servers.emplace_back(new ChildProcess(testsupport::binPath("kestrun-server"), args));
        ASSERT_TRUE(servers.back()->waitFor("listening on")) << servers.back()->output();
        ports.push_back(servers.back()->port());
    }

    Record rec;
    std::atomic<int> sharedWins{0};
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    std::vector<std::thread> players;
    for (int i = 0; i < kPlayers; ++i) players.emplace_back(playOne, i, ports, &rec, &sharedWins, deadline);
    for (std::thread& t : players) t.join();
    for (const std::string& p : rec.problems) ADD_FAILURE() << p;
    EXPECT_EQ(sharedWins.load(), 1) << "one registration of a name wins";

    // Every player in exactly one match, of two different players.
    std::vector<kserver::SqlRow> matches = rowsOf(
        *store,
        "SELECT id, maker, joiner, round, turn, rs, maker_wins, maker_losses, joiner_wins, joiner_losses"
        " FROM matches ORDER BY id");
    EXPECT_EQ(matches.size(), static_cast<size_t>(kPlayers / 2));
    std::map<int, int> seen, wins;
    for (const kserver::SqlRow& m : matches) {
        int id = m[0].asInt(), maker = m[1].asInt(), joiner = m[2].asInt();
        EXPECT_NE(maker, joiner);
        ++seen[maker];
        ++seen[joiner];
        // Three rounds done; the racer of round 2 (the joiner) now records round 3.
        EXPECT_EQ(m[3].asInt(), kRounds) << "match " << id;
        EXPECT_EQ(m[4].asInt(), joiner) << "match " << id;
        EXPECT_EQ(m[5].asInt(), 1) << "match " << id;
        EXPECT_EQ(m[6].asInt(), m[9].asInt()) << "maker's wins are the joiner's losses, match " << id;
        EXPECT_EQ(m[8].asInt(), m[7].asInt()) << "joiner's wins are the maker's losses, match " << id;
        // The rounds as the players drove them.
        int makerWins = 0, joinerWins = 0;
        for (int r = 0; r < kRounds; ++r) {
            double o = rec.recorderTime[{id, r}], t = rec.racerTime[{id, r}];
            bool racerIsMaker = r % 2 == 1;
            bool racerWins = t > 0 && (o <= 0 || t < o);
            bool racerLoses = (t > 0 && o > 0 && t >= o) || (t <= 0 && o > 0);
            if (racerWins) ++(racerIsMaker ? makerWins : joinerWins);
            if (racerLoses) ++(racerIsMaker ? joinerWins : makerWins);
        }
        EXPECT_EQ(m[6].asInt(), makerWins) << "match " << id;
        EXPECT_EQ(m[8].asInt(), joinerWins) << "match " << id;
        wins[maker] += makerWins;
        wins[joiner] += joinerWins;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kPlayers));
    for (const auto& s : seen) EXPECT_EQ(s.second, 1) << "player " << s.first << " paired more than once";
    for (const kserver::SqlRow& p : rowsOf(*store, "SELECT id, wins FROM players WHERE name <> 'Shared'"))
        EXPECT_EQ(p[1].asInt(), wins[p[0].asInt()]) << "rounds won by player " << p[0].asInt();
    EXPECT_EQ(rowsOf(*store, "SELECT id FROM players").size(), static_cast<size_t>(kPlayers + 1));

    // Each match's runs: both drivers of rounds 0 to 2, once each, with the times they drove.
    std::vector<kserver::SqlRow> runs =
        rowsOf(*store,
               "SELECT r.match, r.round, r.driver, r.time, coalesce(r.size, length(r.bytes)), m.maker FROM replays r"
               " JOIN matches m ON m.id = r.match ORDER BY r.match, r.round, r.driver");
    EXPECT_EQ(runs.size(), static_cast<size_t>(kPlayers / 2 * kRounds * 2));
    for (const kserver::SqlRow& r : runs) {
        int match = r[0].asInt(), round = r[1].asInt();
        bool recorder = (r[2].asInt() == r[5].asInt()) == (round % 2 == 0);
        double sent = recorder ? rec.recorderTime[{match, round}] : rec.racerTime[{match, round}];
        EXPECT_NEAR(r[3].asReal(), sent, 0.011) << "match " << match << " round " << round;
        EXPECT_GT(r[4].asInt(), 1000);
    }
    // Rounds in order: 0 to 4 have their maps (the current and the next round's), 0 to 2 both times.
    for (const kserver::SqlRow& c : rowsOf(*store,
                                           "SELECT match, count(*), min(round), max(round), count(racer_time)"
                                           " FROM rounds GROUP BY match"))
        EXPECT_TRUE(c[1].asInt() == kRounds + 2 && c[2].asInt() == 0 && c[3].asInt() == kRounds + 1 &&
                    c[4].asInt() == kRounds)
            << "match " << c[0].asInt();

    for (size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i]->stopWith(SIGTERM), 0) << servers[i]->output();
        std::string log = testsupport::readFile(data.file("server" + std::to_string(i) + ".log"));
        EXPECT_EQ(log.find("status=500"), std::string::npos) << "a storage error on instance " << i;
        if (getenv("KESTRUN_PRINT_RETRIES")) {
            size_t retried = 0;
            for (size_t at = log.find("attempts="); at != std::string::npos;
                 at = log.find("attempts=", at + 1))
                if (log[at + 9] != '1') ++retried;
            printf("instance %zu: %zu bytes of log, %zu requests retried\n", i, log.size(), retried);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrencyTest, ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         servertest::storeName);

}  // namespace
