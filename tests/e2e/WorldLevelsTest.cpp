// Every level of the map catalogue: the committed file is what its recipe makes, it holds the objects a
// race needs, and the world content the catalogue promises (lengths by map type, spans, roofs, icicles).
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "game/data/MapInfoLoader.h"
#include "game/levelgeom/SVGParser.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

std::string source(const std::string& rel) { return std::string(KESTRUN_SOURCE_DIR) + "/" + rel; }

std::string kindOf(const std::string& gameData) {
    std::string first = gameData.substr(0, gameData.find(','));
    size_t eq = first.find('=');
    return eq == std::string::npos ? first : first.substr(eq + 1);
}

struct Level {
    std::string key, path;
    MAPTYPE type = MAPTYPE_NORMAL;
    std::string theme;
};

std::vector<Level> catalogue() {
    std::string text = testsupport::readFile(source("assets/config/MapInfo.csv"));
    MapInfoLoader maps;
    maps.loadLines(GameUtil::splitLines(text));
    std::vector<Level> out;
    for (const auto* list : {&maps.getNormalMaps(), &maps.getPvpMaps()})
        for (const MapInfo& m : *list)
            out.push_back({m.strMapKey,
                           (m.eMapType == MAPTYPE_PVP ? "assets/maps/pvp/" : "assets/maps/endless/") +
                               m.strMapKey + ".svg",
                           m.eMapType, m.strTheme});
    return out;
}

}  // namespace

TEST(WorldLevels, EveryCommittedLevelIsWhatItsRecipeMakes) {
    testsupport::TempDir dir;
    for (const Level& level : catalogue()) {
        SCOPED_TRACE(level.key);
        std::string recipe = source("assets/maps/recipes/" + level.key + ".txt");
        ASSERT_FALSE(testsupport::readFile(recipe).empty()) << "no recipe for " << level.key;
        auto r = runProcess(
            {testsupport::binPath("kestrun-levelgen"), recipe, "-o", dir.file(level.key + ".svg")});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(testsupport::readFile(dir.file(level.key + ".svg")) ==
                    testsupport::readFile(source(level.path)))
            << level.path << " differs from its recipe: regenerate it (docs/world.md)";
    }
}

TEST(WorldLevels, EveryLevelHoldsARaceAndTheWorldItPromises) {
    std::map<std::string, int> kindsOverAll;
    for (const Level& level : catalogue()) {
        SCOPED_TRACE(level.key);
        std::string svg = testsupport::readFile(source(level.path));
        ASSERT_FALSE(svg.empty());
        b2World world(b2Vec2(0, -12));
        std::map<std::string, std::vector<b2Body*>> kinds;
        kengine::RefPtr<SVGParser> p = SVGParser::parserWithSVGData(
            svg, &world, SVGParserSettings(),
            [&](BodyAttr* a) { kinds[kindOf(a->gameAttribs)].push_back(a->body); });
        ASSERT_TRUE(p->isReadOk());
        EXPECT_EQ(kinds["herocar"].size(), 1u);
        EXPECT_EQ(kinds["terrain"].size(), 1u);
        // The reader collects one hanging outline: a second would be joined to the first into one roof.
        EXPECT_LE(kinds["terrain2"].size(), 1u);
        ASSERT_EQ(kinds["end"].size(), 1u);
        for (const auto& k : kinds) kindsOverAll[k.first] += int(k.second.size());

        // A finish a minute or two away on a PvP map, far away on a normal one.
        const float endX = kinds["end"][0]->GetPosition().x;
        if (level.type == MAPTYPE_PVP) {
            EXPECT_GT(endX, 800);
            EXPECT_LT(endX, 2000);
        } else {
            EXPECT_GT(endX, 3000);
        }
        // The outline runs left to right with points close enough for the terrain to keep.
        const std::vector<b2Vec2>& pts = p->getTerrainPoints();
        ASSERT_GT(pts.size(), 400u);
        for (size_t i = 1; i < pts.size(); ++i) ASSERT_GE(pts[i].x, pts[i - 1].x - 1e-3f) << i;
        EXPECT_GT(pts.back().x, endX);
        // Every chasm has its cliff sensor; a hanging roof belongs to the snow maps here.
        if (!p->getTerrain2Points().empty()) { EXPECT_EQ(level.theme, "scene/snow"); }
        if (!kinds["ice"].empty()) { EXPECT_FALSE(p->getTerrain2Points().empty()); }
    }
    // Across the catalogue: bridges of all three kinds, chasms, icicles and a hanging terrain.
    for (const char* kind : {"bridge", "bridge2", "drawbridge", "cliff", "ice", "terrain2"})
        EXPECT_GT(kindsOverAll[kind], 0) << kind;
    EXPECT_GE(kindsOverAll["bridge"] + kindsOverAll["bridge2"] + kindsOverAll["drawbridge"], 10);
}

TEST(WorldLevels, OutsideItsCaveTheSkyIsOpen) {
    for (const Level& level : catalogue()) {
        SCOPED_TRACE(level.key);
        // The caves the recipe asks for, metres along the level.
        std::vector<std::pair<float, float>> caves;
        for (const std::string& line : GameUtil::splitLines(
                 testsupport::readFile(source("assets/maps/recipes/" + level.key + ".txt")))) {
            float from = 0, to = 0, clearance = 0;
            if (sscanf(line.c_str(), "cave = %f %f %f", &from, &to, &clearance) == 3)
                caves.push_back({from, to});
        }
        b2World world(b2Vec2(0, -12));
        std::map<std::string, std::vector<b2Body*>> kinds;
        kengine::RefPtr<SVGParser> p = SVGParser::parserWithSVGData(
            testsupport::readFile(source(level.path)), &world, SVGParserSettings(),
            [&](BodyAttr* a) { kinds[kindOf(a->gameAttribs)].push_back(a->body); });
        ASSERT_TRUE(p->isReadOk());
        const std::vector<b2Vec2>& roof = p->getTerrain2Points();
        ASSERT_EQ(roof.empty(), caves.empty());
        if (roof.empty()) continue;
        // The roof as the race gives it physics: edges between its points.
        b2Body* body = kinds["terrain2"].front();
        for (size_t i = 1; i < roof.size(); ++i) {
            if ((roof[i] - roof[i - 1]).LengthSquared() < 1e-4f) continue;
            b2EdgeShape edge;
            edge.SetTwoSided(roof[i - 1], roof[i]);
            body->CreateFixture(&edge, 0);
        }
        const float heightM = p->getSvgSize().height / 48, lengthM = p->getSvgSize().width / 48;
        const std::vector<b2Vec2>& ground = p->getTerrainPoints();
        auto groundAt = [&](float x) {
            for (size_t i = 1; i < ground.size(); ++i)
                if (ground[i].x >= x) return ground[i].y + heightM;
            return ground.back().y + heightM;
        };
        // Only the roof counts: spans, sensors and icicles are other bodies.
        struct Upward : b2RayCastCallback {
            b2Body* roof = nullptr;
            bool hit = false;
            float ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2&, float) override {
                if (f->GetBody() != roof) return -1;
                hit = true;
                return 0;
            }
        };
        int inside = 0;
        for (float x = 10; x < lengthM - 10; x += 5) {
            bool underRoof = false, nearRoof = false;
            for (const auto& c : caves) {
                underRoof = underRoof || (x > c.first && x < c.second);
                nearRoof = nearRoof || (x > c.first - 40 && x < c.second + 40);  // where the roof comes down
            }
            if (nearRoof && !underRoof) continue;
            Upward up;
            up.roof = body;
            const float y = groundAt(x) + 1;
            world.RayCast(&up, b2Vec2(x, y), b2Vec2(x, y + 500));
            EXPECT_EQ(up.hit, underRoof) << "at " << x << " m";
            inside += underRoof;
        }
        EXPECT_GT(inside, 0);
    }
}

TEST(WorldLevels, TheGeneratorRefusesWorldFeaturesThatCannotWork) {
    testsupport::TempDir dir;
    const std::string base = "name = a\nlength_m = 800\nheight_m = 60\nbase_m = 30\n";
    struct Case {
        const char* extra;
        int exitCode;
        const char* says;
    } cases[] = {
        {"bridge = 300 2 10\n", 2, "'bridge' needs"},
        {"drawbridge = 300 6 10\n", 2, "'drawbridge' needs"},
        {"drawbridge = 300 6 10 0\n", 2, "wider than its board"},
        {"conveyor = 300 8 10 a/b\n", 2, "'conveyor' needs"},
        {"jump = 300 12 8 3 10\n", 2, "'jump' needs"},
        {"icicle = 300 3\n", 2, "hangs outside every cave"},
        {"cave = 300 400 5\nicicle = 350 5.5\n", 2, "reaches the ground"},
        {"cave = 300 310 5\n", 2, "'cave' needs"},
        {"start_m = 40\n", 2, "the car must start on the flat start"},
        {"cave = 200 300 5\ncave = 400 500 5\n", 2, "'cave' may appear once"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("recipe.txt");
        testsupport::writeFile(path, base + c.extra);
        auto r = runProcess({testsupport::binPath("kestrun-levelgen"), path, "-o", dir.file("out.svg")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.extra << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.extra << r.output;
    }
}
