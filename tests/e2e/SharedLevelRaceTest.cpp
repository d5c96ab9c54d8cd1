// A shared level from end to end against the built kestrun-server: Ann shares the docs' example level,
// Bob finds it in the list, downloads it, races the downloaded file with the game's built-in driver
// (the headless game, recording its replay) and sends the run: the record, rank 1. Ann downloads that
// record's replay (the ghost she races against), races too and ranks behind it; Bob's better run then
// replaces his own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <csignal>
#include <string>
#include <vector>

#include "game/data/CarGameRepObj.h"
#include "game/util/GameUtil.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

const std::string kExample = std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg";

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

struct Player {
    httplib::Client http;
    std::string key;
    explicit Player(int port) : http("127.0.0.1", port) { http.set_read_timeout(20, 0); }

    // Registers asking for a key (the name request's body is the PvP protocol's, enciphered).
    bool registerWithKey(const std::string& name, const std::string& bodyKey) {
        const std::string json = "{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}";
        httplib::Headers h = {{"Kestrun-Key", "new"}};
        auto r = http.Post("/kestrun/updateName", h,
                           "data=" + GameUtil::encoderc4Hex(bodyKey.c_str(), json.c_str()),
                           "application/x-www-form-urlencoded");
        if (!r || r->status != 200) return false;
        key = r->get_header_value("Kestrun-Key");
        return !key.empty();
    }
    httplib::Headers headers() const { return {{"Kestrun-Key", key}}; }
    httplib::Result share(const std::string& svg, const std::string& name) {
        httplib::MultipartFormDataItems items = {
            {"file", svg, "level.svg", "image/svg+xml"},
            {"data", "{\"name\":\"" + name + "\",\"theme\":\"country\"}", "", "application/json"}};
        return http.Post("/kestrun/levels", headers(), items);
    }
    httplib::Result run(const std::string& level, const std::vector<unsigned char>& bytes, double time,
                        const std::string& car) {
        Json::Value d;
        d["time"] = time;
        d["car"] = car;
        httplib::MultipartFormDataItems items = {
            {"file", std::string(bytes.begin(), bytes.end()), "run.rep", "application/octet-stream"},
            {"data", Json::FastWriter().write(d), "", "application/json"}};
        return http.Post(("/kestrun/levels/" + level + "/runs").c_str(), headers(), items);
    }
};

// The built-in driver's run on the level file, recorded by the headless game, as a run on the shared
// level: named as the game names a shared level's replays.
bool raceRecorded(const std::string& levelFile, const std::string& id, testsupport::TempDir& dir,
                  CARGAME::CCarGameRepObj* rep) {
    const std::string out = dir.file("run.rep");
    testsupport::ProcessResult r = testsupport::runProcess(
        {testsupport::binPath("kestrun"), "--no-gl", "--fixed-dt", "--level", levelFile, "--autopilot",
         "--frames", "6000", "--save-replay", out, "--data-dir", dir.file("data")},
        {}, 180);
    if (r.exitCode != 0) return false;
    std::string bytes = testsupport::readFile(out);
    if (!rep->readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        return false;
    rep->m_strMapKey = "shared:" + id;
    return rep->m_fFinishTime > 0;
}

std::vector<unsigned char> bytesOf(const CARGAME::CCarGameRepObj& rep) {
    std::vector<unsigned char> out;
    rep.encode(&out);
    return out;
}

}  // namespace

TEST(SharedLevelRace, OneSharesTheOtherRacesTheRecordAndABetterRunReplacesIt) {
    testsupport::TempDir serverDir, annDir, bobDir;
    testsupport::ChildProcess server(testsupport::binPath("kestrun-server"),
                                     {"--listen", "127.0.0.1:0", "--data", serverDir.path(), "--resources",
                                      testsupport::resourcesDir(), "--house-after", "3600"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    const std::string bodyKey = "lamp907312";
    Player ann(server.port()), bob(server.port());
    ASSERT_TRUE(ann.registerWithKey("Ann", bodyKey));
    ASSERT_TRUE(bob.registerWithKey("Bob", bodyKey));

    auto shared = ann.share(testsupport::readFile(kExample), "Example");
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->status, 200) << shared->body;
    const std::string id = parse(shared->body)["level"].asString();

    // Bob finds it, downloads it and races the downloaded file.
    auto list = bob.http.Get("/kestrun/levels?q=exam&sort=name");
    ASSERT_TRUE(list);
    Json::Value levels = parse(list->body)["levels"];
    ASSERT_EQ(levels.size(), 1u) << list->body;
    EXPECT_EQ(levels[0]["level"].asString(), id);
    EXPECT_EQ(levels[0]["author"].asString(), "Ann");
    auto file = bob.http.Get(("/kestrun/levels/" + id + ".svg").c_str());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200);
    const std::string downloaded = bobDir.file(id + ".svg");
    ASSERT_TRUE(testsupport::writeFile(downloaded, file->body));
    CARGAME::CCarGameRepObj bobRun;
    ASSERT_TRUE(raceRecorded(downloaded, id, bobDir, &bobRun));
    const std::string car = bobRun.m_vecChangeCarTime.at(0).strCarKey;
    auto sent = bob.run(id, bytesOf(bobRun), bobRun.m_fFinishTime, car);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200) << sent->body;
    EXPECT_EQ(parse(sent->body)["rank"].asInt(), 1);

    // Ann fetches the record's ghost and races: the same driver, the same time, a later run ranks second.
    auto runs = ann.http.Get(("/kestrun/levels/" + id + "/runs").c_str());
    ASSERT_TRUE(runs);
    Json::Value record = parse(runs->body)["runs"][0];
    EXPECT_EQ(record["name"].asString(), "Bob");
    auto ghost =
        ann.http.Get(("/kestrun/levels/" + id + "/runs/" + record["run"].asString() + ".rep").c_str());
    ASSERT_TRUE(ghost);
    ASSERT_EQ(ghost->status, 200);
    CARGAME::CCarGameRepObj ghostRun;
    ASSERT_TRUE(ghostRun.readVersion2_old(reinterpret_cast<const unsigned char*>(ghost->body.data()),
                                          ghost->body.size()));
    EXPECT_EQ(ghostRun.m_strMapKey, "shared:" + id);
    EXPECT_EQ(ghostRun.m_fFinishTime, bobRun.m_fFinishTime);
    CARGAME::CCarGameRepObj annRun;
    ASSERT_TRUE(raceRecorded(downloaded, id, annDir, &annRun));
    auto annSent = ann.run(id, bytesOf(annRun), annRun.m_fFinishTime, car);
    ASSERT_TRUE(annSent);
    ASSERT_EQ(annSent->status, 200) << annSent->body;
    EXPECT_EQ(parse(annSent->body)["rank"].asInt(), 2);

    // Bob's better run (his run played a little faster, still reaching the end) replaces his own.
    CARGAME::CCarGameRepObj faster = bobRun;
    const float scale = 0.97f;
    for (auto& s : faster.m_vecRepPosSequence) s.fTime *= scale;
    for (auto& c : faster.m_vecChangeCarTime) c.fTime *= scale;
    faster.m_fFinishTime *= scale;
    auto better = bob.run(id, bytesOf(faster), faster.m_fFinishTime, car);
    ASSERT_TRUE(better);
    ASSERT_EQ(better->status, 200) << better->body;
    EXPECT_EQ(parse(better->body)["rank"].asInt(), 1);
    runs = ann.http.Get(("/kestrun/levels/" + id + "/runs").c_str());
    ASSERT_TRUE(runs);
    Json::Value rows = parse(runs->body)["runs"];
    ASSERT_EQ(rows.size(), 2u) << runs->body;
    EXPECT_EQ(rows[0]["name"].asString(), "Bob");
    EXPECT_NEAR(rows[0]["time"].asDouble(), faster.m_fFinishTime, 1e-3);
    EXPECT_EQ(rows[1]["name"].asString(), "Ann");
    auto old = ann.http.Get(("/kestrun/levels/" + id + "/runs/" + record["run"].asString() + ".rep").c_str());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 404);
    EXPECT_EQ(server.stopWith(SIGTERM), 0) << server.output();
}
