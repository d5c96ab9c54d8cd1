// Level files an attacker (or a broken export) could hand the reader: each one once aborted the
// process inside Box2D or put NaN into the world. Now every one reads, logs what it left out, and
// the world it leaves steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/levelgeom/SVGParser.h"
#include "game/util/WorldLimits.h"
#include "support/TestSupport.h"

using kengine::RefPtr;

namespace {

// Pairs a level file with a fragment that must appear in the log. A file that must log several
// things has a row for each, so it is read again into a new world per row.
struct HostileLevel {
    const char* file;
    const char* logged;
};

const HostileLevel kLevels[] = {
    {"thin-rect.svg", "is too thin, too large or not finite"},
    {"rect-x-1e39.svg", "is not finite or beyond"},
    {"rotate-nan.svg", "transform is not finite"},
    {"arc-rx-1e38.svg", "an arc with radius"},
    {"dynamic-path-inf.svg", "path points not finite"},
    {"gravity-density-point-nan.svg", "gravity in game_config"},
    {"gravity-density-point-nan.svg", "density, friction or restitution not finite"},
    {"gravity-density-point-nan.svg", "14 path points not finite"},
    {"size-nan.svg", "the document size nan x 1e39"},
    {"drawbridge-250-curves.svg", "too many fixtures on one body"},
};

// Uses EXPECT throughout, so one failing body does not hide the next. The test calls it on the
// world as read and again after stepping, because values that are finite at rest can still
// overflow once the solver combines them.
void expectSoundWorld(b2World& world, const std::string& file) {
    EXPECT_TRUE(WorldLimits::isSoundGravity(world.GetGravity())) << file;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        EXPECT_TRUE(WorldLimits::isFinitePose(*b)) << file;
        size_t n = 0;
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext(), ++n) {
            EXPECT_TRUE(WorldLimits::isBuildableShape(*f->GetShape())) << file;
            EXPECT_TRUE(std::isfinite(f->GetDensity())) << file;
        }
        // n advances together with f, so after the loop it holds this body's fixture count.
        EXPECT_LE(n, WorldLimits::kMaxFixturesPerBody) << file;
        EXPECT_TRUE(std::isfinite(b->GetMass()) && std::isfinite(b->GetInertia())) << file;
    }
}

}  // namespace

TEST(SVGParserHostileTest, RefusedGeometryIsLoggedAndTheWorldSteps) {
    for (const HostileLevel& level : kLevels) {
        std::string svg = testsupport::readFile(testsupport::testDataDir() + "/fuzz/svg_level/" + level.file);
        // An empty text would exercise nothing. ASSERT leaves the whole test here, so the rows
        // after this one do not run either.
        ASSERT_FALSE(svg.empty()) << level.file;
        b2World world(b2Vec2(0, -10));
        testsupport::LogCapture log;
        // Filled inside the block below, because the checks on the points come after the parser
        // has been released.
        std::vector<b2Vec2> terrain;
        {
            RefPtr<SVGParser> parser =
                SVGParser::parserWithSVGData(svg, &world, SVGParserSettings(), nullptr);
            EXPECT_TRUE(parser->isReadOk()) << level.file;
            terrain = parser->getTerrainPoints();
            EXPECT_TRUE(std::isfinite(parser->getSvgSize().width) &&
                        std::isfinite(parser->getSvgSize().height));
        }
        // Runs after the block has dropped its RefPtr and while the world still exists, so
        // references left in the pool cannot outlast the world.
        kengine::AutoreleasePool::instance().clear();
        EXPECT_TRUE(log.contains(level.logged)) << level.file << " should log: " << level.logged;
        for (const b2Vec2& p : terrain) EXPECT_TRUE(WorldLimits::inRange(p)) << level.file;
        expectSoundWorld(world, level.file);
        // Thirty steps of 1/60 s make half a second of simulation, with 10 velocity and 10
        // position iterations per step.
        for (int i = 0; i < 30; ++i) world.Step(1.0f / 60, 10, 10);
        expectSoundWorld(world, level.file);
    }
}

TEST(SVGParserHostileTest, NanGravityKeepsTheDefault) {
    std::string svg =
        testsupport::readFile(testsupport::testDataDir() + "/fuzz/svg_level/gravity-density-point-nan.svg");
    // Starts with no gravity, so the -12 expected below can only have been written by the reader.
    b2World world(b2Vec2(0, 0));
    RefPtr<SVGParser> parser = SVGParser::parserWithSVGData(svg, &world, SVGParserSettings(), nullptr);
    EXPECT_FLOAT_EQ(world.GetGravity().y, -12.0f);
    // An infinite control point makes the rest of the curve, and the curves after it, NaN: only the
    // points before it stay.
    EXPECT_EQ(parser->getTerrainPoints().size(), 2u);
    parser = nullptr;
    kengine::AutoreleasePool::instance().clear();
}

TEST(SVGParserHostileTest, ABoxJustWiderThanTheWeldingDistanceStillBuilds) {
    // 0.3 px = 6 mm at 48 px/m: above Box2D's slop, so a real (if thin) plank.
    std::string svg =
        "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"960\" height=\"480\">"
        "<g inkscape:label=\"physics:ground\"><rect x=\"0\" y=\"0\" width=\"0.3\" height=\"10\"/></g></svg>";
    b2World world(b2Vec2(0, -10));
    RefPtr<SVGParser> parser = SVGParser::parserWithSVGData(svg, &world, SVGParserSettings(), nullptr);
    // Must be an ASSERT, since the next line dereferences the body.
    ASSERT_NE(world.GetBodyList(), nullptr);
    // A body alone proves little: a rect with a negative width also leaves a body, but one without
    // fixtures.
    EXPECT_NE(world.GetBodyList()->GetFixtureList(), nullptr);
    parser = nullptr;
    kengine::AutoreleasePool::instance().clear();
}
