#include <gtest/gtest.h>

#include "game/data/GB2ShapeCache.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

std::string fixture(const std::string& type, const std::string& shape, const std::string& extra = "") {
    return "<dict><key>density</key><real>2</real><key>friction</key><real>0.5</real>"
           "<key>restitution</key><real>0.25</real><key>filter_categoryBits</key><integer>2</integer>"
           "<key>filter_maskBits</key><integer>65533</integer><key>filter_groupIndex</key><integer>-1</"
           "integer>"
           "<key>isSensor</key>" +
           extra + "<key>fixture_type</key><string>" + type + "</string>" + shape + "</dict>";
}

std::string polygons(const std::vector<std::vector<std::pair<int, int>>>& polys) {
    std::string s = "<key>polygons</key><array>";
    for (const auto& p : polys) {
        s += "<array>";
        for (const auto& pt : p)
            s += "<string>{ " + std::to_string(pt.first) + "," + std::to_string(pt.second) + " }</string>";
        s += "</array>";
    }
    return s + "</array>";
}

std::string document(const std::string& bodies, const std::string& format = "1",
                     const std::string& ptm = "48") {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>bodies</key><dict>" + bodies +
           "</dict><key>metadata</key><dict><key>format</key><integer>" + format +
           "</integer><key>ptm_ratio</key><real>" + ptm + "</real></dict></dict></plist>";
}

std::string body(const std::string& name, const std::string& fixtures,
                 const std::string& anchor = "{ 0.25,0.75 }") {
    return "<key>" + name + "</key><dict><key>anchorpoint</key><string>" + anchor +
           "</string><key>fixtures</key><array>" + fixtures + "</array></dict>";
}

class GB2ShapeCacheTest : public ::testing::Test {
protected:
    void SetUp() override { cache()->reset(); }
    void TearDown() override { cache()->reset(); }
    GB2ShapeCache* cache() { return GB2ShapeCache::sharedGB2ShapeCache(); }
    std::string write(const std::string& text) {
        std::string path = m_dir.file("shapes.plist");
        testsupport::writeFile(path, text);
        return path;
    }
    TempDir m_dir;
};

TEST_F(GB2ShapeCacheTest, BuildsFixturesInMetresAndAddsThemToABody) {
    std::string square =
        polygons({{{-48, -48}, {48, -48}, {48, 48}, {-48, 48}}, {{48, -48}, {96, 0}, {48, 48}}});
    std::string circle =
        "<key>circle</key><dict><key>radius</key><real>24</real>"
        "<key>position</key><string>{ 48,0 }</string></dict>";
    ASSERT_TRUE(cache()->addShapesWithFile(write(
        document(body("rock", fixture("POLYGON", square, "<false/>") + fixture("CIRCLE", circle, "<true/>")) +
                 body("pebble", fixture("CIRCLE", circle, "<false/>"))))));
    EXPECT_FLOAT_EQ(cache()->getPtmRatio(), 48);
    EXPECT_EQ(cache()->getBodyNames(), (std::vector<std::string>{"rock", "pebble"}));
    EXPECT_EQ(cache()->fixtureCount("rock"), 3u);  // each polygon is its own fixture
    EXPECT_EQ(cache()->anchorPointForShape("rock"), kengine::Vec2(0.25f, 0.75f));

    b2World world(b2Vec2(0, -10));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* b = world.CreateBody(&def);
    cache()->addFixturesToBody(b, "rock");
    std::vector<b2Fixture*> fixtures;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) fixtures.insert(fixtures.begin(), f);
    ASSERT_EQ(fixtures.size(), 3u);
    b2Fixture* box = fixtures[0];
    ASSERT_EQ(box->GetType(), b2Shape::e_polygon);
    auto* poly = static_cast<b2PolygonShape*>(box->GetShape());
    EXPECT_EQ(poly->m_count, 4);
    b2AABB aabb;
    poly->ComputeAABB(&aabb, b2Transform(b2Vec2(0, 0), b2Rot(0)), 0);
    EXPECT_NEAR(aabb.lowerBound.x, -1.0f, 0.02f);  // 48 px = 1 m (polygon radius aside)
    EXPECT_NEAR(aabb.upperBound.y, 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(box->GetDensity(), 2);
    EXPECT_FLOAT_EQ(box->GetFriction(), 0.5f);
    EXPECT_FLOAT_EQ(box->GetRestitution(), 0.25f);
    EXPECT_EQ(box->GetFilterData().categoryBits, 2);
    EXPECT_EQ(box->GetFilterData().maskBits, 65533);
    EXPECT_EQ(box->GetFilterData().groupIndex, -1);
    EXPECT_FALSE(box->IsSensor());
    b2Fixture* round = fixtures[2];
    ASSERT_EQ(round->GetType(), b2Shape::e_circle);
    auto* c = static_cast<b2CircleShape*>(round->GetShape());
    EXPECT_FLOAT_EQ(c->m_radius, 0.5f);
    EXPECT_FLOAT_EQ(c->m_p.x, 1.0f);
    EXPECT_TRUE(round->IsSensor());
    // Density made it into the body's mass: 2 m x 2 m at density 2, plus the triangle.
    EXPECT_GT(b->GetMass(), 8.0f);
}

TEST_F(GB2ShapeCacheTest, SkipsShapesBox2DCannotBuild) {
    LogCapture log;
    std::string nine =
        polygons({{{0, 0}, {10, -5}, {20, -6}, {30, -5}, {40, 0}, {40, 10}, {30, 15}, {20, 16}, {10, 15}}});
    std::string line = polygons({{{0, 0}, {10, 10}, {20, 20}}});
    std::string twoPoints = polygons({{{0, 0}, {10, 10}}});
    std::string good = polygons({{{0, 0}, {48, 0}, {0, 48}}});
    std::string noRadius = "<key>circle</key><dict><key>radius</key><real>0</real></dict>";
    ASSERT_TRUE(cache()->addShapesWithFile(write(document(
        body("odd", fixture("POLYGON", nine, "<false/>") + fixture("POLYGON", line, "<false/>") +
                        fixture("POLYGON", twoPoints, "<false/>") + fixture("CIRCLE", noRadius, "<false/>") +
                        fixture("CAPSULE", "", "<false/>") + fixture("POLYGON", good, "<false/>"))))));
    EXPECT_EQ(cache()->fixtureCount("odd"), 1u);
    EXPECT_TRUE(log.contains("a polygon of 9 points cannot be built"));
    EXPECT_TRUE(log.contains("a polygon of 3 points cannot be built"));
    EXPECT_TRUE(log.contains("Assert failed: Unknown fixtureType"));
}

TEST_F(GB2ShapeCacheTest, RejectsUnreadableFilesAndKeepsWhatItHad) {
    std::string tri = polygons({{{0, 0}, {48, 0}, {0, 48}}});
    ASSERT_TRUE(
        cache()->addShapesWithFile(write(document(body("kept", fixture("POLYGON", tri, "<false/>"))))));
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {document(body("other", fixture("POLYGON", tri, "<false/>")), "2"),
         "Assert failed: Format not supported"},
        {document(body("other", fixture("POLYGON", tri, "<false/>")), "1", "0"), "no positive ptm_ratio"},
        {"<plist><dict/></plist>", "Assert failed: plist file empty or not existing"},
        {"<plist><dict><key>a</key></plist>", "Assert failed: plist file empty or not existing"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(cache()->addShapesWithFile(write(c.text)));
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    LogCapture log;
    EXPECT_FALSE(cache()->addShapesWithFile(m_dir.file("missing.plist")));
    EXPECT_TRUE(log.contains("Assert failed: Shape-file not found"));
    EXPECT_EQ(cache()->getBodyNames(), std::vector<std::string>{"kept"});
    EXPECT_FLOAT_EQ(cache()->getPtmRatio(), 48);
}

TEST_F(GB2ShapeCacheTest, ResetEmptiesTheCache) {
    std::string tri = polygons({{{0, 0}, {48, 0}, {0, 48}}});
    ASSERT_TRUE(cache()->addShapesWithFile(write(document(body("a", fixture("POLYGON", tri, "<false/>"))))));
    cache()->reset();
    EXPECT_FALSE(cache()->hasShape("a"));
    EXPECT_TRUE(cache()->getBodyNames().empty());
}

}  // namespace

// Shape files that once aborted start-up inside Box2D: each body is left out (logged), and a body
// asking for it afterwards gets nothing and still steps.
TEST_F(GB2ShapeCacheTest, ShapesThatWouldAbortBox2DAreLeftOut) {
    struct Case {
        const char* file;
        const char* logged;
    } cases[] = {
        {"polygon-2e39.plist", "a polygon of 3 points cannot be built"},
        {"circle-far-from-origin.plist", "too many shapes or a mass out of range"},
    };
    for (const Case& c : cases) {
        cache()->reset();
        LogCapture log;
        cache()->addShapesWithFile(testsupport::testDataDir() + "/fuzz/shape_plist/" + c.file);
        EXPECT_TRUE(log.contains(c.logged)) << c.file;
        EXPECT_EQ(cache()->fixtureCount("stone"), 0u) << c.file;
        b2World world(b2Vec2(0, -10));
        b2BodyDef def;
        def.type = b2_dynamicBody;
        b2Body* b = world.CreateBody(&def);
        cache()->addFixturesToBody(b, "stone");
        for (int i = 0; i < 10; ++i) world.Step(1.0f / 60, 10, 10);
        EXPECT_TRUE(std::isfinite(b->GetPosition().y)) << c.file;
    }
}

TEST_F(GB2ShapeCacheTest, AMissingFileIsNamed) {
    LogCapture log;
    EXPECT_FALSE(cache()->addShapesWithFile(m_dir.file("nowhere.plist")));
    EXPECT_TRUE(log.contains("Shape-file not found"));
    EXPECT_TRUE(log.contains("nowhere.plist"));
}
