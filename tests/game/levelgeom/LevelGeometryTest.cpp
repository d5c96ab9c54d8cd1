// A level's geometry as the server reads it is the race scene's own: on every shipped PvP map the ground
// outline is the points the scene's ground joins with its edges, where they lie in the world, and the
// end is where the scene's end sensor stands. And the lowest ground at x, as the upload checks ask it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/bodynode/Terrain.h"
#include "game/levelgeom/LevelGeometry.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/levelsvg/RaceTestSupport.h"

using racetest::RaceTest;

namespace {

using LevelGeometryTest = RaceTest;

TEST_F(LevelGeometryTest, EveryPvpMapReadsAsTheRaceSceneBuildsIt) {
    for (const char* map : {"pvp_crater", "pvp_dunes", "pvp_glacier", "pvp_meadow"}) {
        SCOPED_TRACE(map);
        std::string svg =
            testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/maps/pvp/" + map + ".svg");
        ASSERT_FALSE(svg.empty());
        // The scene races the map under the test catalogue's key.
        ASSERT_TRUE(testsupport::writeFile(m_dir.file("decode/flat.ab"), Rc4::apply(kConfigFileKey(), svg)));
        GameNode* g = startRace();
        ASSERT_FALSE(g->isLeavingRace());
        ASSERT_NE(g->getTerrain(), nullptr);
        LevelGeometry level = LevelGeometry::read(svg, map);
        ASSERT_TRUE(level.ok()) << level.error();

        const std::vector<kengine::Vec2>& points = g->getTerrain()->getPoints();
        ASSERT_EQ(level.ground().size(), points.size());
        ASSERT_GT(points.size(), 100u);
        const b2Body* ground = g->getTerrain()->getBody();
        for (size_t k = 0; k < points.size(); ++k) {
            // Where the scene's edge from this point starts (Terrain::createEdges).
            b2Vec2 edgeStart =
                ground->GetWorldPoint(b2Vec2(points[k].x / PTM_RATIO, points[k].y / PTM_RATIO));
            ASSERT_EQ(level.ground()[k].x, edgeStart.x) << k;
            ASSERT_EQ(level.ground()[k].y, edgeStart.y) << k;
        }
        ASSERT_TRUE(level.hasEnd());
        EXPECT_EQ(level.endX(), g->getLevelLength());
    }
}

TEST(LevelGeometry, TheLowestGroundAtX) {
    // A rise, a chasm with a vertical wall and a floor, and an overhang that runs back over the floor.
    const char* svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"4800\" height=\"960\">"
        "<g inkscape:label=\"physics:level\">"
        "<path game_data=\"type=terrain\" physics=\"density=0\" d=\"M 0,480 "
        "C 480,480 960,480 1440,480 C 1440,600 1440,720 1440,720 C 1920,720 2400,720 2880,720 "
        "C 2400,480 2100,480 1920,480 C 2500,480 3500,480 4800,480\"/>"
        "<rect game_data=\"type=end\" physics=\"density=0\" x=\"4320\" y=\"240\" width=\"24\" "
        "height=\"192\"/>"
        "<rect game_data=\"type=end\" physics=\"density=0\" x=\"4560\" y=\"240\" width=\"24\" "
        "height=\"192\"/>"
        "</g></svg>";
    LevelGeometry level = LevelGeometry::read(svg, "test");
    ASSERT_TRUE(level.ok()) << level.error();
    EXPECT_FLOAT_EQ(level.endX(), 90.0f) << "the first end along the way";
    struct Case {
        float x;
        bool found;
        float y;
    } cases[] = {
        {-1.0f, false, 0},     // before the outline
        {10.0f, true, 10.0f},  // the rise
        {45.0f, true, 5.0f},   // the chasm's floor
        {50.0f, true, 5.0f},   // under the overhang, the floor
        {101.0f, false, 0},    // past the outline
        {3e38f, false, 0},     // what a hostile run may hold
    };
    for (const Case& c : cases) {
        float y = -1;
        EXPECT_EQ(level.groundAt(c.x, &y), c.found) << c.x;
        if (c.found) {
            EXPECT_NEAR(y, c.y, 0.05f) << c.x;
        }
    }
}

}  // namespace

// The car's start and the race rules the server holds a shared level to are the level checker's: on
// every checker fixture the start is the checker's herocar, and the first error the geometry can tell
// is the checker's first error, in its words.
TEST(LevelGeometry, TheStartAndTheRaceRulesAreTheCheckersOwn) {
    const std::string dir = std::string(KESTRUN_TEST_DATA_DIR) + "/levels/check/";
    for (const char* file : {"good.svg", "no-herocar.svg", "no-terrain.svg", "end-below-ground.svg",
                             "unknown-kind.svg", "relative-commands.svg", "group-transform.svg"}) {
        SCOPED_TRACE(file);
        LevelReport r = LevelCheck::checkFile(dir + file);
        LevelGeometry g = LevelGeometry::read(r.readerSvg, file);
        ASSERT_TRUE(g.ok()) << g.error();
        const LevelReport::Object* start = nullptr;
        for (const LevelReport::Object& o : r.objects)
            if (o.kind == "herocar") start = &o;
        ASSERT_EQ(g.hasStart(), start != nullptr);
        if (start) {
            EXPECT_FLOAT_EQ(g.start().x, start->position.x);
            EXPECT_FLOAT_EQ(g.start().y, start->position.y);
        }
        EXPECT_EQ(g.raceProblem(false), r.firstError());
    }
}

TEST(LevelGeometry, AShareableLevelNeedsAnEndAndItsLengthFollowsTheGround) {
    auto level = [](const std::string& ground, bool end) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"4800\" height=\"960\">"
               "<g inkscape:label=\"physics:level\"><path game_data=\"type=terrain\" physics=\"density=0\" "
               "d=\"" +
               ground +
               "\"/><rect game_data=\"type=herocar\" physics=\"density=0\" x=\"0\" y=\"300\" width=\"96\" "
               "height=\"48\"/>" +
               (end ? "<rect game_data=\"type=end\" physics=\"density=0\" x=\"2400\" y=\"-100\" width=\"24\" "
                      "height=\"96\"/>"
                    : "") +
               "</g></svg>";
    };
    // Flat at 10 m, then a 45-degree rise of 10 m over 10 m of x.
    const std::string flat =
        "M 0,480 C 480,480 960,480 1440,480 C 1600,320 1760,160 1920,0 "
        "C 2400,0 3600,0 4800,0";
    LevelGeometry open = LevelGeometry::read(level(flat, false), "open");
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open.raceProblem(false), "");
    EXPECT_EQ(open.raceProblem(true).rfind("no end:", 0), 0u) << open.raceProblem(true);
    LevelGeometry closed = LevelGeometry::read(level(flat, true), "closed");
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(closed.raceProblem(true), "");
    // A rect's body stands at its corner: from x 0 to 50, 30 m flat, 10 * sqrt(2) m up, 10 m flat.
    const float expected = 30.0f + 10.0f * std::sqrt(2.0f) + 10.0f;
    EXPECT_NEAR(closed.groundLength(closed.start().x, closed.endX()), expected, 0.05f);
    EXPECT_NEAR(closed.groundLength(closed.endX(), closed.start().x), expected, 0.05f);
    EXPECT_EQ(closed.groundLength(200, 300), 0.0f);
}
