// The shipped first level, read as the race scene reads it: the objects the game needs are there and
// the terrain outline is one the terrain node can use.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/levelgeom/SVGParser.h"
#include "support/TestSupport.h"

namespace {

std::string kindOf(const std::string& gameData) {
    size_t eq = gameData.find('=');
    return eq == std::string::npos ? gameData : gameData.substr(eq + 1);
}

}  // namespace

TEST(CountrysideLevel, HasTheObjectsAndAUsableOutline) {
    std::string svg =
        testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/maps/endless/countryside.svg");
    ASSERT_FALSE(svg.empty());
    b2World world(b2Vec2(0, -12));
    std::map<std::string, std::vector<b2Body*>> kinds;
    kengine::RefPtr<SVGParser> p =
        SVGParser::parserWithSVGData(svg, &world, SVGParserSettings(),
                                     [&](BodyAttr* a) { kinds[kindOf(a->gameAttribs)].push_back(a->body); });
    ASSERT_TRUE(p->isReadOk());
    EXPECT_EQ(kinds["herocar"].size(), 1u);
    EXPECT_EQ(kinds["terrain"].size(), 1u);
    EXPECT_EQ(kinds["end"].size(), 1u);
    EXPECT_EQ(kinds["cliff"].size(), 2u);
    EXPECT_EQ(kinds.size(), 4u);
    EXPECT_EQ(world.GetBodyCount(), 5);  // the sky layer is not read

    float heightM = p->getSvgSize().height / 48;
    float lengthM = p->getSvgSize().width / 48;
    EXPECT_GE(lengthM, 3000);
    const std::vector<b2Vec2>& pts = p->getTerrainPoints();
    ASSERT_GT(pts.size(), 1000u);
    // The terrain body sits at the canvas' top-left, so outline y + canvas height is the world height.
    b2Body* terrain = kinds["terrain"][0];
    EXPECT_NEAR(terrain->GetPosition().x, 0, 1e-4f);
    EXPECT_NEAR(terrain->GetPosition().y, heightM, 1e-3f);
    EXPECT_EQ(terrain->GetFixtureList(), nullptr);  // curves only: the terrain node makes the edges
    for (size_t i = 1; i < pts.size(); ++i) {
        ASSERT_GE(pts[i].x, pts[i - 1].x) << i;  // left to right
        float d2 = (pts[i] - pts[i - 1]).LengthSquared();
        // Each curve's first point repeats the last one; the others are far enough apart to be kept.
        if (d2 > 0) {
            EXPECT_GT(d2, 1.0f / 48) << i;
        }
        float y = pts[i].y + heightM;
        EXPECT_GT(y, 0.5f) << i;
        EXPECT_LT(y, heightM) << i;
    }
    // The car starts above the ground near the left; the end lies near the right, above the ground.
    b2Vec2 start = kinds["herocar"][0]->GetPosition(), end = kinds["end"][0]->GetPosition();
    EXPECT_LT(start.x, 20);
    EXPECT_GT(start.y, pts[0].y + heightM + 1);
    EXPECT_GT(end.x, lengthM - 100);
    EXPECT_EQ(kinds["herocar"][0]->GetType(), b2_staticBody);
    // Each cliff sensor sits at a chasm floor: far below the kicker 15 m before it, and still well below
    // the far lip, which a jump sets lower by its drop.
    auto groundAt = [&](float x) {
        for (size_t i = 1; i < pts.size(); ++i)
            if (pts[i].x >= x) return pts[i].y + heightM;
        return pts.back().y + heightM;
    };
    for (b2Body* c : kinds["cliff"]) {
        b2Vec2 at = c->GetPosition();
        EXPECT_NEAR(groundAt(at.x), at.y - 2, 0.5f);
        EXPECT_GT(groundAt(at.x - 15), at.y + 10);
        EXPECT_GT(groundAt(at.x + 15), at.y + 4);
    }
    p = nullptr;
    kengine::AutoreleasePool::instance().clear();
}
