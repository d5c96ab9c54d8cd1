// Every map of the catalogue raced by the built-in driver, as the program runs it: the level loads,
// the car drives 60 s of race time (or reaches the finish) without a crash, a lost body or a stall,
// and placement is the same on every run. One race is drawn, to see ground, sky and pickups on screen.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/bodynode/CoinNode.h"
#include "game/bodynode/GasNode.h"
#include "game/bodynode/RaceCar.h"
#include "game/bodynode/Terrain.h"
#include "game/bodynode/TreeNode.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GB2ShapeCache.h"
#include "game/data/GameDataLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

const char* const kMaps[] = {"countryside", "pvpmap",     "desert",    "forest",      "arctic",
                             "moon",        "pvp_meadow", "pvp_dunes", "pvp_glacier", "pvp_crater"};

Json::Value race(const testsupport::TempDir& dir, const std::string& map, const std::string& tag, int frames,
                 testsupport::ProcessResult* result, const std::vector<std::string>& extra = {}) {
    std::string summary = dir.file(map + tag + ".json");
    std::vector<std::string> argv = {testsupport::binPath("kestrun"),
                                     "--fixed-dt",
                                     "--race",
                                     map,
                                     "--autopilot",
                                     "--frames",
                                     std::to_string(frames),
                                     "--summary",
                                     summary,
                                     "--data-dir",
                                     dir.file(map + tag + "-data")};
    if (extra.empty()) argv.push_back("--no-gl");
    argv.insert(argv.end(), extra.begin(), extra.end());
    *result = runProcess(argv, {}, 300);
    return testsupport::readJson(summary);
}

// The shipped game in this process, as start-up loads it, with a save in a directory of its own; races
// are built as the program builds them and stepped frame by frame.
class InProcessRace : public ::testing::Test {
protected:
    void SetUp() override {
        kengine::FileUtils& fu = kengine::FileUtils::getInstance();
        m_savedPaths = fu.getSearchPaths();
        fu.setSearchPaths({testsupport::resourcesDir()});
        GB2ShapeCache::sharedGB2ShapeCache()->addShapesWithFile("stoneShapeDefs.plist");
        GameDataLoader::m_instance.init();
        MapInfoLoader::m_instance.init();
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "in-process race"));
        for (const std::string& car : GameDataLoader::m_instance.getCarKeys()) {
            CarInfo_DB row = DBHandler::defaultCarRow(car);
            ASSERT_TRUE(DBHandler::m_instance.updateCar(row));
        }
        AutoTerrainConfigLoader::m_instance.init();
        GameNodeParamLoader::m_instance.init();
        kengine::Director::getInstance()->setDesignResolutionSize(1136, 640);
    }
    void TearDown() override {
        kengine::Director::getInstance()->reset();
        kengine::AutoreleasePool::instance().clear();
        DBHandler::m_instance.close();
        kengine::FileUtils::getInstance().setSearchPaths(m_savedPaths);
    }
    // A fresh race on map with car, built and shown (one frame).
    static GameNode* start(const std::string& map, const std::string& car) {
        kengine::Director* d = kengine::Director::getInstance();
        d->reset();
        d->runWithScene(GameNode::scene(map, car, nullptr, false, 1));
        d->mainLoop(1.0f / 60);
        kengine::Scene* s = d->getRunningScene();
        return s && !s->getChildren().empty() ? dynamic_cast<GameNode*>(s->getChildren().front()) : nullptr;
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) kengine::Director::getInstance()->mainLoop(1.0f / 60);
    }

    testsupport::TempDir m_dir;
    std::vector<std::string> m_savedPaths;
};

}  // namespace

TEST_F(InProcessRace, NoCarCreepsBeforeTheFirstTouch) {
    // With no pedal the wheels roll freely: only a car that starts at rest on level ground stays put.
    for (const char* map : kMaps) {
        for (const std::string& car : GameDataLoader::m_instance.getCarKeys()) {
            SCOPED_TRACE(std::string(map) + ":" + car);
            GameNode* g = start(map, car);
            ASSERT_TRUE(g && g->getHero());
            const b2Vec2 at = g->getHero()->getBody()->GetPosition();
            frames(600);
            EXPECT_EQ(g->getGameState(), kGameStateReady);
            const b2Vec2 now = g->getHero()->getBody()->GetPosition();
            EXPECT_LT(std::fabs(now.x - at.x), 0.5f) << "from " << at.x << " to " << now.x;
            // It stands on its wheels, on top of the ground, and the first press drives it.
            EXPECT_NEAR(g->getHero()->getBody()->GetAngle(), 0, 0.1f);
            g->pressPedal(kOperateAccelerate);
            frames(120);
            EXPECT_GT(g->getHero()->getBody()->GetPosition().x, now.x + 3);
        }
    }
}

TEST_F(InProcessRace, NothingIsPlacedDownInAChasm) {
    // A car's height under the straight line from lip to lip is down in the pit.
    const float kCarHeight = 2.0f;
    int placedOverAll = 0, chasmsOverAll = 0;
    for (const char* map : kMaps) {
        SCOPED_TRACE(map);
        GameNode* g = start(map, "jeep");
        ASSERT_TRUE(g && g->getTerrain());
        // The chasms the recipe cuts, metres along the level: every kind has AT WIDTH first.
        struct Chasm {
            float from, to;
        };
        std::vector<Chasm> chasms;
        const std::string recipe =
            testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/maps/recipes/" + map + ".txt");
        for (const std::string& line : GameUtil::splitLines(recipe)) {
            char kind[16] = {0};
            float at = 0, width = 0;
            if (sscanf(line.c_str(), "%15s = %f %f", kind, &at, &width) == 3 &&
                (std::string(kind) == "jump" || std::string(kind) == "bridge" ||
                 std::string(kind) == "conveyor" || std::string(kind) == "drawbridge" ||
                 std::string(kind) == "cliff"))
                chasms.push_back({at, at + width});
        }
        // Placement as the camera passes over the whole level, ahead of the car (so no bridge is on yet).
        Terrain* t = g->getTerrain();
        const float zoom = t->getZoom();
        for (float x = 0; x < g->getLevelSize().width; x += 200) {
            g->getGameLayer()->setPosition(-x * zoom, g->getGameLayer()->getPositionY());
            t->update(0);
        }
        const std::vector<b2Vec2>& outline = g->getTerrainPoints();
        const float heightM = g->getLevelSize().height / 48;
        auto groundAt = [&](float x) {
            for (size_t i = 1; i < outline.size(); ++i)
                if (outline[i].x >= x) return outline[i].y + heightM;
            return outline.back().y + heightM;
        };
        int placed = 0;
        for (kengine::Node* n : g->getGameLayer()->getChildren()) {
            b2Vec2 p;
            const char* what = nullptr;
            if (auto* coin = dynamic_cast<CoinNode*>(n)) {
                p = coin->getBody()->GetPosition(), what = "coin";
            } else if (auto* can = dynamic_cast<GasNode*>(n)) {
                p = can->getBody()->GetPosition(), what = "can";
            } else if (auto* tree = dynamic_cast<TreeNode*>(n)) {
                p = b2Vec2(tree->getActiveNeedPosition().x / 48, tree->getActiveNeedPosition().y / 48),
                what = "tree";
            } else {
                continue;
            }
            ++placed;
            for (const Chasm& c : chasms) {
                if (p.x <= c.from || p.x >= c.to) continue;
                const float a = groundAt(c.from), b = groundAt(c.to);
                const float lipLine = a + (b - a) * (p.x - c.from) / (c.to - c.from);
                EXPECT_GE(p.y, lipLine - kCarHeight) << what << " at " << p.x << " m, " << p.y << " m";
            }
        }
        EXPECT_GT(placed, 50);
        placedOverAll += placed;
        chasmsOverAll += int(chasms.size());
    }
    EXPECT_GT(chasmsOverAll, 20);
}

TEST(WorldRace, TheDriverGetsFarOnEveryMap) {
    testsupport::TempDir dir;
    for (const char* map : kMaps) {
        SCOPED_TRACE(map);
        testsupport::ProcessResult r;
        // The driver settles the car for a second first; 62 s of frames hold 60 s of race time.
        Json::Value s = race(dir, map, "", 62 * 60, &r);
        ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
        ASSERT_TRUE(s.isObject()) << r.output;
        EXPECT_EQ(s["map"].asString(), map);
        const double distance = s["distance_m"].asDouble(), time = s["race_time_s"].asDouble();
        ASSERT_TRUE(std::isfinite(distance) && std::isfinite(time));
        // A car that sank through the ground, flew off or stalled would be far short of this.
        EXPECT_GE(distance, 450) << s.toStyledString();
        const bool finished = s["state"].asString() == "over" && s["reason"].asString().empty();
        EXPECT_TRUE(time > 59 || finished) << s.toStyledString();
        EXPECT_GT(s["coins_run"].asInt(), 0) << "no coin on the way: placement is missing";
    }
}

TEST(WorldRace, PlacementIsTheSameOnEveryRun) {
    testsupport::TempDir dir;
    testsupport::ProcessResult r1, r2;
    Json::Value a = race(dir, "forest", "a", 40 * 60, &r1);
    Json::Value b = race(dir, "forest", "b", 40 * 60, &r2);
    ASSERT_TRUE(a.isObject() && b.isObject());
    EXPECT_EQ(a["coins_run"].asInt(), b["coins_run"].asInt());
    EXPECT_EQ(a["distance_m"].asInt(), b["distance_m"].asInt());
    EXPECT_FLOAT_EQ(a["fuel"].asFloat(), b["fuel"].asFloat());
}

TEST(WorldRace, ARaceShowsSkyAboveAndGroundBelow) {
    testsupport::TempDir dir;
    testsupport::ProcessResult r;
    std::string shot = dir.file("desert.png");
    Json::Value s = race(dir, "desert", "shot", 150, &r, {"--headless", "--screenshot", shot});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    kengine::Image img;
    if (!img.initWithFile(shot)) GTEST_SKIP() << "no pixels from this GL context";
    ASSERT_GT(img.getWidth(), 0);
    auto rgb = [&](int x, int y) {
        uint32_t p = img.pixelAt(x, y);
        return std::vector<int>{int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff)};  // RGBA
    };
    const int w = img.getWidth(), h = img.getHeight();
    // Desert sky is a pale warm yellow; its sandstone ground is a darker orange brown.
    std::vector<int> sky = rgb(w / 2, h / 5), ground = rgb(w / 2, h - h / 8);
    EXPECT_GT(sky[0], 200) << sky[0] << "," << sky[1] << "," << sky[2];
    EXPECT_GT(sky[1], 150);
    EXPECT_GT(ground[0], 140) << ground[0] << "," << ground[1] << "," << ground[2];
    EXPECT_LT(ground[2], 120);
    EXPECT_GT(sky[0] + sky[1] + sky[2], ground[0] + ground[1] + ground[2] + 60);
}
