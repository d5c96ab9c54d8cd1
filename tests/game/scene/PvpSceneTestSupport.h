// Shared set-up of the head-to-head screen tests: the design window, a catalogue with head-to-head maps,
// a fresh save file and settings in a temporary data directory, and a scripted game server on a free
// loopback port that records what it was asked, in order. Answers are scripted per request kind before
// the server starts; everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/network/HttpClient.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/app/BackButtonHandler.h"
#include "game/app/GameConstants.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/net/DownloadReplay.h"
#include "game/net/NetPostName.h"
#include "game/net/PvpAnswer.h"
#include "game/net/PvpBodies.h"
#include "game/net/PvpMatch.h"
#include "game/net/PvpQuery.h"
#include "game/net/UploadReplay.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/MultiLayer.h"
#include "game/scene/ScrollView.h"
#include "game/social/SocialPlugin.h"
#include "game/util/GameUtil.h"
#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/RequestBodies.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace pvptest {

constexpr float kWinW = 1136, kWinH = 640;
constexpr const char* kKey = "lamp907312";

inline std::string hexOf(const std::string& json) { return kprotocol::BodyCodec(kKey).encode(json); }
inline std::string plainOf(const std::string& hex) { return kprotocol::BodyCodec(kKey).decoded(hex); }

// A match entry as the server sends it.
inline Json::Value entry(int pvpId, int round, bool turn, bool rs, int opponent = 9,
                         const std::string& name = "Bo", const std::string& map = "pvp_meadow",
                         const std::string& next = "pvp_dunes") {
    Json::Value e(Json::objectValue);
    e["pvpId"] = pvpId;
    e["round"] = round;
    e["turn"] = turn;
    e["rs"] = rs;
    e["c_id"] = opponent;
    e["c_name"] = name;
    e["win"] = 2;
    e["loss"] = 1;
    if (!map.empty()) e["map_" + std::to_string(round)] = map;
    if (!next.empty()) e["map_" + std::to_string(round + 1)] = next;
    return e;
}

// The typed entry the lobby makes of a (valid) JSON entry.
inline PvpEntry typed(const Json::Value& e) {
    PvpEntry p;
    EXPECT_TRUE(PvpAnswer::parseEntry(e, &p));
    return p;
}

inline std::string answerOf(const std::vector<Json::Value>& entries, int winCount = 3) {
    Json::Value a(Json::objectValue);
    a["winCount"] = winCount;
    a["pvpArray"] = Json::Value(Json::arrayValue);
    for (const Json::Value& e : entries) a["pvpArray"].append(e);
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, a);
}

// The bytes of a valid replay driven on map (the built-in driver's run of it, made at build time); a map
// without a house run gets the meadow's under its key.
inline std::string replayBytes(const std::string& map = "pvp_meadow") {
    std::string own = testsupport::readFile(testsupport::binPath("house/" + map + ".rep"));
    if (!own.empty()) return own;
    std::string house = testsupport::readFile(testsupport::binPath("house/pvp_meadow.rep"));
    CARGAME::CCarGameRepObj rep;
    rep.readVersion2_old(reinterpret_cast<const unsigned char*>(house.data()), house.size());
    rep.m_strMapKey = map;
    std::vector<unsigned char> out;
    rep.encode(&out);
    return std::string(out.begin(), out.end());
}

struct Answer {
    Answer() = default;
    Answer(int s, std::string b, std::string r = std::string())
        : status(s), body(std::move(b)), retryAfter(std::move(r)) {}
    int status = 200;
    std::string body;
    std::string retryAfter;  // the "Retry-After" header when not empty
};

class PvpSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kengine::FileUtils& fu = kengine::FileUtils::getInstance();
        m_savedPaths = fu.getSearchPaths();
        m_savedWritable = fu.getWritablePath();
        fu.setSearchPaths({testsupport::resourcesDir()});
        ASSERT_TRUE(fu.setWritablePath(m_dir.path()));
        kengine::UserDefault::getInstance().loadFrom(m_dir.path());
        // The store page is never opened from a test.
        kengine::UserDefault::getInstance().setStringForKey(kSettingStoreUrl, "none");
        m_savedMaps = MapInfoLoader::m_instance;
        MapInfoLoader::m_instance.loadLines(GameUtil::splitLines(
            "#MAPINFOS\nkey,name,type,gravityScale,theme,price\n"
            "countryside,Countryside,endless,1,country,0\npvpmap,Head to Head,endless,1,versus,0\n"
            "pvp_meadow,Meadow Sprint,pvp,1,country,0\npvp_dunes,Dune Dash,pvp,1,desert,0\n"));
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "pvp-scene-test"));
        kengine::Director::getInstance()->setDesignResolutionSize(kWinW, kWinH);
        BackButtonHandler::m_instance.clear();
        kengine::AudioEngine::getInstance().clearRequests();
        SocialPlugin::m_instance.reset();
        m_savedClock = ScrollView::s_timeOfDay;
        ScrollView::s_timeOfDay = [this] { return m_clock += 1.0 / 60; };
        MultiLayer::s_raceSceneFactory = [this](const PvpEntry& e, const std::string& car) {
            m_races.push_back(e);
            m_raceCar = car;
            // The lobby stays on screen unless a test wants the race scene to replace it.
            return m_bRaceReplacesLobby ? kengine::Scene::create() : nullptr;
        };
    }

    void TearDown() override {
        kengine::network::HttpClient::getInstance()->shutdown();
        UploadReplay::m_instance.reset();
        m_server.stop();
        kengine::Director::getInstance()->reset();
        kengine::AutoreleasePool::instance().clear();
        DBHandler::m_instance.close();
        MapInfoLoader::m_instance = m_savedMaps;
        BackButtonHandler::m_instance.clear();
        SocialPlugin::m_instance.reset();
        MultiLayer::s_raceSceneFactory = nullptr;
        ScrollView::s_timeOfDay = m_savedClock;
        setServerBaseUrlOverride("");
        kengine::UserDefault::getInstance().reset();
        kengine::FileUtils::getInstance().setSearchPaths(m_savedPaths);
        kengine::FileUtils::getInstance().setWritablePath(m_savedWritable);
    }

    // Routes of a game server whose answers the test scripts; what it was asked goes into requests():
    // "query", "match Ann", "name Ann", "upload 5_0 (bytes)", "download 5_0_9".
    void startServer() {
        m_server.server().Post("/kestrun/pvp", [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            if (req.is_multipart_form_data()) {
                Json::Value up;
                PvpAnswer::parseJson(plainOf(req.get_file_value("data").content), &up);
                std::string key =
                    std::to_string(up["pvpId"].asInt()) + "_" + std::to_string(up["round"].asInt());
                record("upload " + key + " " + std::to_string(req.get_file_value("file").content.size()));
                a = uploadAnswer ? uploadAnswer(up) : Answer{200, hexOf(statusOne(up))};
            } else if (req.has_param("query")) {
                record("query");
                a = queryAnswer ? queryAnswer() : Answer{200, hexOf(answerOf({}))};
            } else {
                Json::Value m;
                PvpAnswer::parseJson(plainOf(req.get_param_value("data")), &m);
                record("match " + m["name"].asString());
                a = matchAnswer ? matchAnswer() : Answer{200, hexOf(" ")};
            }
            res.status = a.status;
            if (!a.retryAfter.empty()) res.set_header("Retry-After", a.retryAfter);
            res.set_content(a.body, "text/plain");
        });
        m_server.server().Get("/kestrun/pvp", [this](const httplib::Request& req, httplib::Response& res) {
            Json::Value d;
            PvpAnswer::parseJson(plainOf(req.get_param_value("data")), &d);
            record("download " + std::to_string(d["pvpId"].asInt()) + "_" +
                   std::to_string(d["round"].asInt()) + "_" + std::to_string(d["userId"].asInt()));
            Answer a = downloadAnswer ? downloadAnswer(d) : Answer{200, replayBytes()};
            res.status = a.status;
            res.set_content(a.body, "application/octet-stream");
        });
        m_server.server().Post(
            "/kestrun/updateName", [this](const httplib::Request& req, httplib::Response& res) {
                Json::Value n;
                PvpAnswer::parseJson(plainOf(req.get_param_value("data")), &n);
                record("name " + n["name"].asString());
                Answer a = nameAnswer ? nameAnswer(n["name"].asString()) : Answer{200, "317"};
                res.status = a.status;
                res.set_content(a.body, "text/plain");
            });
        ASSERT_TRUE(m_server.start());
        setServerBaseUrlOverride(m_server.url("/kestrun/"));
    }
    std::string serverUrl() const { return m_server.url("/kestrun/"); }
    static std::string statusOne(const Json::Value& up) {
        return "{\"pvpId\":" + std::to_string(up["pvpId"].asInt()) +
               ", \"round\":" + std::to_string(up["round"].asInt()) + ", \"status\":1}";
    }

    void record(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(what);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    static bool anyBusy() {
        return PvpQuery::m_instance.isBusy() || PvpMatch::m_instance.isBusy() ||
               NetPostName::m_instance.isBusy() || UploadReplay::m_instance.isBusy() ||
               DownloadReplay::m_instance.isBusy();
    }
    // Frames until no request is in flight (bounded), then a few more for answers delivered a frame late.
    static void pump() {
        for (int i = 0; i < 1500; ++i) {
            kengine::Director::getInstance()->mainLoop(1.0f / 60);
            if (!anyBusy() && kengine::network::HttpClient::getInstance()->getPendingCount() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        frames(3);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) kengine::Director::getInstance()->mainLoop(1.0f / 60);
    }
    // Lets seconds of the lobby's clock go by in quarter-second frames, waiting out each request.
    static void advance(float seconds) {
        for (float t = 0; t < seconds; t += 0.25f) {
            kengine::Director::getInstance()->mainLoop(0.25f);
            if (anyBusy()) pump();
        }
    }

    void setPlayer(int id, const std::string& name) {
        UserInfo_DB* u = DBHandler::m_instance.getUserInfo();
        u->nUserId = id;
        u->strName = name;
        ASSERT_TRUE(DBHandler::m_instance.updateUser(u));
    }
    void queue(int pvpId, int round, float time, bool withFile = true) {
        UnsentPVPRep rep;
        rep.strKey = GameUtil::getUnsentPVPRepKey(pvpId, round);
        rep.nPvpId = pvpId;
        rep.nRound = round;
        rep.fRepTime = time;
        ASSERT_TRUE(DBHandler::m_instance.saveUnsentPVPRep(rep));
        if (withFile) {
            ASSERT_TRUE(
                testsupport::writeFile(m_dir.file(kprotocol::replayFileName(
                                           pvpId, round, DBHandler::m_instance.getUserInfo()->nUserId)),
                                       replayBytes()));
        }
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    bool fileExists(const std::string& name) const {
        return kengine::FileUtils::getInstance().isFileExist(m_dir.file(name));
    }

    // The lobby for car "jeep", entered as the running scene.
    MultiLayer* enterLobby() {
        kengine::Scene* scene = MultiLayer::scene("jeep");
        auto* lobby = dynamic_cast<MultiLayer*>(scene->getChildren().front());
        kengine::Director* d = kengine::Director::getInstance();
        if (d->getRunningScene())
            d->replaceScene(scene);
        else
            d->runWithScene(scene);
        d->applyPendingScene();
        return lobby;
    }

    // A tap (down and up without moving) at a design point, y up.
    static void tap(const kengine::Vec2& p) {
        kengine::RefPtr<kengine::Touch> t = kengine::Touch::create(1, kengine::Vec2(p.x, kWinH - p.y), kWinH);
        kengine::Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
        kengine::Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    }
    // Down at a, moved to b in steps of 5 points, up at b.
    static void drag(const kengine::Vec2& a, const kengine::Vec2& b) {
        auto* td = kengine::Director::getInstance()->getTouchDispatcher();
        kengine::RefPtr<kengine::Touch> t = kengine::Touch::create(1, kengine::Vec2(a.x, kWinH - a.y), kWinH);
        td->touchesBegan({t.get()});
        kengine::Vec2 d = b - a;
        int steps = std::max(1, int(d.length() / 5));
        for (int i = 1; i <= steps; ++i) {
            kengine::Vec2 p = a + d * (float(i) / float(steps));
            t->setTouchInfo(kengine::Vec2(p.x, kWinH - p.y));
            td->touchesMoved({t.get()});
        }
        td->touchesEnded({t.get()});
    }

    static size_t buttonSounds() {
        return kengine::AudioEngine::getInstance().countRequests(kengine::AudioRequest::Kind::PlayEffect,
                                                                 kSfxButton);
    }

    template <class T>
    static T* childOf(kengine::Node* parent) {
        for (kengine::Node* child : parent->getChildren())
            if (auto* p = dynamic_cast<T*>(child)) return p;
        return nullptr;
    }

    std::function<Answer()> queryAnswer, matchAnswer;
    std::function<Answer(const Json::Value&)> uploadAnswer, downloadAnswer;
    std::function<Answer(const std::string&)> nameAnswer;
    std::vector<PvpEntry> m_races;
    bool m_bRaceReplacesLobby = false;
    std::string m_raceCar;
    testsupport::TempDir m_dir;

private:
    testsupport::LoopbackHttpServer m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_savedPaths;
    std::string m_savedWritable;
    MapInfoLoader m_savedMaps;
    std::function<double()> m_savedClock;
    double m_clock = 0;
};

}  // namespace pvptest
