// A whole single-player run by the built-in driver, as the program plays it: the race rules pay the
// checkpoints and the pickups, the car runs out of fuel, the run is settled, and the summary and the
// save file agree on the coins and the best distance.
//
// The run takes a long level without chasms (tests/data/rules/longrun.svg, made from the recipe beside
// it) so that fuel, not a fall, ends it. The program reads a resource tree of links to the built one
// whose map catalogue puts that level first (so the first start unlocks it).
#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/app/GameConstants.h"
#include "protocol/Rc4.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::runProcess;

namespace {

// Frames of the built-in driver on the long level that take it past 500 m but not out of fuel.
const char* const kPastFirstCheckPointFrames = "3000";

const char* const kCatalogue =
    "#MAPINFOS,,,,,\n"
    "key,name,type,gravityScale,theme,price\n"
    "longrun,Long Run,endless,1.0,country,0\n"
    "countryside,Countryside,endless,1.0,country,0\n"
    "\n"
    "#DEBUGLEVEL,\n"
    "name,value\n"
    "physics_debug_draw,0\n";

// The built resource tree, linked entry by entry, with the catalogue and the level replaced.
bool makeResources(const std::string& dir) {
    fs::path built(testsupport::resourcesDir());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(built, ec)) {
        if (entry.path().filename() == "decode") continue;
        fs::create_symlink(entry.path(), fs::path(dir) / entry.path().filename(), ec);
        if (ec) return false;
    }
    fs::create_directories(fs::path(dir) / "decode", ec);
    for (const auto& entry : fs::directory_iterator(built / "decode", ec)) {
        if (entry.path().filename() == "MapInfo.ab") continue;
        fs::create_symlink(entry.path(), fs::path(dir) / "decode" / entry.path().filename(), ec);
        if (ec) return false;
    }
    std::string level = testsupport::readFile(testsupport::testDataDir() + "/rules/longrun.svg");
    return !level.empty() &&
           testsupport::writeFile(dir + "decode/MapInfo.ab", Rc4::apply(kConfigFileKey(), kCatalogue)) &&
           testsupport::writeFile(dir + "decode/longrun.ab", Rc4::apply(kConfigFileKey(), level));
}

// One integer from a plain SQLite file; -1 when it cannot be read.
int queryInt(const std::string& db, const char* sql) {
    sqlite3* h = nullptr;
    int value = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return value;
}

}  // namespace

TEST(RulesRun, AnAutopilotRunEndsByFuelAndIsSavedAsSummarised) {
    testsupport::TempDir dir;
    std::string res = dir.file("res/");
    fs::create_directories(res);
    ASSERT_TRUE(makeResources(res));
    std::string summary = dir.file("summary.json");
    std::string data = dir.file("data");
    auto r = runProcess(
        {testsupport::binPath("kestrun"), "--race", "longrun", "--autopilot", "--no-gl", "--fixed-dt",
         "--frames", "30000", "--resources", res, "--summary", summary, "--data-dir", data},
        {}, 240);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    Json::Value s = testsupport::readJson(summary);
    ASSERT_TRUE(s.isObject()) << testsupport::readFile(summary);
    EXPECT_EQ(s["map"].asString(), "longrun");
    EXPECT_EQ(s["state"].asString(), "over");
    EXPECT_EQ(s["reason"].asString(), "OUT OF FUEL")
        << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    EXPECT_LE(s["fuel"].asDouble(), 0.0);
    int distance = s["distance_m"].asInt();
    int coinsRun = s["coins_run"].asInt();
    // Every checkpoint passed is paid once; a first start begins with no coins.
    EXPECT_GT(distance, 1000);
    const int bonuses[] = {2000, 2600, 3379, 4393, 5712, 7425};
    int checkPoints = 0;
    for (int n = 1; n <= distance / 500 && n <= 6; ++n) checkPoints += bonuses[n - 1];
    EXPECT_GE(coinsRun, checkPoints + 50 * s["air_bonuses"].asInt() + 1000 * s["flips"].asInt());
    EXPECT_EQ(s["coins_total"].asInt(), coinsRun);
    EXPECT_GE(s["best_m"].asInt(), distance);

    std::string plain = dir.file("plain.db");
    auto conv = runProcess({testsupport::binPath("kestrun-savedb"), "decipher", data + "/data.db", plain});
    ASSERT_EQ(conv.exitCode, 0) << conv.output;
    EXPECT_EQ(queryInt(plain, "SELECT COIN FROM USERINFO"), s["coins_total"].asInt());
    // gameOver saves the distance where the car stopped; the summary reads the car after that frame.
    int saved = queryInt(plain, "SELECT BESTDISTANCE FROM MAPINFO WHERE MAPKEY='longrun'");
    EXPECT_NEAR(saved, distance, 1);
}

// The frame limit ends the program in the middle of a run past the first checkpoint: the run is settled
// (best distance and coins saved together), so a second run does not pay that checkpoint again.
TEST(RulesRun, ARunStoppedPastTheFirstCheckPointIsSettledAndNotPaidTwice) {
    testsupport::TempDir dir;
    std::string res = dir.file("res/");
    fs::create_directories(res);
    ASSERT_TRUE(makeResources(res));
    std::string summary = dir.file("summary.json"), data = dir.file("data"), plain = dir.file("plain.db");
    auto runFor = [&](const char* frames) {
        auto r = runProcess(
            {testsupport::binPath("kestrun"), "--race", "longrun", "--autopilot", "--no-gl", "--fixed-dt",
             "--frames", frames, "--resources", res, "--summary", summary, "--data-dir", data},
            {}, 240);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::filesystem::remove(plain);
        auto conv =
            runProcess({testsupport::binPath("kestrun-savedb"), "decipher", data + "/data.db", plain});
        EXPECT_EQ(conv.exitCode, 0) << conv.output;
        return testsupport::readJson(summary);
    };
    Json::Value first = runFor(kPastFirstCheckPointFrames);
    ASSERT_TRUE(first.isObject());
    EXPECT_EQ(first["state"].asString(), "racing");
    ASSERT_GT(first["best_m"].asInt(), 500) << "the run did not pass the first checkpoint";
    EXPECT_EQ(queryInt(plain, "SELECT BESTDISTANCE FROM MAPINFO WHERE MAPKEY='longrun'"),
              first["best_m"].asInt());
    int coinsAfterFirst = queryInt(plain, "SELECT COIN FROM USERINFO");
    EXPECT_EQ(coinsAfterFirst, first["coins_total"].asInt());
    EXPECT_GE(coinsAfterFirst, 2000);

    // The same stretch again: the pickups pay, checkpoint 1 does not.
    Json::Value second = runFor(kPastFirstCheckPointFrames);
    ASSERT_TRUE(second.isObject());
    int earned = queryInt(plain, "SELECT COIN FROM USERINFO") - coinsAfterFirst;
    EXPECT_EQ(earned, second["coins_run"].asInt());
    EXPECT_LT(second["coins_run"].asInt(), 2000);
}
