// The single-player loop through the real screens, headless: map selection, car selection (unlocking a
// car with coins from a prepared save file), the upgrade screen (buying levels), the race driven by the
// built-in driver, and, once the run is over, the game-over pop-up back to map selection. The touches
// are the player's, at the places the shipped layouts put the cards and buttons (1136 × 640).
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "game/app/GameConstants.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "support/TestSupport.h"

namespace {

// Where the shipped layouts put things, in design points (y up).
struct Point {
    int x, y;
};
constexpr Point kFirstMapCard = {142, 320};
constexpr Point kCarCard[] = {{146, 315}, {438, 315}};  // jeep, buggy
constexpr Point kConfirmOk = {428, 224};
constexpr Point kUpgradeTile[] = {{221, 391}, {411, 391}, {221, 201}, {411, 201}};
constexpr Point kUpgradeButton = {838, 153};
constexpr Point kStartButton = {1000, 54};
constexpr Point kSky = {568, 610};  // nothing there in a race or on map selection

// A touch script of taps (down, and up two frames later).
class Script {
public:
    Script& tap(long frame, Point p) {
        m_text +=
            std::to_string(frame) + ", down, " + std::to_string(p.x) + ", " + std::to_string(p.y) + "\n";
        m_text +=
            std::to_string(frame + 2) + ", up, " + std::to_string(p.x) + ", " + std::to_string(p.y) + "\n";
        return *this;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

std::string passphrase() { return PlatFormUtil::openUDIDForIdentifier(GameConstants::defaultDbIdentifier()); }

// The catalogues of the shipped data, for reading and writing save files here.
class SaveFiles {
public:
    SaveFiles() {
        kengine::FileUtils& fu = kengine::FileUtils::getInstance();
        m_savedPaths = fu.getSearchPaths();
        fu.setSearchPaths({testsupport::resourcesDir()});
        m_savedCars = GameDataLoader::m_instance;
        m_savedMaps = MapInfoLoader::m_instance;
        GameDataLoader::m_instance.init();
        MapInfoLoader::m_instance.init();
    }
    ~SaveFiles() {
        DBHandler::m_instance.close();
        GameDataLoader::m_instance = m_savedCars;
        MapInfoLoader::m_instance = m_savedMaps;
        kengine::FileUtils::getInstance().setSearchPaths(m_savedPaths);
    }
    // A first-start save in dir with the player's coins set.
    bool write(const std::string& dir, int coins) {
        kengine::FileUtils::getInstance().createDirectories(dir);
        if (!DBHandler::m_instance.initWithFile(dir + "/data.db", passphrase())) return false;
        UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
        user->nCoin = coins;
        bool ok = DBHandler::m_instance.updateUser(user);
        DBHandler::m_instance.close();
        return ok;
    }
    DBHandler& open(const std::string& dir) {
        EXPECT_TRUE(DBHandler::m_instance.initWithFile(dir + "/data.db", passphrase()));
        return DBHandler::m_instance;
    }

private:
    std::vector<std::string> m_savedPaths;
    GameDataLoader m_savedCars;
    MapInfoLoader m_savedMaps;
};

// Runs the game headless on a script; the summary of the last race.
Json::Value play(const std::string& dir, const Script& script, long frames) {
    testsupport::writeFile(dir + "/touches", script.text());
    std::string summary = dir + "/summary.json";
    auto r = testsupport::runProcess(
        {testsupport::binPath("kestrun"), "--no-gl", "--fixed-dt", "--autopilot", "--frames",
         std::to_string(frames), "--touch-script", dir + "/touches", "--summary", summary, "--data-dir", dir},
        {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Assert failed"), std::string::npos) << r.output;
    return testsupport::readJson(summary);
}

constexpr long kStartFrame = 220;
constexpr long kRaceFrames = 1200;  // 20 s of race

}  // namespace

TEST(GarageLoop, UnlockedCarsAndBoughtLevelsAreSavedAndFeltInTheRace) {
    // Each pair races the same car for the same time from the same start frame; the second bought levels
    // first. A higher engine level goes further; a bigger tank has more fuel left.
    struct Run {
        int coins;
        int upgrades;  // levels of the tile bought before the start
    };
    struct Case {
        const char* name;
        int card;  // 0 jeep (unlocked at the first start), 1 buggy (15000 coins)
        int tile;
        int32_t CarInfo_DB::*column;
        Run lower, higher;
        const char* metric;
    } cases[] = {
        // buggy engine 3/11: 800 and 1200 coins for the first two levels
        {"buggy engine", 1, 0, &CarInfo_DB::nEngine, {15000, 0}, {17000, 2}, "distance_m"},
        // jeep tank 1/7 (the fuel tank is the POWER level)
        {"jeep tank", 0, 3, &CarInfo_DB::nPower, {0, 0}, {2000, 2}, "fuel"},
    };
    SaveFiles saves;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Json::Value results[2];
        int levels[2] = {0, 0};
        const Run* runs[2] = {&c.lower, &c.higher};
        for (int i = 0; i < 2; ++i) {
            std::string data = dir.path() + (i ? "higher" : "lower");
            ASSERT_TRUE(saves.write(data, runs[i]->coins));
            Script script;
            script.tap(20, kFirstMapCard);
            if (c.card == 1) script.tap(60, kCarCard[1]).tap(80, kConfirmOk);
            script.tap(100, kCarCard[c.card]).tap(140, kUpgradeTile[c.tile]);
            for (int k = 0; k < runs[i]->upgrades; ++k) script.tap(160 + 20 * k, kUpgradeButton);
            script.tap(kStartFrame, kStartButton);
            results[i] = play(data, script, kStartFrame + kRaceFrames);
            ASSERT_TRUE(results[i].isObject());
            EXPECT_EQ(results[i]["map"].asString(), "countryside");
            EXPECT_EQ(results[i]["car"].asString(), c.card == 1 ? "buggy" : "jeep");
            EXPECT_EQ(results[i]["state"].asString(), "racing");

            DBHandler& db = saves.open(data);
            const std::string car = c.card == 1 ? "buggy" : "jeep";
            ASSERT_TRUE(db.isCarUnlocked(car));
            levels[i] = db.getCarDBByKey(car).*c.column;
            // Every coin went on the unlock and the levels; what the save holds is the run's own, settled
            // as the frame limit ended the program.
            EXPECT_EQ(db.getUserInfo()->nCoin, results[i]["coins_run"].asInt());
            EXPECT_EQ(db.getUserInfo()->nCoin, results[i]["coins_total"].asInt());
            db.close();
        }
        EXPECT_EQ(levels[1], levels[0] + c.higher.upgrades);
        EXPECT_GT(results[0]["race_time_s"].asDouble(), 15.0);
        EXPECT_DOUBLE_EQ(results[1]["race_time_s"].asDouble(), results[0]["race_time_s"].asDouble());
        EXPECT_GT(results[1][c.metric].asDouble(), results[0][c.metric].asDouble())
            << "lower: " << results[0].toStyledString() << "higher: " << results[1].toStyledString();
    }
}

TEST(GarageLoop, AFinishedRunGoesBackToMapSelectionAndTheLoopStartsAgain) {
    SaveFiles saves;
    testsupport::TempDir dir;
    std::string data = dir.path() + "game";
    ASSERT_TRUE(saves.write(data, 0));
    // Into a race with the jeep; then a tap in the sky every half second, which does nothing in the race
    // and leaves the game-over pop-up once it has been up 2 s. At the end the same route starts a second
    // race: were the first still running, those taps would land in the race instead.
    constexpr long kSecondRoute = 12000;
    Script script;
    script.tap(20, kFirstMapCard).tap(60, kCarCard[0]).tap(kStartFrame, kStartButton);
    for (long f = kStartFrame + 120; f < kSecondRoute - 60; f += 30) script.tap(f, kSky);
    script.tap(kSecondRoute, kFirstMapCard)
        .tap(kSecondRoute + 40, kCarCard[0])
        .tap(kSecondRoute + 120, kStartButton);
    Json::Value last = play(data, script, kSecondRoute + 180);
    ASSERT_TRUE(last.isObject());
    EXPECT_EQ(last["map"].asString(), "countryside");
    EXPECT_EQ(last["car"].asString(), "jeep");
    EXPECT_LT(last["race_time_s"].asDouble(), 2.0) << last.toStyledString();

    // The first run was settled: its coins and best distance are in the save.
    DBHandler& db = saves.open(data);
    EXPECT_GT(db.getUserInfo()->nCoin, 0);
    auto map = db.getMapsDB().find("countryside");
    ASSERT_NE(map, db.getMapsDB().end());
    EXPECT_GT(map->second.nBestDistance, 0);
    db.close();
}
