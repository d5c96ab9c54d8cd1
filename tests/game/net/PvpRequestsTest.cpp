// The five PvP requests against a scripted loopback server: exact bodies, answers, the queue rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/network/HttpClient.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/database/DBHandler.h"
#include "game/net/DownloadReplay.h"
#include "game/net/NetPostName.h"
#include "game/net/PvpAnswer.h"
#include "game/net/PvpBodies.h"
#include "game/net/PvpMatch.h"
#include "game/net/PvpQuery.h"
#include "game/net/UploadReplay.h"
#include "game/util/GameUtil.h"
#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/RequestBodies.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace kengine;
using testsupport::LoopbackHttpServer;
using testsupport::TempDir;

namespace {

const char* kKey = "lamp907312";

// A small but valid replay of map.
std::string replayBytes(const std::string& map = "pvp_meadow") {
    CARGAME::CCarGameRepObj rep;
    rep.m_strMapKey = map;
    rep.m_vecCarComponents.push_back({"jeep", {"carBody", "wheel1", "wheel2"}});
    rep.m_vecChangeCarTime.push_back({"jeep", 0});
    for (int i = 0; i < 5; ++i) {
        CARGAME::REP_POS_SEQUENCE s;
        s.fTime = 0.2f * i;
        for (const char* part : {"carBody", "wheel1", "wheel2"})
            s.mapPosAngle[part].pos = kengine::Vec2(10.0f * i, 5);
        rep.addSample(s);
    }
    rep.m_fFinishTime = 41.2f;
    std::vector<unsigned char> out;
    EXPECT_TRUE(rep.encode(&out)) << rep.lastError();
    return std::string(out.begin(), out.end());
}

std::string hexOf(const std::string& json) { return kprotocol::BodyCodec(kKey).encode(json); }
std::string plainOf(const std::string& hex) { return kprotocol::BodyCodec(kKey).decoded(hex); }

TEST(PvpBodiesTest, TemplatesAreExactAndNamesAreEscaped) {
    EXPECT_EQ(kprotocol::queryJson(42), "{\"id\":42}");
    EXPECT_EQ("query=true&data=" + hexOf(kprotocol::queryJson(42)), "query=true&data=486af367895cc9af6f");
    EXPECT_EQ(plainOf("486af367895cc9af6f"), "{\"id\":42}");
    struct Case {
        std::string name, contents;
    } cases[] = {
        {"Ann", "Ann"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"tab\there\n", "tab\\there\\n"},
        {std::string("bell\x07", 5), "bell\\u0007"},
        {"Zoë", "Zoë"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kprotocol::matchJson(7, c.name),
                  "{\"id\":7, \"fbid\":\"\", \"name\":\"" + c.contents + "\"}");
        EXPECT_EQ(kprotocol::nameJson(c.name), "{\"id\":0, \"fbid\":\"\", \"name\":\"" + c.contents + "\"}");
        Json::Value v;
        ASSERT_TRUE(PvpAnswer::parseJson(kprotocol::nameJson(c.name), &v)) << c.name;
        EXPECT_EQ(v["name"].asString(), c.name);
    }
    // A long name that needs escaping is never cut short.
    std::string longName(300, '"');
    Json::Value v;
    ASSERT_TRUE(PvpAnswer::parseJson(kprotocol::matchJson(1, longName), &v));
    EXPECT_EQ(v["name"].asString(), longName);
    EXPECT_EQ(kprotocol::uploadJson(57, 2, 1003, 41.2f),
              "{\"pvpId\":57, \"round\":2, \"userId\":1003, \"time\":41.20}");
    EXPECT_EQ(kprotocol::uploadJson(5, 0, 9, -1.0f),
              "{\"pvpId\":5, \"round\":0, \"userId\":9, \"time\":-1.00}");
    EXPECT_EQ(kprotocol::downloadJson(57, 2, 1003), "{\"pvpId\":57, \"round\":2, \"userId\":1003}");
    EXPECT_EQ(kprotocol::replayFileName(57, 2, 1003), "57_2_1003.rep");
}

TEST(PvpAnswerTest, EntriesAreTypeChecked) {
    const char* good = R"({"pvpId":3,"round":1,"turn":true,"rs":false,"c_id":9,"c_name":"Bo","win":1,"loss":0,
                           "map_1":"pvp_meadow","map_2":"pvp_dunes"})";
    Json::Value e;
    ASSERT_TRUE(PvpAnswer::parseJson(good, &e));
    EXPECT_TRUE(PvpAnswer::isValidEntry(e, nullptr));
    struct Bad {
        const char* key;
        Json::Value value;
    } bad[] = {{"pvpId", "3"},         {"round", -1},          {"turn", 1},
               {"rs", "false"},        {"c_id", 1.5},          {"c_name", 4},
               {"win", Json::Value()}, {"map_2", "../../etc"}, {"map_1", 7}};
    for (const Bad& b : bad) {
        Json::Value copy = e;
        copy[b.key] = b.value;
        EXPECT_FALSE(PvpAnswer::isValidEntry(copy, nullptr)) << b.key;
    }
    PvpAnswer::MatchList list;
    EXPECT_TRUE(PvpAnswer::parseMatchList(
        std::string("{\"winCount\":4,\"pvpArray\":[") + good + ",{\"pvpId\":\"x\"}]}", &list));
    EXPECT_EQ(list.winCount, 4);
    EXPECT_EQ(list.entries.size(), 1u);
    for (const char* t :
         {" ", "[]", "{\"winCount\":\"4\",\"pvpArray\":[]}", "{\"winCount\":1,\"pvpArray\":{}}"})
        EXPECT_FALSE(PvpAnswer::parseMatchList(t, &list)) << t;
}

// Records what the scripted server saw.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::vector<std::string> uploads;  // deciphered "data" parts, in arrival order
    std::vector<std::string> fileNames;
    std::vector<std::string> fileContents;
    std::string expect = "unset";
    void add(std::vector<std::string>* v, const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        v->push_back(s);
    }
};

struct Listener : PvpQueryListener,
                  PvpMatchListener,
                  PostNameResultListener,
                  UploadReplayListener,
                  DownloadReplayListener {
    std::vector<std::string> queries, matches, uploads, downloadsOk, downloadsFailed;
    std::vector<int> names;
    void pvpQueryResult(std::string t) override { queries.push_back(t); }
    void pvpMatchResult(std::string t) override { matches.push_back(t); }
    void onPostNameResult(int c) override { names.push_back(c); }
    void onUploadReplaySuccess(std::string t) override { uploads.push_back(t); }
    void onDownloadReplaySuccess(std::string t) override { downloadsOk.push_back(t); }
    void onDownloadReplayFailed(std::string t) override { downloadsFailed.push_back(t); }
    void listenToAll() {
        PvpQuery::m_instance.m_pListener = this;
        PvpMatch::m_instance.m_pListener = this;
        NetPostName::m_instance.m_pListener = this;
        UploadReplay::m_instance.m_pListener = this;
        DownloadReplay::m_instance.m_pListener = this;
    }
};

class PvpRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
        m_savedWritable = FileUtils::getInstance().getWritablePath();
        ASSERT_TRUE(FileUtils::getInstance().setWritablePath(m_dir.path()));
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "net-test"));
        UserInfo_DB* u = DBHandler::m_instance.getUserInfo();
        u->nUserId = 42;
        u->strName = "Ann";
        DBHandler::m_instance.updateUser(u);
    }
    void TearDown() override {
        network::HttpClient::getInstance()->shutdown();
        m_server.stop();
        DBHandler::m_instance.close();
        if (!m_savedWritable.empty()) FileUtils::getInstance().setWritablePath(m_savedWritable);
        setServerBaseUrlOverride("");
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
    }

    // Routes answering like a server whose bodies the test scripts; start() points the game at it.
    void start() {
        ASSERT_TRUE(m_server.start());
        setServerBaseUrlOverride(m_server.url("/kestrun/"));
    }

    void pump() {
        for (int i = 0; i < 1000; ++i) {
            Director::getInstance()->mainLoop(1.0f / 60);
            if (!anyBusy() && network::HttpClient::getInstance()->getPendingCount() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    static bool anyBusy() {
        return PvpQuery::m_instance.isBusy() || PvpMatch::m_instance.isBusy() ||
               NetPostName::m_instance.isBusy() || UploadReplay::m_instance.isBusy() ||
               DownloadReplay::m_instance.isBusy();
    }

    void queue(int pvpId, int round, float time) {
        UnsentPVPRep rep;
        rep.strKey = GameUtil::getUnsentPVPRepKey(pvpId, round);
        rep.nPvpId = pvpId;
        rep.nRound = round;
        rep.fRepTime = time;
        ASSERT_TRUE(DBHandler::m_instance.saveUnsentPVPRep(rep));
    }
    std::vector<std::string> queuedKeys() {
        std::vector<std::string> keys;
        for (const UnsentPVPRep& r : DBHandler::m_instance.queryAllUnsentPvpRep()) keys.push_back(r.strKey);
        return keys;
    }
    void writeReplay(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(testsupport::writeFile(m_dir.file(name), bytes));
    }

    TempDir m_dir;
    std::string m_savedWritable;
    LoopbackHttpServer m_server;
    Seen m_seen;
};

TEST_F(PvpRequestsTest, QueryAndMatchSendTheirBodiesAndPassTheDecipheredAnswers) {
    m_server.server().Post("/kestrun/pvp", [&](const httplib::Request& req, httplib::Response& res) {
        m_seen.add(&m_seen.bodies, req.body);
        if (req.body.rfind("query=true&data=", 0) == 0)
            res.set_content(hexOf("{\"winCount\":2,\"pvpArray\":[]}"), "text/plain");
        else
            res.set_content(hexOf(" "), "text/plain");
    });
    start();
    testsupport::LogCapture logs;
    Listener l;
    l.listenToAll();
    PvpQuery::m_instance.pvpQueryRequest();
    EXPECT_TRUE(PvpQuery::m_instance.isBusy());
    pump();
    PvpMatch::m_instance.pvpMatchRequest();
    pump();

    ASSERT_EQ(m_seen.bodies.size(), 2u);
    EXPECT_EQ(m_seen.bodies[0], "query=true&data=486af367895cc9af6f");
    EXPECT_EQ(m_seen.bodies[1], "match=true&data=" + hexOf("{\"id\":42, \"fbid\":\"\", \"name\":\"Ann\"}"));
    EXPECT_EQ(l.queries, std::vector<std::string>{"{\"winCount\":2,\"pvpArray\":[]}"});
    EXPECT_EQ(l.matches, std::vector<std::string>{" "});  // the one-space "no match yet"
    EXPECT_FALSE(PvpQuery::m_instance.isBusy());
    EXPECT_FALSE(PvpMatch::m_instance.isBusy());
    EXPECT_TRUE(logs.contains("PvpQuery::pvpQueryRequest -- jsonData: {\"id\":42}"));
    EXPECT_TRUE(logs.contains("PvpQuery::pvpQueryRequest -- strEvent: " + m_server.url("/kestrun/pvp")));
    EXPECT_TRUE(logs.contains("PvpQuery::pvpQuerySuccess -- strData: {\"winCount\":2,\"pvpArray\":[]}"));
    EXPECT_TRUE(
        logs.contains("PvpMatch::pvpMatchRequest -- jsonData: {\"id\":42, \"fbid\":\"\", \"name\":\"Ann\"}"));
}

TEST_F(PvpRequestsTest, AnAnswerOtherThan200ReportsNothingAndClearsBusy) {
    m_server.server().Post("/kestrun/pvp", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(hexOf("{\"winCount\":1,\"pvpArray\":[]}"), "text/plain");
    });
    start();
    Listener l;
    l.listenToAll();
    PvpQuery::m_instance.pvpQueryRequest();
    PvpMatch::m_instance.pvpMatchRequest();
    pump();
    EXPECT_TRUE(l.queries.empty());
    EXPECT_TRUE(l.matches.empty());
    EXPECT_FALSE(anyBusy());
}

TEST_F(PvpRequestsTest, NameRegistrationStoresAPositiveIdAndReportsEveryVerdict) {
    std::atomic<bool> releaseSlow{false};
    m_server.server().Post("/kestrun/updateName", [&](const httplib::Request& req, httplib::Response& res) {
        std::string json = plainOf(req.get_param_value("data"));
        m_seen.add(&m_seen.bodies, json);
        Json::Value v;
        PvpAnswer::parseJson(json, &v);
        std::string name = v["name"].asString();
        if (name == "slow")
            for (int i = 0; i < 300 && !releaseSlow; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(name == "Bo \"B\"" ? "317" : name == "taken" ? "0" : "-2", "text/plain");
    });
    start();
    DBHandler::m_instance.getUserInfo()->nUserId = 0;
    DBHandler::m_instance.getUserInfo()->strName = "";
    Listener l;
    l.listenToAll();

    NetPostName::m_instance.postNameRequest("Bo \"B\"");
    pump();
    EXPECT_EQ(l.names, std::vector<int>{317});
    EXPECT_EQ(m_seen.bodies[0], "{\"id\":0, \"fbid\":\"\", \"name\":\"Bo \\\"B\\\"\"}");
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 317);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Bo \"B\"");
    {
        DBHandler reopened;  // written through to the file
        DBHandler::m_instance.close();
        ASSERT_TRUE(reopened.initWithFile(m_dir.file("data.db"), "net-test"));
        EXPECT_EQ(reopened.getUserInfo()->nUserId, 317);
        reopened.close();
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "net-test"));
    }

    NetPostName::m_instance.postNameRequest("other");
    pump();
    NetPostName::m_instance.postNameRequest("taken");
    pump();
    EXPECT_EQ(l.names, (std::vector<int>{317, -2, 0}));
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 317);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Bo \"B\"");

    UserDefault::getInstance().setIntegerForKey("http_timeout", 1);
    NetPostName::m_instance.postNameRequest("slow");
    pump();
    releaseSlow = true;
    EXPECT_EQ(l.names, (std::vector<int>{317, -2, 0, -1}));
    EXPECT_FALSE(NetPostName::m_instance.isBusy());
}

// A registration asks for a key; the key the answer gives is kept in the save beside USERINFO and goes
// out with every later request; an answer without one (a server that knows no keys) leaves none.
TEST_F(PvpRequestsTest, TheRegistrationsKeyIsStoredAndSentWithEveryLaterRequest) {
    std::string secret(64, 'c');
    std::vector<std::string> keys;  // the Kestrun-Key field of each request, "-" when absent
    std::mutex mutex;
    auto note = [&](const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex);
        keys.push_back(req.has_header("Kestrun-Key") ? req.get_header_value("Kestrun-Key") : "-");
    };
    m_server.server().Post("/kestrun/updateName", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        std::string name = plainOf(req.get_param_value("data"));
        if (name.find("Keyed") != std::string::npos) res.set_header("Kestrun-Key", "317:" + secret);
        if (name.find("Wrong") != std::string::npos) res.set_header("Kestrun-Key", "317:" + secret);
        res.set_content(name.find("Keyed") != std::string::npos ? "317" : "318", "text/plain");
    });
    m_server.server().Post("/kestrun/pvp", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        res.set_content(hexOf("{\"winCount\":0,\"pvpArray\":[]}"), "text/plain");
    });
    m_server.server().Get("/kestrun/pvp", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        res.set_content("x", "application/octet-stream");
    });
    start();
    testsupport::LogCapture logs;
    DBHandler::m_instance.getUserInfo()->nUserId = 0;
    NetPostName::m_instance.postNameRequest("Keyed");
    pump();
    ASSERT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 317);
    EXPECT_EQ(DBHandler::m_instance.getPlayerKey(317), secret);
    EXPECT_EQ(DBHandler::m_instance.getPlayerKey(318), "") << "a key belongs to its own id only";
    {
        DBHandler reopened;  // in the file, and USERINFO's select still has its 10 columns
        DBHandler::m_instance.close();
        ASSERT_TRUE(reopened.initWithFile(m_dir.file("data.db"), "net-test"));
        EXPECT_EQ(reopened.getPlayerKey(317), secret);
        reopened.close();
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "net-test"));
    }
    PvpQuery::m_instance.pvpQueryRequest();
    pump();
    PvpMatch::m_instance.pvpMatchRequest();
    pump();
    DownloadReplay::m_instance.downloadReplayRequest(5, 0, 9, m_dir.file("5_0_9.rep").c_str());
    pump();
    std::string key = "317:" + secret;
    EXPECT_EQ(keys, (std::vector<std::string>{"new", key, key, key}));
    for (const std::string& line : logs.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;

    // A server that gives no key (or one for another id): nothing stored, nothing sent.
    keys.clear();
    DBHandler::m_instance.getUserInfo()->nUserId = 0;
    NetPostName::m_instance.postNameRequest("Wrong");
    pump();
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, 318);
    EXPECT_EQ(DBHandler::m_instance.getPlayerKey(318), "");
    PvpQuery::m_instance.pvpQueryRequest();
    pump();
    EXPECT_EQ(keys, (std::vector<std::string>{"new", "-"}));
}

TEST(PvpBodiesTest, OnlyAKeyForTheRegisteredIdIsTaken) {
    std::string secret(64, 'a');
    struct Case {
        std::string value;
        int id;
        bool taken;
    } cases[] = {
        {"7:" + secret, 7, true},
        {"8:" + secret, 7, false},
        {"7:" + secret.substr(2), 7, true},
        {"7:" + std::string(30, 'a'), 7, false},
        {"7:" + std::string(64, 'G'), 7, false},
        {"7" + secret, 7, false},
        {"", 7, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!PvpBodies::secretFromAnswer(c.value, c.id).empty(), c.taken) << c.value;
}

TEST(NetPostNameTest, AnswersThatAreNotWholeNumbersReadAsZero) {
    struct {
        const char* body;
        int code;
    } cases[] = {{"317", 317}, {" 12\n", 12}, {"-2", -2},         {"", 0},
                 {"abc", 0},   {"12abc", 0},  {"99999999999", 0}, {"1.5", 0}};
    for (const auto& c : cases) EXPECT_EQ(NetPostName::parseAnswer(c.body), c.code) << c.body;
}

// Answers every upload with a scripted status for the run it names.
void serveUploads(LoopbackHttpServer& server, Seen* seen,
                  std::function<std::string(const Json::Value&)> answer) {
    server.server().Post("/kestrun/pvp", [seen, answer](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("upload")) {
            seen->add(&seen->bodies, req.body);
            res.set_content(hexOf("{\"winCount\":0,\"pvpArray\":[]}"), "text/plain");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->expect = req.get_header_value("Expect");
        }
        std::string json = req.has_file("data") ? plainOf(req.get_file_value("data").content) : "";
        seen->add(&seen->uploads, json);
        if (req.has_file("file")) {
            seen->add(&seen->fileNames, req.get_file_value("file").filename);
            seen->add(&seen->fileContents, req.get_file_value("file").content);
        }
        Json::Value v;
        PvpAnswer::parseJson(json, &v);
        res.set_content(hexOf(answer(v)), "text/plain");
    });
}

TEST_F(PvpRequestsTest, UploadRemovesOnlyTheRowOfItsOwnRunOnStatus1) {
    struct Case {
        const char* answer;
        bool removed;
    } cases[] = {
        {"{\"pvpId\":5, \"round\":0, \"status\":1}", true},
        {"{\"pvpId\":5, \"round\":0, \"status\":0}", false},
        {"{\"pvpId\":6, \"round\":0, \"status\":1}", false},  // names another queued run
        {"{\"pvpId\":\"5\", \"round\":0, \"status\":1}", false},
        {"{\"pvpId\":5, \"round\":0, \"status\":true}", false},
        {"not json", false},
    };
    std::string current;
    serveUploads(m_server, &m_seen, [&](const Json::Value&) { return current; });
    start();
    const std::string replay = replayBytes();
    writeReplay("5_0_42.rep", replay);
    Listener l;
    l.listenToAll();
    for (const Case& c : cases) {
        queue(5, 0, 41.2f);
        queue(6, 0, 12.0f);
        current = c.answer;
        l.uploads.clear();
        UploadReplay::m_instance.uploadReplayRequest(5, 0, 41.2f, "5_0_42.rep");
        pump();
        std::vector<std::string> keys = queuedKeys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "5_0") == 0, c.removed) << c.answer;
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "6_0"), 1) << c.answer;
        EXPECT_EQ(l.uploads, std::vector<std::string>{c.answer});  // the listener hears every 200 answer
    }
    EXPECT_EQ(m_seen.uploads.front(), "{\"pvpId\":5, \"round\":0, \"userId\":42, \"time\":41.20}");
    EXPECT_EQ(m_seen.fileNames.front(), "5_0_42.rep");
    EXPECT_EQ(m_seen.fileContents.front(), replay);
    EXPECT_EQ(m_seen.expect, "");
}

// The lobby's drain: after every upload answer, read the queue again; upload its first row or query.
struct Drainer : UploadReplayListener, PvpQueryListener {
    int queries = 0;
    void next() {
        std::vector<UnsentPVPRep> q = DBHandler::m_instance.queryAllUnsentPvpRep();
        if (q.empty()) {
            PvpQuery::m_instance.pvpQueryRequest();
            return;
        }
        int user = DBHandler::m_instance.getUserInfo()->nUserId;
        UploadReplay::m_instance.uploadReplayRequest(
            q[0].nPvpId, q[0].nRound, q[0].fRepTime,
            kprotocol::replayFileName(q[0].nPvpId, q[0].nRound, user).c_str());
    }
    void onUploadReplaySuccess(std::string) override { next(); }
    void pvpQueryResult(std::string) override { ++queries; }
};

TEST_F(PvpRequestsTest, TheQueueDrainsInOrderAcrossRoundsAndAnUnreadableReplayIsDroppedNotSent) {
    serveUploads(m_server, &m_seen, [](const Json::Value& v) {
        return "{\"pvpId\":" + std::to_string(v["pvpId"].asInt()) +
               ", \"round\":" + std::to_string(v["round"].asInt()) + ", \"status\":1}";
    });
    start();
    // Rounds 9, 10 and 11 of one match: text order of the keys would put 10 and 11 before 9.
    for (int round : {9, 10, 11}) queue(3, round, 30.0f + round);
    queue(4, 0, -1.0f);  // its replay file is missing
    queue(8, 0, 5.0f);   // an empty replay file
    queue(9, 0, 5.0f);   // a file that is not a replay
    for (int round : {9, 10, 11}) writeReplay(kprotocol::replayFileName(3, round, 42), replayBytes());
    writeReplay(kprotocol::replayFileName(8, 0, 42), "");
    writeReplay(kprotocol::replayFileName(9, 0, 42), "not a replay at all");
    testsupport::LogCapture logs;
    Drainer d;
    UploadReplay::m_instance.m_pListener = &d;
    PvpQuery::m_instance.m_pListener = &d;
    d.next();
    pump();

    std::vector<std::string> rounds;
    for (const std::string& json : m_seen.uploads) {
        Json::Value v;
        PvpAnswer::parseJson(json, &v);
        rounds.push_back(std::to_string(v["pvpId"].asInt()) + "_" + std::to_string(v["round"].asInt()));
    }
    EXPECT_EQ(rounds, (std::vector<std::string>{"3_9", "3_10", "3_11"}));
    EXPECT_TRUE(queuedKeys().empty());
    EXPECT_EQ(d.queries, 1);
    EXPECT_EQ(m_seen.bodies.size(), 1u);  // the query after the drain
    EXPECT_TRUE(logs.contains("UploadReplay: the replay '4_0_42.rep' cannot be read or is empty"));
    EXPECT_TRUE(logs.contains("UploadReplay: the replay '8_0_42.rep' cannot be read or is empty"));
    EXPECT_TRUE(logs.contains("UploadReplay: the replay '9_0_42.rep' is not a valid replay"));
}

TEST_F(PvpRequestsTest, AnUnsendableReplayTellsTheListenerOnTheNextFrameNotInsideTheCall) {
    start();
    queue(4, 0, 1.0f);
    Listener l;
    l.listenToAll();
    UploadReplay::m_instance.uploadReplayRequest(4, 0, 1.0f, "4_0_42.rep");
    EXPECT_TRUE(l.uploads.empty());
    EXPECT_TRUE(UploadReplay::m_instance.isBusy());
    EXPECT_TRUE(queuedKeys().empty());
    Director::getInstance()->mainLoop(1.0f / 60);
    ASSERT_EQ(l.uploads.size(), 1u);
    EXPECT_FALSE(UploadReplay::m_instance.isBusy());
    UploadReplay::m_instance.uploadReplayRequest(4, 0, 1.0f, "../4_0_42.rep");  // never outside the directory
    pump();
    EXPECT_EQ(l.uploads.size(), 2u);
}

TEST_F(PvpRequestsTest, DownloadsReplaceTheFileOnlyOnSuccessAndStayBusyUntilTheLastAnswers) {
    m_server.server().Get("/kestrun/pvp", [&](const httplib::Request& req, httplib::Response& res) {
        std::string json = plainOf(req.get_param_value("data"));
        m_seen.add(&m_seen.bodies, json);
        if (req.get_param_value("download") != "true" || json.find("\"round\":0") == std::string::npos) {
            res.status = 404;
            res.set_content("no such replay", "text/plain");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        res.set_content(std::string("RAW\0REPLAY", 10), "application/octet-stream");
    });
    start();
    std::string ok = m_dir.file("7_0_9.rep"), missing = m_dir.file("7_1_9.rep");
    writeReplay("7_1_9.rep", "the good old file");
    Listener l;
    l.listenToAll();
    DownloadReplay::m_instance.downloadReplayRequest(7, 0, 9, ok.c_str());
    DownloadReplay::m_instance.downloadReplayRequest(7, 1, 9, missing.c_str());
    for (int i = 0; i < 1000 && l.downloadsFailed.empty(); ++i) {
        Director::getInstance()->mainLoop(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(DownloadReplay::m_instance.isBusy());  // the slower one is still out
    pump();
    EXPECT_FALSE(DownloadReplay::m_instance.isBusy());
    EXPECT_EQ(l.downloadsOk, std::vector<std::string>{"{\"pvpId\":7, \"round\":0, \"userId\":9}"});
    EXPECT_EQ(l.downloadsFailed, std::vector<std::string>{""});
    EXPECT_EQ(testsupport::readFile(ok), std::string("RAW\0REPLAY", 10));
    EXPECT_EQ(testsupport::readFile(missing), "the good old file");
    EXPECT_FALSE(FileUtils::getInstance().isFileExist(missing + ".part"));
}

TEST_F(PvpRequestsTest, ALateAnswerAfterTheListenerWentOnlyClearsBusy) {
    std::atomic<bool> go{false};
    m_server.server().Post("/kestrun/pvp", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 300 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content(hexOf("{\"winCount\":0,\"pvpArray\":[]}"), "text/plain");
    });
    m_server.server().Get("/kestrun/pvp", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 300 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("bytes", "application/octet-stream");
    });
    start();
    {
        auto* screen = new Listener();
        screen->listenToAll();
        PvpQuery::m_instance.pvpQueryRequest();
        DownloadReplay::m_instance.downloadReplayRequest(1, 0, 2, m_dir.file("1_0_2.rep").c_str());
        delete screen;  // a lobby row going away with its download in flight
    }
    EXPECT_EQ(PvpQuery::m_instance.m_pListener, nullptr);
    EXPECT_EQ(DownloadReplay::m_instance.m_pListener, nullptr);
    EXPECT_TRUE(anyBusy());
    go = true;
    pump();
    EXPECT_FALSE(anyBusy());
}

}  // namespace

namespace {

TEST(PvpBodiesTest, TheMaskSettingHidesIdsAndNamesInLogLines) {
    UserDefault::getInstance().reset();
    const std::string json = "{\"id\":42, \"fbid\":\"\", \"name\":\"An \\\"x\\\"\"}";
    EXPECT_EQ(PvpBodies::forLog(json), json);
    EXPECT_EQ(PvpBodies::idForLog(317), "317");
    UserDefault::getInstance().setBoolForKey(kSettingPvpLogMaskIds, true);
    EXPECT_EQ(PvpBodies::forLog(json), "{\"id\":*, \"fbid\":\"\", \"name\":\"*\"}");
    EXPECT_EQ(PvpBodies::forLog(kprotocol::uploadJson(5, 1, 9, 3.5f)),
              "{\"pvpId\":5, \"round\":1, \"userId\":*, \"time\":3.50}");
    EXPECT_EQ(PvpBodies::forLog("{\"pvpArray\":[{\"c_id\":7,\"c_name\":\"Bo\",\"win\":1}]}"),
              "{\"pvpArray\":[{\"c_id\":*,\"c_name\":\"*\",\"win\":1}]}");
    EXPECT_EQ(PvpBodies::idForLog(317), "*");
    UserDefault::getInstance().reset();
}

TEST(PvpBodiesTest, AnAnswerReachesTheLogEscapedAndCut) {
    UserDefault::getInstance().reset();
    // A forged second line and a terminal escape stay on one inert line.
    EXPECT_EQ(PvpBodies::forLog("{\"name\":\"A\nkestrun: fake\x1b[2J\x7f\"}"),
              "{\"name\":\"A\\x0akestrun: fake\\x1b[2J\\x7f\"}");
    // A 100 KB answer gives 300 bytes and its length; a cut never splits a character.
    std::string big = "{\"name\":\"" + std::string(100000, 'x') + "\"}";
    std::string line = PvpBodies::forLog(big);
    EXPECT_EQ(line, big.substr(0, 300) + "... (100011 bytes)");
    std::string wide = std::string(299, 'a') + "\xc3\xa4" + "tail";
    EXPECT_EQ(PvpBodies::forLog(wide), std::string(299, 'a') + "... (305 bytes)");
    std::string exact(300, 'b');
    EXPECT_EQ(PvpBodies::forLog(exact), exact);
}

}  // namespace
