// A whole head-to-head match through the real screens: two game processes with their own data
// directories and one kestrun-server on a free loopback port, each turn a run of the game driven by a
// touch script (the races by the built-in driver). And a lone player's match against the house.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/app/GameConstants.h"
#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "protocol/BodyCodec.h"
#include "support/ChildProcess.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

// The screens' buttons by name; the middle of the screen (design units, y up at 1136x640) starts a watch.
const char* const kTapNameBox = "tap, nameBox\n";
const char* const kTapNameOk = "tap, nameOk\n";
const char* const kTapNewMatch = "tap, lobbyNewMatch\n";
const char* const kTapFirstRowPlay = "wait, pvpPlay0\ntap, pvpPlay0\n";
const char* const kTapScreenMiddle = "down, 568, 320\n+1, up, 568, 320\n";
// In the lobby with every request answered: its requests go out once the scene's fade-in (0.3 s, 18 frames)
// is over.
const char* const kInLobby = "wait, lobbyNewMatch\n+40, idle\n";

// A touch script from steps; "+N" frames count from the step before, every step 10 frames after the last.
std::string script(const std::vector<std::string>& steps) {
    std::string out;
    long frame = 0;
    for (const std::string& step : steps) {
        frame += 10;
        size_t start = 0;
        while (start < step.size()) {
            size_t end = step.find('\n', start);
            std::string line = step.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? step.size() : end + 1;
            if (line.empty()) continue;
            if (line[0] == '+') {
                size_t comma = line.find(',');
                frame += atol(line.c_str() + 1);
                line = line.substr(comma + 1);
            }
            out += std::to_string(frame) + ", " + line + "\n";
        }
    }
    return out;
}

// The last list of matches a run of the game logged (a query's or a match request's answer): its lobby's
// view of the player's matches.
Json::Value lastQuery(const std::string& output) {
    size_t at = output.rfind("{\"pvpArray\"");
    if (at == std::string::npos) return Json::Value();
    return testsupport::parseJson(output.substr(at, output.find('\n', at) - at));
}

int registeredId(const std::string& output) {
    size_t at = output.find("post name is ");
    return at == std::string::npos ? -1 : atoi(output.c_str() + at + 13);
}

std::vector<std::string> results(const std::string& output) {
    std::vector<std::string> out;
    for (size_t at = output.find("PvP result of match"); at != std::string::npos;
         at = output.find("PvP result of match", at + 1))
        out.push_back(output.substr(at, output.find('\n', at) - at));
    return out;
}

// A replay's finish time (−1 when it did not finish), read with kestrun-rep.
double finishTime(const std::string& file) {
    auto r = runProcess({testsupport::binPath("kestrun-rep"), file});
    Json::Value v = testsupport::parseJson(r.output);
    return v.isObject() ? v["finish_time"].asDouble() : -100;
}

// The racer of a round wins when it finished and beat the recorder's time (or the recorder did not
// finish); it loses when it did not beat a finished run; two unfinished runs tie.
int racerOutcome(double racer, double recorder) {
    if (racer > 0 && (recorder <= 0 || racer < recorder)) return 1;
    if (racer > 0 || recorder > 0) return -1;
    return 0;
}

class PvpMatchTest : public ::testing::Test {
protected:
    void startServer(int houseAfter, bool tls = false) {
        std::vector<std::string> args = {"--listen",    "127.0.0.1:0", "--data",
                                         m_serverDir.path(), "--resources", testsupport::resourcesDir(),
                                         "--house-after", std::to_string(houseAfter)};
        if (tls) {
            ASSERT_TRUE(testsupport::makeTestCertificates(m_certs));
            args.insert(args.end(), {"--tls-cert", m_certs.file("server.pem"), "--tls-key",
                                     m_certs.file("server.key")});
            m_ca = m_certs.file("ca.pem");
        }
        m_server = std::make_unique<testsupport::ChildProcess>(testsupport::binPath("kestrun-server"), args);
        ASSERT_TRUE(m_server->waitFor("listening on")) << m_server->output();
        m_origin = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_server->port());
        m_url = m_origin + "/kestrun/";
    }
    void playThreeRounds();
    // One run of the game from the lobby with a car, driven by steps; it quits at the end of them, back in
    // the lobby with its requests answered unless endInLobby is false.
    testsupport::ProcessResult turn(const std::string& player, const std::string& car,
                                    std::vector<std::string> steps, bool endInLobby = true) {
        steps.insert(steps.begin(), kInLobby);
        steps.push_back(std::string(endInLobby ? kInLobby : "") + "+10, quit\n");
        std::string file = m_games.file(player + ".script");
        testsupport::writeFile(file, script(steps));
        std::vector<std::string> args = {testsupport::binPath("kestrun"), "--lobby", car, "--no-gl", "--fixed-dt",
                                         "--autopilot", "--server", m_url, "--data-dir", m_games.file(player),
                                         "--touch-script", file, "--frames", "2000000"};
        if (!m_ca.empty()) args.insert(args.end(), {"--ca-file", m_ca});
        auto r = runProcess(args, {}, 300);
        EXPECT_EQ(r.exitCode, 0) << player << ":\n"
                                 << r.output.substr(r.output.size() > 6000 ? r.output.size() - 6000 : 0);
        return r;
    }
    // The server's own answer to a player's query, with the player key the game keeps in its save.
    Json::Value serverQuery(const std::string& player, int id) {
        DBHandler save;
        EXPECT_TRUE(save.initWithFile(m_games.file(player) + "/data.db", PlatFormUtil::getOpenUDID()))
            << player;
        std::string secret = save.getPlayerKey(id);
        save.close();
        EXPECT_EQ(secret.size(), 64u) << player << "'s game asked for a key and stored it";
        httplib::Headers headers = {{"Kestrun-Key", std::to_string(id) + ":" + secret}};
        httplib::Client http(m_origin);
        if (!m_ca.empty()) http.set_ca_cert_path(m_ca.c_str());
        std::string key = kPvpBodyKey();
        std::string json = "{\"id\":" + std::to_string(id) + "}";
        auto r =
            http.Post("/kestrun/pvp", headers, "query=true&data=" + kprotocol::BodyCodec(key).encode(json),
                      "application/x-www-form-urlencoded");
        return r && r->status == 200 ? testsupport::parseJson(kprotocol::BodyCodec(key).decoded(r->body)) : Json::Value();
    }
    std::string replay(const std::string& player, int pvpId, int round, int user) {
        char name[64];
        snprintf(name, sizeof name, "/%d_%d_%d.rep", pvpId, round, user);
        return m_games.file(player) + name;
    }

    testsupport::TempDir m_serverDir, m_games, m_certs;
    std::unique_ptr<testsupport::ChildProcess> m_server;
    std::string m_origin, m_url, m_ca;
};

void PvpMatchTest::playThreeRounds() {
    const std::string registerAndAsk[] = {"wait, nameBox", kTapNameBox,  "text, ", kTapNameOk,
                                          "idle",          kTapNewMatch, "idle"};
    auto firstSteps = [&](const std::string& name) {
        std::vector<std::string> steps(std::begin(registerAndAsk), std::end(registerAndAsk));
        steps[2] += name + "\n";
        return steps;
    };
    // Ann asks first and waits; Bob's request pairs them, so Ann records round 0.
    auto ann0 = turn("ann", "jeep", firstSteps("Ann"));
    auto bob0 = turn("bob", "buggy", firstSteps("Bob"));
    int ann = registeredId(ann0.output), bob = registeredId(bob0.output);
    ASSERT_GT(ann, 0) << ann0.output;
    ASSERT_GT(bob, 0) << bob0.output;
    Json::Value bobsView = lastQuery(bob0.output);
    ASSERT_EQ(bobsView["pvpArray"].size(), 1u) << bob0.output;
    int pvpId = bobsView["pvpArray"][0]["pvpId"].asInt();
    EXPECT_FALSE(bobsView["pvpArray"][0]["turn"].asBool());

    const std::string resultThenOn = "wait, pvpResultPlay, 120\nidle\n+10, tap, pvpResultPlay\n";
    // Ann records round 0.
    auto ann1 = turn("ann", "jeep", {"idle", kTapFirstRowPlay, resultThenOn, "idle"});
    EXPECT_EQ(results(ann1.output).size(), 1u) << ann1.output;
    // Bob races Ann's run of round 0 and records round 1.
    auto bob1 = turn("bob", "buggy", {"idle", kTapFirstRowPlay, resultThenOn, resultThenOn, "idle"});
    EXPECT_EQ(results(bob1.output).size(), 2u) << bob1.output;
    // Ann watches round 0, races Bob's run of round 1 and records round 2.
    auto ann2 = turn("ann", "jeep",
                     {"idle", kTapFirstRowPlay, "wait, raceHint, 60", kTapScreenMiddle, resultThenOn,
                      resultThenOn, resultThenOn, "idle"});
    std::vector<std::string> annResults = results(ann2.output);
    ASSERT_EQ(annResults.size(), 3u) << ann2.output;

    // Who won each round, from the runs themselves.
    double a0 = finishTime(replay("ann", pvpId, 0, ann)), b0 = finishTime(replay("bob", pvpId, 0, bob));
    double b1 = finishTime(replay("bob", pvpId, 1, bob)), a1 = finishTime(replay("ann", pvpId, 1, ann));
    ASSERT_GT(a0, -100);
    ASSERT_GT(b0, -100);
    ASSERT_GT(b1, -100);
    ASSERT_GT(a1, -100);
    // Ann's copies of Bob's runs are the ones Bob sent.
    EXPECT_EQ(testsupport::readFile(replay("ann", pvpId, 0, bob)),
              testsupport::readFile(replay("bob", pvpId, 0, bob)));
    EXPECT_EQ(testsupport::readFile(replay("ann", pvpId, 1, bob)),
              testsupport::readFile(replay("bob", pvpId, 1, bob)));
    int round0 = racerOutcome(b0, a0);  // Bob raced
    int round1 = racerOutcome(a1, b1);  // Ann raced
    int annWins = (round0 < 0) + (round1 > 0), annLosses = (round0 > 0) + (round1 < 0);

    // The server, and each game's last lobby, agree.
    Json::Value annServer = serverQuery("ann", ann), bobServer = serverQuery("bob", bob);
    ASSERT_EQ(annServer["pvpArray"].size(), 1u) << annServer;
    ASSERT_EQ(bobServer["pvpArray"].size(), 1u) << bobServer;
    const Json::Value& a = annServer["pvpArray"][0];
    const Json::Value& b = bobServer["pvpArray"][0];
    EXPECT_EQ(a["win"].asInt(), annWins) << a;
    EXPECT_EQ(a["loss"].asInt(), annLosses) << a;
    EXPECT_EQ(b["win"].asInt(), annLosses) << b;
    EXPECT_EQ(b["loss"].asInt(), annWins) << b;
    EXPECT_EQ(annServer["winCount"].asInt(), annWins);
    EXPECT_EQ(bobServer["winCount"].asInt(), annLosses);
    // Ann recorded round 2: it is Bob's turn to race it.
    EXPECT_EQ(b["round"].asInt(), 2);
    EXPECT_TRUE(b["turn"].asBool());
    EXPECT_FALSE(b["rs"].asBool());
    EXPECT_FALSE(a["turn"].asBool());
    Json::Value annsView = lastQuery(ann2.output);
    ASSERT_EQ(annsView["pvpArray"].size(), 1u) << ann2.output;
    EXPECT_EQ(annsView["pvpArray"][0]["win"], a["win"]);
    EXPECT_EQ(annsView["pvpArray"][0]["loss"], a["loss"]) << ann2.output;
    // The race of round 1 showed the count the server has.
    char counts[32];
    snprintf(counts, sizeof counts, "wins %d:%d", annWins, annLosses);
    EXPECT_NE(annResults[1].find(counts), std::string::npos) << annResults[1];
    EXPECT_NE(annResults[2].find("RACE SENT!"), std::string::npos) << annResults[2];
    printf("match log:\n%s%s%s%s%s", (results(ann1.output)[0] + "\n").c_str(),
           (results(bob1.output)[0] + "\n" + results(bob1.output)[1] + "\n").c_str(),
           (annResults[0] + "\n").c_str(), (annResults[1] + "\n").c_str(), (annResults[2] + "\n").c_str());
}

}  // namespace

TEST_F(PvpMatchTest, TwoGamesPlayThreeRoundsThroughTheScreens) {
    startServer(3600);
    playThreeRounds();
}

// The same match over HTTPS: the server's certificate is signed by a CA the test makes, which the games
// trust through --ca-file; a game without it refuses the server.
TEST_F(PvpMatchTest, TwoGamesPlayAMatchOverHttpsWithAPrivateCa) {
    startServer(3600, true);
    ASSERT_EQ(m_url.rfind("https://127.0.0.1:", 0), 0u) << m_url;
    std::string ca = m_ca;
    m_ca.clear();
    auto untrusting = turn("eve", "jeep", {"wait, nameBox", kTapNameBox, "text, Eve\n", kTapNameOk, "idle"});
    EXPECT_EQ(registeredId(untrusting.output), -1) << untrusting.output;
    m_ca = ca;
    playThreeRounds();
}

TEST_F(PvpMatchTest, ALonePlayerRacesTheHouse) {
    startServer(1);
    turn("cat", "jeep",
         {"wait, nameBox", kTapNameBox, "text, Cat\n", kTapNameOk, "idle", kTapNewMatch, "idle"});
    // No one else asked within a second: the lobby's next query finds the player paired with the house.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto paired = turn("cat", "jeep", {"idle"});
    Json::Value view = lastQuery(paired.output);
    ASSERT_EQ(view["pvpArray"].size(), 1u) << paired.output;
    EXPECT_EQ(view["pvpArray"][0]["c_name"].asString(), "Kestrun House");
    EXPECT_TRUE(view["pvpArray"][0]["rs"].asBool());

    const std::string resultThenOn = "wait, pvpResultPlay, 120\nidle\n+10, tap, pvpResultPlay\n";
    // The player records round 0; the house races it and records round 1 at once, so the player's next
    // turn watches round 0 and ends on its result.
    auto recorded = turn("cat", "jeep", {"idle", kTapFirstRowPlay, resultThenOn, "idle"});
    ASSERT_EQ(results(recorded.output).size(), 1u) << recorded.output;
    EXPECT_NE(results(recorded.output)[0].find("RACE SENT!"), std::string::npos);
    Json::Value next = lastQuery(recorded.output);
    ASSERT_EQ(next["pvpArray"].size(), 1u) << recorded.output;
    EXPECT_EQ(next["pvpArray"][0]["round"].asInt(), 1) << next;
    EXPECT_TRUE(next["pvpArray"][0]["turn"].asBool()) << next;
    EXPECT_FALSE(next["pvpArray"][0]["rs"].asBool()) << next;

    auto watched =
        turn("cat", "jeep",
             {"idle", kTapFirstRowPlay, "wait, raceHint, 60", kTapScreenMiddle, "wait, pvpResultPlay, 120"},
             false);
    std::vector<std::string> r = results(watched.output);
    ASSERT_EQ(r.size(), 1u) << watched.output;
    EXPECT_NE(r[0].find("round 0"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("Kestrun House"), std::string::npos) << r[0];
}
