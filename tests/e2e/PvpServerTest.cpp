// The game's PvP requests, through the engine's HTTP client, against the built kestrun-server: name
// registration, matchmaking with a second (scripted) player, upload from the unsent queue, downloads.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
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
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

const char* kKey = "lamp907312";

struct Screen : PvpQueryListener,
                PvpMatchListener,
                PostNameResultListener,
                UploadReplayListener,
                DownloadReplayListener {
    std::vector<std::string> queries, matches, uploads, ok, failed;
    std::vector<int> names;
    void pvpQueryResult(std::string t) override { queries.push_back(t); }
    void pvpMatchResult(std::string t) override { matches.push_back(t); }
    void onPostNameResult(int c) override { names.push_back(c); }
    void onUploadReplaySuccess(std::string t) override { uploads.push_back(t); }
    void onDownloadReplaySuccess(std::string t) override { ok.push_back(t); }
    void onDownloadReplayFailed(std::string t) override { failed.push_back(t); }
};

// The second player, speaking the protocol directly.
struct Other {
    httplib::Client http;
    explicit Other(int port) : http("127.0.0.1", port) {}
    std::string post(const std::string& kind, const std::string& json) {
        auto r = http.Post("/kestrun/pvp", kind + "=true&data=" + kprotocol::BodyCodec(kKey).encode(json),
                           "application/x-www-form-urlencoded");
        return r && r->status == 200 ? kprotocol::BodyCodec(kKey).decoded(r->body) : std::string();
    }
    int registerName(const std::string& name) {
        std::string json = "{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}";
        auto r = http.Post("/kestrun/updateName", "data=" + kprotocol::BodyCodec(kKey).encode(json),
                           "application/x-www-form-urlencoded");
        return r && r->status == 200 ? atoi(r->body.c_str()) : -1;
    }
    int upload(int pvp, int round, int user, const std::string& map, float time) {
        std::vector<unsigned char> bytes = runOf(map, time);
        std::string json = kprotocol::uploadJson(pvp, round, user, time);
        httplib::MultipartFormDataItems items = {
            {"file", std::string(bytes.begin(), bytes.end()), kprotocol::replayFileName(pvp, round, user),
             "application/octet-stream"},
            {"data", kprotocol::BodyCodec(kKey).encode(json), "", ""}};
        auto r = http.Post("/kestrun/pvp?upload=true", items);
        return r ? r->status : 0;
    }
    // A run of the game's built-in driver on map, with the given finish time.
    static std::vector<unsigned char> runOf(const std::string& map, float time) {
        CARGAME::CCarGameRepObj rep;
        std::string b = testsupport::readFile(std::string(KESTRUN_BIN_DIR) + "/house/" + map + ".rep");
        rep.readVersion2_old(reinterpret_cast<const unsigned char*>(b.data()), b.size());
        // The whole run played faster or slower, so it still reaches the end, as the server's checks
        // require.
        if (time > 0 && rep.m_fFinishTime > 0) {
            const float scale = time / rep.m_fFinishTime;
            for (auto& s : rep.m_vecRepPosSequence) s.fTime *= scale;
            for (auto& c : rep.m_vecChangeCarTime) c.fTime *= scale;
        }
        rep.m_fFinishTime = time;
        std::vector<unsigned char> out;
        rep.encode(&out);
        return out;
    }
};

class PvpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
        m_saved = FileUtils::getInstance().getWritablePath();
        ASSERT_TRUE(FileUtils::getInstance().setWritablePath(m_game.path()));
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_game.file("data.db"), "pvp-e2e"));
    }
    void TearDown() override {
        network::HttpClient::getInstance()->shutdown();
        DBHandler::m_instance.close();
        if (!m_saved.empty()) FileUtils::getInstance().setWritablePath(m_saved);
        setServerBaseUrlOverride("");
        Director::getInstance()->reset();
    }
    static void pump() {
        for (int i = 0; i < 2000; ++i) {
            Director::getInstance()->mainLoop(1.0f / 60);
            if (network::HttpClient::getInstance()->getPendingCount() == 0 &&
                !UploadReplay::m_instance.isBusy())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    testsupport::TempDir m_game, m_server;
    std::string m_saved;
};

TEST_F(PvpServerTest, TheGameRegistersMatchesUploadsAndDownloadsAgainstTheServer) {
    testsupport::ChildProcess server(testsupport::binPath("kestrun-server"),
                                     {"--listen", "127.0.0.1:0", "--data", m_server.path(), "--resources",
                                      testsupport::resourcesDir(), "--house-after", "3600"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    setServerBaseUrlOverride("http://127.0.0.1:" + std::to_string(server.port()) + "/kestrun/");
    Screen screen;
    NetPostName::m_instance.m_pListener = &screen;
    PvpMatch::m_instance.m_pListener = &screen;
    PvpQuery::m_instance.m_pListener = &screen;
    UploadReplay::m_instance.m_pListener = &screen;
    DownloadReplay::m_instance.m_pListener = &screen;

    NetPostName::m_instance.postNameRequest("Ann");
    pump();
    ASSERT_EQ(screen.names.size(), 1u);
    int ann = screen.names[0];
    EXPECT_GT(ann, 0);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nUserId, ann);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Ann");
    PvpMatch::m_instance.pvpMatchRequest();
    pump();
    EXPECT_EQ(screen.matches, std::vector<std::string>{" "});

    Other bo(server.port());
    int boId = bo.registerName("Bo");
    ASSERT_GT(boId, 0);
    bo.post("match", "{\"id\":" + std::to_string(boId) + ", \"fbid\":\"\", \"name\":\"Bo\"}");
    NetPostName::m_instance.postNameRequest("Bo");  // taken
    pump();
    EXPECT_EQ(screen.names.back(), 0);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Ann");

    PvpQuery::m_instance.pvpQueryRequest();
    pump();
    ASSERT_EQ(screen.queries.size(), 1u);
    PvpAnswer::MatchList list;
    ASSERT_TRUE(PvpAnswer::parseMatchList(screen.queries[0], &list));
    ASSERT_EQ(list.entries.size(), 1u);
    PvpEntry e = list.entries[0];
    EXPECT_TRUE(e.bTurn);
    EXPECT_TRUE(e.bRs);
    int pvp = e.nPvpId;
    std::string map0 = e.strMap, map1 = e.strNextMap;

    // Ann's recorded run goes out from the unsent queue; the answer removes exactly its row.
    std::vector<unsigned char> run = Other::runOf(map0, 41.2f);
    std::string file = kprotocol::replayFileName(pvp, 0, ann);
    ASSERT_TRUE(testsupport::writeFile(m_game.file(file), std::string(run.begin(), run.end())));
    UnsentPVPRep row;
    row.strKey = GameUtil::getUnsentPVPRepKey(pvp, 0);
    row.nPvpId = pvp;
    row.fRepTime = 41.2f;
    ASSERT_TRUE(DBHandler::m_instance.saveUnsentPVPRep(row));
    UploadReplay::m_instance.uploadReplayRequest(pvp, 0, 41.2f, file.c_str());
    pump();
    ASSERT_EQ(screen.uploads.size(), 1u);
    Json::Value up;
    ASSERT_TRUE(PvpAnswer::parseJson(screen.uploads[0], &up));
    EXPECT_EQ(up["status"].asInt(), 1);
    EXPECT_TRUE(DBHandler::m_instance.queryAllUnsentPvpRep().empty());

    // Bo races round 0 and records round 1; Ann downloads Bo's round-1 run.
    EXPECT_EQ(bo.upload(pvp, 0, boId, map0, 39.0f), 200);
    EXPECT_EQ(bo.upload(pvp, 1, boId, map1, 44.0f), 200);
    std::string target = m_game.file(kprotocol::replayFileName(pvp, 1, boId));
    std::string kept = m_game.file(kprotocol::replayFileName(pvp, 2, boId));
    ASSERT_TRUE(testsupport::writeFile(kept, "an older file"));
    DownloadReplay::m_instance.downloadReplayRequest(pvp, 1, boId, target.c_str());
    DownloadReplay::m_instance.downloadReplayRequest(pvp, 2, boId, kept.c_str());  // not recorded yet
    pump();
    EXPECT_EQ(screen.ok, std::vector<std::string>{kprotocol::downloadJson(pvp, 1, boId)});
    EXPECT_EQ(screen.failed, std::vector<std::string>{""});
    CARGAME::CCarGameRepObj got;
    ASSERT_TRUE(got.readKeep(target));
    EXPECT_EQ(got.m_strMapKey, map1);
    EXPECT_NEAR(got.m_fFinishTime, 44.0f, 1e-4);
    EXPECT_EQ(testsupport::readFile(kept), "an older file");

    PvpQuery::m_instance.pvpQueryRequest();
    pump();
    ASSERT_TRUE(PvpAnswer::parseMatchList(screen.queries.back(), &list));
    e = list.entries[0];
    EXPECT_EQ(e.nRound, 1);
    EXPECT_TRUE(e.bTurn);
    EXPECT_FALSE(e.bRs);
    EXPECT_EQ(e.nLoss, 1);                           // Bo beat 41.20 with 39.00
    network::HttpClient::getInstance()->shutdown();  // lets the kept-alive connections go
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

}  // namespace
