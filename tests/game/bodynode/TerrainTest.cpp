#include <gtest/gtest.h>

#include <cmath>

#include "game/bodynode/CliffSensorNode.h"
#include "game/bodynode/CoinNode.h"
#include "game/bodynode/EndNode.h"
#include "game/bodynode/GasNode.h"
#include "game/bodynode/Terrain.h"
#include "game/bodynode/TreeNode.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "game/fillpolygon/TerrainSurface.h"
#include "game/fillpolygon/WorldTestSupport.h"

using namespace kengine;

namespace {

// Points every `step` metres along x at height y (metres), as the level reader hands them over.
std::vector<b2Vec2> flatOutline(int count, float step = 1.0f, float y = 0) {
    std::vector<b2Vec2> out;
    for (int i = 0; i < count; ++i) out.emplace_back(float(i) * step, y);
    return out;
}

// The same in pixels, as the placement functions take them.
std::vector<Vec2> pixels(const std::vector<b2Vec2>& metres) {
    std::vector<Vec2> out;
    for (const b2Vec2& p : metres) out.emplace_back(p.x * 48, p.y * 48);
    return out;
}

AutoCoin_Config coinRules(float firstGap, float farGap, int nearCount, int farCount, float scale = 1000) {
    AutoCoin_Config c;
    c.firstGap = firstGap;
    c.farGap = farGap;
    c.nearCount = nearCount;
    c.farCount = farCount;
    c.distanceScale = scale;
    return c;
}

std::vector<int> indicesOf(const std::vector<Terrain::CoinSegmentInfo>& groups) {
    std::vector<int> out;
    for (const auto& g : groups) out.push_back(g.pointIndex);
    return out;
}

}  // namespace

// --- placement arithmetic on plain point lists

TEST(TerrainPlacementTest, OutlineFilterDropsCloseFarAndSecondToLastPoints) {
    struct Case {
        const char* what;
        std::vector<b2Vec2> outline;
        std::vector<b2Vec2> kept;  // metres
    };
    const Case cases[] = {
        {"even steps", flatOutline(5), {{0, 0}, {1, 0}, {2, 0}, {4, 0}}},
        {"too close to the next", {{0, 0}, {0.1f, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0.1f, 0}, {1, 0}, {3, 0}}},
        {"too far from the next", {{0, 0}, {500, 0}, {501, 0}, {502, 0}}, {{500, 0}, {502, 0}}},
        {"two points", {{0, 0}, {5, 0}}, {{5, 0}}},
        {"one point", {{7, 1}}, {{7, 1}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Vec2> got = Terrain::filterOutline(c.outline);
        ASSERT_EQ(got.size(), c.kept.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.kept[i].x * 48) << c.what << " " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.kept[i].y * 48) << c.what << " " << i;
        }
    }
}

TEST(TerrainPlacementTest, DensityCurveRisesFromZeroTowardsOneAndSurvivesAZeroScale) {
    struct Case {
        float x, scale, want;
    };
    for (const Case& c : {Case{0, 1000, 0}, Case{1000, 1000, 0.5f}, Case{1e9f, 1000, 1.0f}, Case{0, 0, 0},
                          Case{5, 0, 1}, Case{-5, 0, 0}, Case{5, -2, 1}}) {
        EXPECT_NEAR(Terrain::densityCurve(c.x, c.scale), c.want, 1e-4) << c.x << " / " << c.scale;
    }
    EXPECT_EQ(Terrain::themeKeyOf("scene/snow"), "snow");
    EXPECT_EQ(Terrain::themeKeyOf("moon"), "moon");
    EXPECT_EQ(Terrain::themeKeyOf("a/b/c"), "b/c");
}

TEST(TerrainPlacementTest, CoinGroupsFollowTheGapsWithEqualTotals) {
    const std::vector<Vec2> points = pixels(flatOutline(200));
    std::vector<int> thirty;
    GameUtil::getCoinNum(30, thirty);
    auto groups = Terrain::layoutCoinGroups(points, coinRules(20, 20, 30, 30));
    // The first group lies more than 20 m past point 10, searched in tens; the next ones more than the
    // gap past the previous one, searched in nines from 19 (then 10) points on.
    EXPECT_EQ(indicesOf(groups), (std::vector<int>{40, 68, 96, 124, 152, 180}));
    for (const auto& g : groups) EXPECT_EQ(g.values, thirty);

    // Far groups come closer and grow: the gap shrinks from 20 m towards 10 m, the total towards 100.
    auto growing = Terrain::layoutCoinGroups(pixels(flatOutline(400)), coinRules(20, 10, 30, 100, 50));
    ASSERT_GE(growing.size(), 8u);
    int firstGap = growing[1].pointIndex - growing[0].pointIndex;
    int lastGap = growing.back().pointIndex - growing[growing.size() - 2].pointIndex;
    EXPECT_LT(lastGap, firstGap);
    int firstTotal = 0, lastTotal = 0;
    for (int v : growing.front().values) firstTotal += v;
    for (int v : growing.back().values) lastTotal += v;
    EXPECT_GT(lastTotal, firstTotal);
}

TEST(TerrainPlacementTest, NoCoinsWhenTheFirstTotalGivesNoneOrTheOutlineIsShort) {
    EXPECT_TRUE(Terrain::layoutCoinGroups(pixels(flatOutline(200)), coinRules(20, 20, 4, 500)).empty());
    EXPECT_TRUE(Terrain::layoutCoinGroups(pixels(flatOutline(10)), coinRules(0, 0, 30, 30)).empty());
    // Eleven points but none more than the first gap past point 10.
    EXPECT_TRUE(Terrain::layoutCoinGroups(pixels(flatOutline(40)), coinRules(50, 50, 30, 30)).empty());
}

TEST(TerrainPlacementTest, FuelCansSpreadOutByTheGapIncrease) {
    AutoGas_Config g;
    g.fuel = 70;
    g.firstGap = 30;
    g.gapIncrease = 10;
    EXPECT_EQ(Terrain::layoutGasIndices(pixels(flatOutline(200)), g), (std::vector<int>{46, 82, 124, 178}));
    EXPECT_TRUE(Terrain::layoutGasIndices(pixels(flatOutline(30)), g).empty());
}

TEST(TerrainPlacementTest, TreesComeInGroupsAfterPointForty) {
    AutoTree_Config t;
    t.nearGroupSize = t.farGroupSize = 2;
    t.nearGroupGap = t.farGroupGap = 20;
    t.distanceScale = 1000;
    // Two trees more than 2 m apart, then a gap of more than 20 m searched in steps of 50 points.
    EXPECT_EQ(Terrain::layoutTreeIndices(pixels(flatOutline(200)), t),
              (std::vector<int>{43, 46, 97, 100, 151, 154}));

    struct Case {
        const char* what;
        int points, nearSize, farSize;
        float scale;
        size_t trees;
    };
    // A group size that falls to none ends the layout (it could never complete).
    for (const Case& c :
         {Case{"thirty points", 30, 2, 2, 1000, 0}, Case{"forty points", 40, 2, 2, 1000, 0},
          Case{"no group", 200, 0, 3, 1000, 0}, Case{"far groups of none", 200, 1, 0, 10, 1}}) {
        t.nearGroupSize = c.nearSize;
        t.farGroupSize = c.farSize;
        t.distanceScale = c.scale;
        EXPECT_EQ(Terrain::layoutTreeIndices(pixels(flatOutline(c.points)), t).size(), c.trees) << c.what;
    }
}

// --- the terrain in a world

class TerrainTest : public worldtest::WorldTest {
protected:
    // A ground terrain whose body sits at (0, 10): outline y 0 is world y 10.
    Terrain* makeTerrain(const std::vector<b2Vec2>& outline) {
        Terrain* t = Terrain::create(false);
        t->setTheme(worldtest::kTheme);
        t->initWithBody(body(b2Vec2(0, 10)), game());
        game()->addBodyNode(t, 0);
        t->setVerticalOffset(10);
        t->setTerrainPoints(outline);
        return t;
    }
    void cameraAt(float leftPixels, float zoom = 1.0f) {
        game()->getGameLayer()->setPosition(-leftPixels * zoom, 0);
    }
    template <class T>
    std::vector<T*> nodesOf() const {
        std::vector<T*> out;
        for (Node* n : game()->getGameLayer()->getChildren())
            if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
        return out;
    }
    static int fixtureCount(b2Body* b) {
        int n = 0;
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) ++n;
        return n;
    }
};

TEST_F(TerrainTest, BuildsItsDrawingAndTheThemeKey) {
    Terrain* t = makeTerrain(flatOutline(100));
    EXPECT_EQ(t->getBodyNodeType(), 1);
    EXPECT_EQ(t->getThemeKey(), "fixture");
    EXPECT_EQ(t->getPoints().size(), 99u);
    EXPECT_EQ(t->getBody()->GetType(), b2_staticBody);
    int fills = 0, bands = 0;
    for (Node* c : t->getChildren()) {
        if (dynamic_cast<TerrainPolygon*>(c)) {
            ++fills;
            EXPECT_EQ(c->getZOrder(), 20);
        }
        if (dynamic_cast<TerrainSurface*>(c)) {
            ++bands;
            EXPECT_EQ(c->getZOrder(), 21);
        }
    }
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(bands, 1);
}

TEST_F(TerrainTest, StreamsEdgesAheadOfTheCameraAndNeverTwice) {
    Terrain* t = makeTerrain(flatOutline(401));
    cameraAt(0);
    t->update(0);
    // Physics reaches 2.5 window widths (2840 px) ahead: the first point at or past it is 60 m.
    EXPECT_EQ(t->getToIndex(), 60);
    EXPECT_EQ(t->getEdgeCount(), 60);
    EXPECT_EQ(fixtureCount(t->getBody()), 60);
    EXPECT_EQ(nodesOf<CoinNode>().size(), t->getCoins().size());
    EXPECT_EQ(nodesOf<GasNode>().size(), 1u);
    EXPECT_EQ(nodesOf<TreeNode>().size(), 2u);
    t->update(0);
    EXPECT_EQ(fixtureCount(t->getBody()), 60);

    cameraAt(10000);
    t->update(0);
    EXPECT_EQ(t->getFromIndex(), 196);
    EXPECT_EQ(t->getToIndex(), 268);
    EXPECT_EQ(fixtureCount(t->getBody()), 268);
    const size_t coins = nodesOf<CoinNode>().size(), cans = nodesOf<GasNode>().size();
    const size_t trees = nodesOf<TreeNode>().size();
    EXPECT_EQ(cans, 5u);
    EXPECT_EQ(trees, 8u);

    // Going back removes nothing and creates nothing again.
    cameraAt(0);
    t->update(0);
    EXPECT_EQ(t->getFromIndex(), 0);
    EXPECT_EQ(fixtureCount(t->getBody()), 268);
    EXPECT_EQ(nodesOf<CoinNode>().size(), coins);
    EXPECT_EQ(nodesOf<GasNode>().size(), cans);
    EXPECT_EQ(nodesOf<TreeNode>().size(), trees);

    // Zoomed out to one half, the window measures twice as many layer pixels.
    cameraAt(10000, 0.5f);
    t->setZoom(0.5f);
    t->update(0);
    EXPECT_EQ(t->getToIndex(), 327);
}

TEST_F(TerrainTest, GroundIsSolidFromAbove) {
    Terrain* t = makeTerrain(flatOutline(200));
    cameraAt(0);
    t->update(0);
    b2Body* box = body(b2Vec2(20, 13), b2_dynamicBody);
    b2PolygonShape shape;
    shape.SetAsBox(0.5f, 0.5f);
    box->CreateFixture(&shape, 1.0f);
    step(120);
    EXPECT_NEAR(box->GetPosition().y, 10.5f, 0.05f);
}

TEST_F(TerrainTest, CoinGroupFollowsTheGroundWithAnUpperRow) {
    Terrain* t = makeTerrain(flatOutline(200));
    cameraAt(0);
    t->update(0);
    const auto& coins = t->getCoins();
    std::vector<int> values;
    ASSERT_EQ(GameUtil::getCoinNum(30, values), 6);
    ASSERT_EQ(coins.size(), 6u);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(coins[k].pointIndex, 40);
        EXPECT_NEAR(coins[k].x, 40.0f + 2.0f * float(k), 0.1f) << k;
        EXPECT_NEAR(coins[k].y, 11.2f, 0.01f) << k;
    }
    EXPECT_NEAR(coins[5].x, coins[0].x, 1e-4);
    EXPECT_NEAR(coins[5].y, 13.0f, 1e-4);
    for (CoinNode* c : nodesOf<CoinNode>()) EXPECT_EQ(c->getValue(), 5);
}

TEST_F(TerrainTest, CoinRowEndsAtACliffOrWhereNoGroundIsWithinReach) {
    struct Case {
        const char* what;
        bool cliff;
    };
    for (const Case& c : {Case{"cliff sensor", true}, Case{"no ground", false}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<b2Vec2> outline = flatOutline(44);
        if (c.cliff) {
            outline = flatOutline(200);
            // Covers x 44..54: the third coin's ray runs into it.
            CliffSensorNode* cliff = CliffSensorNode::create();
            cliff->initWithBody(body(b2Vec2(49, 9)), game());
            game()->addBodyNode(cliff, 0);
        } else {
            // Past 43 m the ground drops far deeper than a coin's ray reaches.
            outline.emplace_back(43.5f, -300.0f);
            for (int i = 0; i < 160; ++i) outline.emplace_back(44.0f + float(i), -600.0f);
        }
        Terrain* t = makeTerrain(outline);
        cameraAt(0);
        t->update(0);
        ASSERT_GT(t->getCoinGroupCursor(), 0);
        // The first two ground coins, and no upper row.
        ASSERT_EQ(t->getCoins().size(), 2u);
        EXPECT_NEAR(t->getCoins()[1].x, 42.0f, 0.1f);
    }
}

TEST_F(TerrainTest, FuelCanOverACliffMovesTenMetresOnToTheGroundThere) {
    CliffSensorNode* cliff = CliffSensorNode::create();
    cliff->initWithBody(body(b2Vec2(49, -200)), game());  // far below: the vertical line still crosses it
    game()->addBodyNode(cliff, 0);
    // The can's point (46 m) lies in a dip 5 m deep; 10 m on the ground is level again.
    std::vector<b2Vec2> outline = flatOutline(200);
    for (int i = 45; i <= 50; ++i) outline[size_t(i)].y = -5;
    Terrain* t = makeTerrain(outline);
    cameraAt(0);
    t->update(0);
    std::vector<GasNode*> cans = nodesOf<GasNode>();
    ASSERT_EQ(cans.size(), 1u);
    EXPECT_FLOAT_EQ(cans[0]->getBody()->GetPosition().x, 56.0f);
    EXPECT_FLOAT_EQ(cans[0]->getBody()->GetPosition().y, 12.0f);
    EXPECT_EQ(cans[0]->getValue(), 70);
}

TEST_F(TerrainTest, CoinsFarBehindTheCarAreNeverCreated) {
    car(b2Vec2(300, 12));
    Terrain* t = makeTerrain(flatOutline(401));
    cameraAt(10000);
    t->update(0);
    // Every coin up to x 248 m lies more than 2000 px behind the car at 300 m.
    EXPECT_GT(t->getCoinCursor(), 0);
    EXPECT_TRUE(nodesOf<CoinNode>().empty());
    cameraAt(12000);
    t->update(0);
    EXPECT_FALSE(nodesOf<CoinNode>().empty());
}

TEST_F(TerrainTest, HangingTerrainDrawsButPlacesNothing) {
    Terrain* t = Terrain::create(true);
    t->setTheme(worldtest::kTheme);
    t->initWithBody(body(b2Vec2(0, 30)), game());
    game()->addBodyNode(t, 0);
    t->setTerrainPoints(flatOutline(200));
    cameraAt(0);
    t->update(0);
    EXPECT_TRUE(t->isFlipped());
    EXPECT_EQ(t->getEdgeCount(), 60);
    EXPECT_TRUE(t->getCoinGroups().empty());
    EXPECT_TRUE(t->getGasIndices().empty());
    EXPECT_TRUE(t->getTreeIndices().empty());
}

TEST_F(TerrainTest, ShortOutlinesGetNoPhysics) {
    for (int n : {0, 1, 2}) {
        Terrain* t = makeTerrain(flatOutline(n));
        cameraAt(0);
        t->update(0);
        EXPECT_EQ(t->getEdgeCount(), 0) << n;
    }
}

TEST_F(TerrainTest, NothingGoesDownAChasmAndEverythingElseStaysWhereItWas) {
    // Tree heights drawn at random, so a skipped tree that drew nothing would move every later one.
    AutoTerrainConfigLoader::m_instance.loadLines(GameUtil::splitLines(
        "#TREEPARAM,,,,,,,,,,\n"
        "key,treeParamKey,minHeight,maxHeight,nearGroupGap,farGroupGap,unused,nearGroupSize,farGroupSize,"
        "random,"
        "scale\n"
        "fixture,sturdy,3.0,5.0,20,20,0,2,2,0,1000\n"
        "#GASPARAM,,,,\n"
        "key,fuel,firstGap,gapIncrease,gapRandom\n"
        "fixture,70,30,10,0\n"
        "#COINPARAM,,,,,,,\n"
        "key,firstGap,farGap,firstGapRandom,nearCount,farCount,countRandom,distanceScale\n"
        "fixture,20,20,0,30,30,0,1000\n"));
    // A chasm 12 m deep with sheer walls from 80 m to 107 m: a can (82 m), a coin group (96 m) and a tree
    // group (97 m, 100 m) fall in it. Its floor's sensor (88.5..98.5 m) does not cover the can's line.
    std::vector<b2Vec2> outline = flatOutline(300);
    for (int i = 81; i <= 106; ++i) outline[size_t(i)].y = -12;
    struct Placed {
        std::vector<b2Vec2> coins, cans, trees;
        long nextDraw = 0;
    };
    auto place = [&](bool sensor) {
        TearDown();
        SetUp();
        if (sensor) {
            CliffSensorNode* cliff = CliffSensorNode::create();
            cliff->initWithBody(body(b2Vec2(93.5f, 10 - 12 + 2)), game());
            game()->addBodyNode(cliff, 0);
        }
        srand48(16);
        Terrain* t = makeTerrain(outline);
        for (float x = 0; x < 300 * 48; x += 480) {
            cameraAt(x);
            t->update(0);
        }
        Placed p;
        for (CoinNode* c : nodesOf<CoinNode>()) p.coins.push_back(c->getBody()->GetPosition());
        for (GasNode* c : nodesOf<GasNode>()) p.cans.push_back(c->getBody()->GetPosition());
        for (TreeNode* c : nodesOf<TreeNode>())
            p.trees.emplace_back(c->getActiveNeedPosition().x / 48, c->getActiveNeedPosition().y / 48);
        p.nextDraw = lrand48();
        return p;
    };
    // Without the sensor the terrain cannot know the chasm: that is what it placed before chasms were
    // known, pit and all.
    const Placed blind = place(false), seen = place(true);
    auto outsidePit = [](std::vector<b2Vec2> v) {
        v.erase(std::remove_if(v.begin(), v.end(),
                               [](const b2Vec2& p) { return p.x > 80 && p.x < 107 && p.y < 9; }),
                v.end());
        return v;
    };
    struct Kind {
        const char* what;
        const std::vector<b2Vec2>&blindList, &seenList;
    } kinds[] = {{"coins", blind.coins, seen.coins},
                 {"cans", blind.cans, seen.cans},
                 {"trees", blind.trees, seen.trees}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        EXPECT_GT(k.blindList.size(), outsidePit(k.blindList).size()) << "the fixture puts one in the pit";
        EXPECT_EQ(outsidePit(k.seenList).size(), k.seenList.size());
        ASSERT_EQ(k.seenList.size(), outsidePit(k.blindList).size());
        for (size_t i = 0; i < k.seenList.size(); ++i)
            EXPECT_EQ(k.seenList[i], outsidePit(k.blindList)[i]) << i;
    }
    EXPECT_EQ(seen.nextDraw, blind.nextDraw) << "a skipped placement takes its random draws all the same";
    ASSERT_FALSE(blind.trees.empty());
}
