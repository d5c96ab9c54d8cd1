// The protocol end to end on 127.0.0.1: two scripted clients through three rounds, hostile requests,
// the house opponent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "server/Schema.h"
#include "server/ServerTestSupport.h"

using servertest::Answer;
using servertest::Client;
using servertest::replayOf;
using servertest::ServerHarness;
using servertest::StoreKind;

namespace {

// The same protocol suite over each store.
class MatchFlowTest : public ::testing::TestWithParam<StoreKind> {};

struct Pair {
    int ann = 0, bo = 0, match = 0;
};

// Ann waits, Bo joins: Ann is the maker and records round 0.
Pair pairUp(Client& c) {
    Pair p;
    p.ann = c.registerName("Ann");
    p.bo = c.registerName("Bo");
    EXPECT_GT(p.ann, 0);
    EXPECT_GT(p.bo, 0);
    EXPECT_EQ(c.match(p.ann, "Ann").body, " ");
    Answer joined = c.match(p.bo, "Bo");
    Json::Value v = Client::json(joined);
    EXPECT_EQ(v["pvpArray"].size(), 1u);
    p.match = v["pvpArray"][0]["pvpId"].asInt();
    return p;
}

void expectEntry(const Json::Value& e, int round, bool turn, bool rs, int win, int loss, const char* who) {
    EXPECT_EQ(e["round"].asInt(), round) << who;
    EXPECT_EQ(e["turn"].asBool(), turn) << who;
    EXPECT_EQ(e["rs"].asBool(), rs) << who;
    EXPECT_EQ(e["win"].asInt(), win) << who;
    EXPECT_EQ(e["loss"].asInt(), loss) << who;
}

TEST_P(MatchFlowTest, TwoPlayersThroughThreeRounds) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    Pair p = pairUp(c);
    ASSERT_GT(p.match, 0);

    auto annEntry = [&] { return Client::entry(c.query(p.ann), p.match); };
    auto boEntry = [&] { return Client::entry(c.query(p.bo), p.match); };
    Json::Value a = annEntry(), b = boEntry();
    expectEntry(a, 0, true, true, 0, 0, "Ann at the start");
    expectEntry(b, 0, false, false, 0, 0, "Bo at the start");
    EXPECT_EQ(a["c_id"].asInt(), p.bo);
    EXPECT_EQ(a["c_name"].asString(), "Bo");
    EXPECT_EQ(b["c_name"].asString(), "Ann");
    std::string map0 = a["map_0"].asString(), map1 = a["map_1"].asString();
    EXPECT_TRUE(server.maps().contains(map0));
    EXPECT_TRUE(server.maps().contains(map1));
    EXPECT_NE(map0, map1);
    EXPECT_EQ(b["map_0"].asString(), map0);

    // Round 0: Ann records 40.00, Bo races it in 38.50 and wins, then records round 1.
    std::vector<unsigned char> ann0 = replayOf(map0, 40.0);
    ASSERT_FALSE(ann0.empty());
    Answer up = c.upload(p.match, 0, p.ann, 40.0, ann0);
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(Client::json(up)["status"].asInt(), 1);
    expectEntry(annEntry(), 0, false, false, 0, 0, "Ann after recording 0");
    expectEntry(boEntry(), 0, true, false, 0, 0, "Bo to race 0");
    Answer dl = c.download(p.match, 0, p.ann);
    EXPECT_EQ(dl.status, 200);
    EXPECT_EQ(dl.body, std::string(ann0.begin(), ann0.end()));
    EXPECT_EQ(c.upload(p.match, 0, p.bo, 38.5, replayOf(map0, 38.5)).status, 200);
    b = boEntry();
    expectEntry(b, 1, true, true, 1, 0, "Bo to record 1");
    EXPECT_EQ(b["map_1"].asString(), map1);  // chosen once, never changed
    std::string map2 = b["map_2"].asString();
    EXPECT_TRUE(server.maps().contains(map2));
    EXPECT_EQ(c.upload(p.match, 1, p.bo, 45.0, replayOf(map1, 45.0)).status, 200);

    // Round 1: Ann watches round 0, races Bo's 45.00 without finishing (loses), then records round 2.
    a = annEntry();
    expectEntry(a, 1, true, false, 0, 1, "Ann to race 1");
    EXPECT_EQ(a["map_1"].asString(), map1);
    EXPECT_EQ(a["map_2"].asString(), map2);
    EXPECT_EQ(c.download(p.match, 1, p.bo).status, 200);
    EXPECT_EQ(c.download(p.match, 0, p.bo).status, 200);
    EXPECT_EQ(c.upload(p.match, 1, p.ann, -1.0, replayOf(map1, -1.0)).status, 200);
    expectEntry(annEntry(), 2, true, true, 0, 2, "Ann to record 2");
    EXPECT_EQ(c.upload(p.match, 2, p.ann, 50.0, replayOf(map2, 50.0)).status, 200);

    // Round 2: Bo races Ann's 50.00 in exactly 50.00: equal times lose for the racer.
    expectEntry(boEntry(), 2, true, false, 2, 0, "Bo to race 2");
    EXPECT_EQ(c.upload(p.match, 2, p.bo, 50.0, replayOf(map2, 50.0)).status, 200);
    a = annEntry();
    b = boEntry();
    expectEntry(a, 3, false, false, 1, 2, "Ann after three rounds");
    expectEntry(b, 3, true, true, 2, 1, "Bo after three rounds");
    EXPECT_EQ(Client::json(c.query(p.ann))["winCount"].asInt(), 1);
    EXPECT_EQ(Client::json(c.query(p.bo))["winCount"].asInt(), 2);

    std::vector<std::string> log = server.log();
    EXPECT_GE(log.size(), 20u);
    for (const std::string& line : log) {
        EXPECT_NE(line.find("time="), std::string::npos) << line;
        EXPECT_NE(line.find(" ms="), std::string::npos) << line;
    }
    if (getenv("KESTRUN_PRINT_MATCH_LOG"))
        for (const std::string& line : log) std::cout << line << "\n";
}

// The lobby answer's exact bytes for known rows, from either player's side; only the maps are drawn.
TEST_P(MatchFlowTest, TheLobbyAnswerBytesAreFixed) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    int ann = c.registerName("Ann");
    int bo = c.registerName("J\xc3\xb6rg");
    ASSERT_GT(ann, 0);
    ASSERT_GT(bo, 0);
    ASSERT_EQ(c.match(ann, "Ann").body, " ");
    Answer joined = c.match(bo, "J\xc3\xb6rg");
    Json::Value e = Client::json(joined)["pvpArray"][0];
    int match = e["pvpId"].asInt();
    std::string map0 = e["map_0"].asString(), map1 = e["map_1"].asString();
    ASSERT_GT(match, 0);
    ASSERT_FALSE(map0.empty());
    ASSERT_FALSE(map1.empty());
    auto n = [](int v) { return std::to_string(v); };
    std::string maps = "\"map_0\":\"" + map0 + "\",\"map_1\":\"" + map1 + "\",";
    std::string forBo = "{\"pvpArray\":[{\"c_id\":" + n(ann) + ",\"c_name\":\"Ann\",\"loss\":0," + maps +
                        "\"pvpId\":" + n(match) +
                        ",\"round\":0,\"rs\":false,\"turn\":false,\"win\":0}],\"winCount\":0}";
    std::string forAnn = "{\"pvpArray\":[{\"c_id\":" + n(bo) + ",\"c_name\":\"J\\u00f6rg\",\"loss\":0," +
                         maps + "\"pvpId\":" + n(match) +
                         ",\"round\":0,\"rs\":true,\"turn\":true,\"win\":0}],\"winCount\":0}";
    EXPECT_EQ(joined.body, forBo);
    EXPECT_EQ(c.query(bo).body, forBo);
    EXPECT_EQ(c.query(ann).body, forAnn);
    EXPECT_EQ(c.query(c.registerName("Cy")).body, "{\"pvpArray\":[],\"winCount\":0}");
}

TEST_P(MatchFlowTest, ARunSentAgainIsConfirmedWithoutCountingTwice) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    Pair p = pairUp(c);
    std::string map0 = Client::entry(c.query(p.ann), p.match)["map_0"].asString();
    std::vector<unsigned char> run = replayOf(map0, 40.0);
    EXPECT_EQ(c.upload(p.match, 0, p.ann, 40.0, run).status, 200);
    Answer again = c.upload(p.match, 0, p.ann, 40.0, run);  // the first answer was lost on the way
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(Client::json(again)["status"].asInt(), 1);
    // The second copy's space was given back: only the stored run's bytes are held (SQLite).
    if (server.runBytesHeld() >= 0) {
        EXPECT_LE(server.runBytesHeld(), static_cast<int64_t>(run.size()));
    }
    EXPECT_EQ(c.download(p.match, 0, p.ann).body, std::string(run.begin(), run.end()));
    expectEntry(Client::entry(c.query(p.bo), p.match), 0, true, false, 0, 0, "Bo still races 0");
}

TEST_P(MatchFlowTest, HostileRequestsAreRefusedCleanlyAndChangeNothing) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    Pair p = pairUp(c);
    std::string map0 = Client::entry(c.query(p.ann), p.match)["map_0"].asString();
    std::string otherMap;
    for (const std::string& k : server.maps().keys())
        if (k != map0) otherMap = k;
    std::vector<unsigned char> good = replayOf(map0, 40.0);
    std::vector<unsigned char> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'p'};
    std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    int stranger = c.registerName("Cy");

    struct Case {
        const char* what;
        std::function<Answer()> send;
        int status;
    } cases[] = {
        {"bad hex", [&] { return c.post("/kestrun/pvp", "query=true&data=zzzz"); }, 400},
        {"odd-length hex",
         [&] { return c.post("/kestrun/pvp", "query=true&data=" + c.hex("{\"id\":1}").substr(1)); }, 400},
        {"huge body", [&] { return c.post("/kestrun/pvp", "query=true&data=" + std::string(2 << 20, 'a')); },
         413},
        {"long data", [&] { return c.post("/kestrun/pvp", "query=true&data=" + std::string(4096, 'a')); },
         400},
        {"JSON of the wrong types",
         [&] { return c.post("/kestrun/pvp", "query=true&data=" + c.hex("{\"id\":\"1\"}")); }, 400},
        {"no request kind", [&] { return c.post("/kestrun/pvp", "data=" + c.hex("{\"id\":1}")); }, 400},
        {"unregistered id", [&] { return c.query(987654); }, 403},
        {"a match for a foreign id", [&] { return c.match(p.ann, "Bo"); }, 403},
        {"upload by a non-participant", [&] { return c.upload(p.match, 0, stranger, 40.0, good); }, 403},
        {"upload of an unknown match", [&] { return c.upload(p.match + 50, 0, p.ann, 40.0, good); }, 404},
        {"upload for the wrong round", [&] { return c.upload(p.match, 1, p.ann, 40.0, good); }, 409},
        {"upload for the wrong turn", [&] { return c.upload(p.match, 0, p.bo, 40.0, good); }, 409},
        {"a replay that does not parse", [&] { return c.upload(p.match, 0, p.ann, 40.0, garbage); }, 422},
        {"a truncated replay", [&] { return c.upload(p.match, 0, p.ann, 40.0, truncated); }, 422},
        {"a replay of another map",
         [&] { return c.upload(p.match, 0, p.ann, 40.0, replayOf(otherMap, 40.0)); }, 422},
        {"a time the replay does not hold", [&] { return c.upload(p.match, 0, p.ann, 39.0, good); }, 422},
        {"an empty replay", [&] { return c.upload(p.match, 0, p.ann, 40.0, {}); }, 413},
        {"a file name with ../", [&] { return c.upload(p.match, 0, p.ann, 40.0, good, "../0_0_1.rep"); },
         400},
        {"upload data that is not hex", [&] { return c.uploadRaw("xyz", "1_0_1.rep", good); }, 400},
        {"upload without a data part",
         [&] {
             httplib::Client raw("127.0.0.1", server.port());
             httplib::MultipartFormDataItems items = {{"file", "x", "1_0_1.rep", "application/octet-stream"}};
             auto r = raw.Post("/kestrun/pvp?upload=true", items);
             Answer a;
             a.status = r ? r->status : 0;
             return a;
         },
         400},
        {"download of a run not yet recorded", [&] { return c.download(p.match, 0, p.ann); }, 404},
        {"download of a non-participant's run", [&] { return c.download(p.match, 0, stranger); }, 404},
        {"download with bad hex", [&] { return c.downloadRaw("0"); }, 400},
        {"name of one character",
         [&] {
             Answer a;
             a.status = 200;
             a.body = std::to_string(c.registerName("X"));
             return a;
         },
         200},
    };
    for (const Case& k : cases) EXPECT_EQ(k.send().status, k.status) << k.what;
    EXPECT_EQ(c.registerName("X"), -2);
    EXPECT_EQ(c.registerName("ann"), 0);  // taken, whatever the case
    // Names as people see them, counted as the game counts them (UTF-16 units): blanks at the ends and
    // inner runs of blanks make no new player. 0 taken, -2 refused, 1 a new id.
    struct {
        std::string name;
        int answer;
    } names[] = {
        {"  Ann  ", 0},
        {"ANN", 0},
        {" X  ", -2},
        {"\xf0\x9f\x98\x80", 1},  // one emoji: two units
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80!",
         -2},
        {"\xe6\x9d\x8e  \xe5\xb0\x8f\xe9\xbe\x99", 1},
        {"\xe6\x9d\x8e \xe5\xb0\x8f\xe9\xbe\x99 ", 0},
        // Names that cannot pass for another: the case of every script folds, compatibility forms are
        // the letters they show, and what is not shown as itself is refused.
        {"\xc3\x84nn", 1},                            // Änn
        {"\xc3\xa4NN", 0},                            // äNN
        {"\xef\xbc\xa1\xef\xbd\x8e\xef\xbd\x8e", 0},  // full-width Ann
        {"\xc2\xa0\xc2\xa0", -2},                     // no-break spaces only
        {"\xe2\x80\x8b\xe2\x80\x8b", -2},             // zero-width spaces
        {"\xe2\x80\xae"
         "ecilA",
         -2},                      // right-to-left override
        {"A\xe2\x80\x8dnn", -2}};  // zero-width joiner
    for (const auto& n : names) {
        const int id = c.registerName(n.name);
        EXPECT_EQ(id > 0 ? 1 : id, n.answer) << n.name;
    }

    // Nothing moved: Ann still records round 0, no refused run left a file, and her run is then accepted.
    expectEntry(Client::entry(c.query(p.ann), p.match), 0, true, true, 0, 0, "Ann");
    if (server.runBytesHeld() >= 0) {
        EXPECT_EQ(server.runBytesHeld(), 0);
    }
    EXPECT_EQ(c.upload(p.match, 0, p.ann, 40.0, good).status, 200);
    if (server.runBytesHeld() >= 0) {
        EXPECT_GT(server.runBytesHeld(), 0);
        EXPECT_LE(server.runBytesHeld(), static_cast<int64_t>(good.size()));
    }
    for (const std::string& line : server.log())
        if (line.find("status=4") != std::string::npos) {
            EXPECT_NE(line.find("refused"), std::string::npos) << line;
        }
}

TEST_P(MatchFlowTest, ALonePlayerGetsTheHouseWhichTakesItsTurnAtOnce) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(true, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    int ann = c.registerName("Ann");
    EXPECT_EQ(c.match(ann, "Ann").body, " ");
    server.advance(5);
    EXPECT_EQ(Client::json(c.query(ann))["pvpArray"].size(), 0u);
    server.advance(5);
    Json::Value list = Client::json(c.query(ann))["pvpArray"];
    ASSERT_EQ(list.size(), 1u);
    Json::Value e = list[0];
    EXPECT_EQ(e["c_name"].asString(), kserver::MatchService::kHouseName);
    expectEntry(e, 0, true, true, 0, 0, "Ann against the house");
    int match = e["pvpId"].asInt(), house = e["c_id"].asInt();
    std::string map0 = e["map_0"].asString(), map1 = e["map_1"].asString();

    // Ann records round 0 slowly: the house races it at once (and wins), then records round 1.
    EXPECT_EQ(c.upload(match, 0, ann, 900.0, replayOf(map0, 900.0)).status, 200);
    e = Client::entry(c.query(ann), match);
    expectEntry(e, 1, true, false, 0, 1, "Ann to race the house's round 1");
    for (int round : {0, 1}) {
        Answer run = c.download(match, round, house);
        ASSERT_EQ(run.status, 200) << round;
        CARGAME::CCarGameRepObj rep;
        ASSERT_TRUE(
            rep.readVersion2_old(reinterpret_cast<const unsigned char*>(run.body.data()), run.body.size()));
        EXPECT_EQ(rep.m_strMapKey, round == 0 ? map0 : map1);
        EXPECT_GT(rep.m_fFinishTime, 0);  // the built-in driver finishes every PvP map
    }
    // A player who asks for a match and has waited long enough gets the house straight from the match answer.
    int bo = c.registerName("Bo");
    EXPECT_EQ(c.match(bo, "Bo").body, " ");
    server.advance(10);
    EXPECT_EQ(Client::json(c.match(bo, "Bo"))["pvpArray"].size(), 1u);
    // The name a match request carries is compared once normalised: full-width "Bo" is Bo, "BO" is not.
    EXPECT_EQ(c.match(bo, "\xef\xbc\xa2\xef\xbd\x8f").status, 200);
    EXPECT_EQ(c.match(bo, "BO").status, 403);
}

TEST_P(MatchFlowTest, AFailedTransactionIsRetriedOrRefusedWholeNeverHalfApplied) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    Pair p = pairUp(c);
    std::string map0 = Client::entry(c.query(p.ann), p.match)["map_0"].asString();
    std::vector<unsigned char> run = replayOf(map0, 40.0);
    // The recorder's upload fails at its fifth statement, after its replay row is written.
    struct Case {
        const char* what;
        int runs;
        bool transient;
        int status;
        const char* attempts;
    } cases[] = {
        {"a permanent failure", 1, false, 500, "attempts=1"},
        {"transient failures on every attempt", kserver::Store::kMaxAttempts, true, 500, "attempts=5"},
        {"one transient failure", 1, true, 200, "attempts=2"},
    };
    for (const Case& k : cases) {
        size_t before = server.log().size();
        server.faults().failNext(k.runs, 5, k.transient);
        EXPECT_EQ(c.upload(p.match, 0, p.ann, 40.0, run).status, k.status) << k.what;
        server.faults().failNext(0, 0, true);
        // Log lines are written just after their answers: wait for the upload's.
        std::string line;
        for (int i = 0; i < 400 && line.empty(); ++i) {
            std::vector<std::string> log = server.log();
            for (size_t j = before; j < log.size(); ++j)
                if (log[j].find("route=upload") != std::string::npos) line = log[j];
            if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_NE(line.find(k.attempts), std::string::npos) << k.what << ": " << line;
        if (k.status == 500) {
            // Nothing of it stayed: Ann still records round 0, no run of hers is there to download.
            expectEntry(Client::entry(c.query(p.ann), p.match), 0, true, true, 0, 0, k.what);
            EXPECT_EQ(c.download(p.match, 0, p.ann).status, 404) << k.what;
            if (server.runBytesHeld() >= 0) {
                EXPECT_EQ(server.runBytesHeld(), 0) << k.what;
            }
        }
    }
    expectEntry(Client::entry(c.query(p.bo), p.match), 0, true, false, 0, 0, "Bo races 0 once it is stored");
    EXPECT_EQ(c.download(p.match, 0, p.ann).body, std::string(run.begin(), run.end()));

    // A racer's upload that fails late, after its run and its time are written, leaves the round undecided.
    server.faults().failNext(1, 9, false);
    EXPECT_EQ(c.upload(p.match, 0, p.bo, 38.5, replayOf(map0, 38.5)).status, 500);
    expectEntry(Client::entry(c.query(p.bo), p.match), 0, true, false, 0, 0, "Bo after the failure");
    EXPECT_EQ(Client::json(c.query(p.bo))["winCount"].asInt(), 0);
    EXPECT_EQ(c.upload(p.match, 0, p.bo, 38.5, replayOf(map0, 38.5)).status, 200);
    expectEntry(Client::entry(c.query(p.bo), p.match), 1, true, true, 1, 0, "Bo after winning round 0");
    EXPECT_EQ(Client::json(c.query(p.bo))["winCount"].asInt(), 1);
}

// SQLite keeps each run's bytes in a file beside the database: the row names it, the quota counts it,
// and a file lost from under its row is answered as a server fault that names it, never as an empty run.
TEST(MatchFlowFilesTest, ARunFileIsStoredCountedAndItsLossSaid) {
    servertest::HarnessSettings settings;
    ServerHarness server(false, 10, StoreKind::SQLite, kserver::TransportLimits(), settings);
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    Pair p = pairUp(c);
    std::string map0 = Client::entry(c.query(p.ann), p.match)["map_0"].asString();
    std::vector<unsigned char> run = replayOf(map0, 40.0);
    ASSERT_EQ(c.upload(p.match, 0, p.ann, 40.0, run).status, 200);
    std::string file;
    int64_t stored = 0;
    server.store().transact([&](kserver::SqlSession& s) {
        std::vector<kserver::SqlRow> r = s.query("SELECT file, length(bytes) FROM replays");
        EXPECT_EQ(r.size(), 1u);
        if (!r.empty()) {
            file = r[0][0].s;
            EXPECT_EQ(r[0][1].asInt(), 0);  // the bytes are the file's alone
        }
        stored = kserver::MatchStore(s).storedBytes(p.ann);
        return false;
    });
    EXPECT_EQ(stored, static_cast<int64_t>(run.size()));
    kserver::RunFiles::Place place;
    ASSERT_TRUE(kserver::RunFiles::parse(file, &place)) << file;
    EXPECT_EQ(place.length, run.size());
    const std::string path = server.store().runFiles()->dir() + place.segment;
    EXPECT_EQ(testsupport::readFile(path).substr(place.offset, place.length),
              std::string(run.begin(), run.end()));
    EXPECT_EQ(c.download(p.match, 0, p.ann).body, std::string(run.begin(), run.end()));

    // The segment cut short under the run (a lost disk write).
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(place.offset + place.length - 1)), 0);
    Answer lost = c.download(p.match, 0, p.ann);
    EXPECT_EQ(lost.status, 500);
    bool said = false;
    for (int i = 0; i < 400 && !said; ++i) {
        for (const std::string& line : server.log())
            if (line.find("route=download") != std::string::npos && line.find(file) != std::string::npos)
                said = true;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(said) << "the request log names the lost file";
}

TEST_P(MatchFlowTest, HealthNamesTheStoreAndItsSchema) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    httplib::Client http("127.0.0.1", server.port());
    auto res = http.Get("/kestrun/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(res->body, v)) << res->body;
    EXPECT_EQ(v["status"].asString(), "ok");
    EXPECT_EQ(v["store"].asString(), GetParam() == StoreKind::SQLite ? "sqlite" : "postgresql");
    EXPECT_EQ(v["schema"].asInt(), kserver::kSchemaVersion);
    // A store that stops answering turns the health answer to 503.
    server.faults().failNext(100, 1, false);
    res = http.Get("/kestrun/health");
    server.faults().failNext(0, 0, true);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    ASSERT_TRUE(Json::Reader().parse(res->body, v)) << res->body;
    EXPECT_EQ(v["status"].asString(), "unavailable");
}

// Each log line names the player it was about: a registration's is the id it made, and a refusal says why.
TEST_P(MatchFlowTest, TheRequestLogNamesTheRegisteredPlayerAndEveryRefusal) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    int dee = c.registerName("Dee");
    ASSERT_GT(dee, 0);
    EXPECT_EQ(c.registerName("Dee"), 0);  // taken
    EXPECT_EQ(c.registerName("D"), -2);   // too short
    EXPECT_EQ(c.post("/kestrun/nowhere", "data=00").status, 404);
    EXPECT_EQ(c.post("/kestrun/pvp", "query=true&data=zz").status, 400);
    std::vector<std::string> lines;
    for (const std::string& line : server.log())
        if (line.find(" route=") != std::string::npos) lines.push_back(line.substr(line.find(" route=") + 1));
    const char* const expected[] = {
        "route=name id=%d status=200 result=\"registered %d\"",
        "route=name id=0 status=200 result=\"name taken\"",
        "route=name id=0 status=200 result=\"name refused\"",
        "route=POST:/kestrun/nowhere id=0 status=404 result=\"refused: no such route\"",
        "route=query id=0 status=400 result=\"refused: data is not a well-formed body: not a hex digit at "
        "offset 0\"",
    };
    ASSERT_GE(lines.size(), std::size(expected));
    lines.erase(lines.begin(), lines.end() - static_cast<long>(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        char want[256];
        snprintf(want, sizeof want, expected[i], dee, dee);
        EXPECT_EQ(lines[i].compare(0, strlen(want), want), 0) << lines[i] << "\n wanted: " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, MatchFlowTest, ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         servertest::storeName);

}  // namespace
