// A level's geometry as the server reads it is the race scene's own: on every shipped PvP map the ground
// outline is the points the scene's ground joins with its edges, where they lie in the world, and the
// end is where the scene's end sensor stands. And the lowest ground at x, as the upload checks ask it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/bodynode/Terrain.h"
#include "game/levelgeom/LevelGeometry.h"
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
