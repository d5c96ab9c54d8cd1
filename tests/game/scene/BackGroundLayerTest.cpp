#include <gtest/gtest.h>

#include <set>

#include "engine/base/FileUtils.h"
#include "engine/render/Renderer.h"
#include "game/bodynode/Terrain.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "game/fillpolygon/WorldTestSupport.h"
#include "game/scene/BackGroundLayer.h"
#include "support/TestSupport.h"

using namespace kengine;

TEST(BackGroundMotionTest, BandShowsTheTextureShiftedByTheFactor) {
    struct Case {
        float factor, carX, width;
        bool ok;
        int offset;
    };
    for (const Case& c : {Case{0.5f, 1500, 512, true, 238}, Case{0.5f, -1500, 512, true, -238},
                          Case{1.0f, 511.9f, 512, true, 511}, Case{0.25f, 100, 0, false, 0},
                          Case{0.25f, 100, 0.5f, false, 0}}) {
        int offset = -99;
        EXPECT_EQ(BackGroundLayer::bandOffset(c.factor, c.carX, c.width, &offset), c.ok) << c.carX;
        if (c.ok) {
            EXPECT_EQ(offset, c.offset) << c.carX;
        }
    }
}

TEST(BackGroundMotionTest, SlidingSpritesWrapBeyondTheMargin) {
    const float w = 1136;
    struct Case {
        float x0, delta, want;
    };
    // A cloud 0.2;-10;100: a second without the car moving drifts it 10 left; 500 px of progress
    // moves it a fifth of that right; leaving past -100 while moving left brings it back at 100 + w.
    for (const Case& c : {Case{0, -10, -10}, Case{0, 100 - 10, 90}, Case{-95, -10, 100 + w},
                          Case{-95, 10, -85}, Case{w + 95, 10, -100}, Case{w + 95, -10, w + 85}}) {
        EXPECT_FLOAT_EQ(BackGroundLayer::slideX(c.x0, c.delta, 100, w), c.want) << c.x0 << " " << c.delta;
    }
    float f = -1, v = -1, m = -1;
    BackGroundLayer::parseMotion("0.2;-10;100", &f, &v, &m);
    EXPECT_FLOAT_EQ(f, 0.2f);
    EXPECT_FLOAT_EQ(v, -10);
    EXPECT_FLOAT_EQ(m, 100);
    BackGroundLayer::parseMotion("0.5;-4", &f, &v, &m);
    EXPECT_FLOAT_EQ(v, -4);
    EXPECT_FLOAT_EQ(m, 0);
    BackGroundLayer::parseMotion("", &f, &v, &m);
    EXPECT_FLOAT_EQ(f, 0);
}

namespace {

const char* const kLayout = R"({"root": {"type": "layer", "class": "BackGroundLayer",
  "customProperties": {"hill_far": 0.5, "cloud": "0.2;-10;100", "hill_lost": 0.3},
  "children": [
    {"type": "sprite", "file": "scene/fixture/sky.png"},
    {"type": "sprite", "member": "hill_far", "file": "scene/fixture/hill_far.png", "anchor": [0, 0],
     "position": [0, 100]},
    {"type": "sprite", "member": "cloud", "file": "scene/fixture/cloud.png", "position": [400, 500]}]}})";

class BackGroundLayerTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        m_saved = FileUtils::getInstance().getSearchPaths();
        testsupport::writeFile(m_dir.file("bg.ccbi"), kLayout);
        FileUtils::getInstance().setSearchPaths({m_dir.path()});
        for (const char* name : {"sky", "cloud"})
            worldtest::installPicture(std::string("scene/fixture/") + name + ".png", 64, 32);
        worldtest::installPicture("scene/fixture/hill_far.png", 512, 128);
    }
    void TearDown() override {
        FileUtils::getInstance().setSearchPaths(m_saved);
        WorldTest::TearDown();
    }
    testsupport::TempDir m_dir;
    std::vector<std::string> m_saved;
};

}  // namespace

TEST_F(BackGroundLayerTest, NamedSpritesMoveByTheirPropertiesOnlyWhileRacing) {
    RefPtr<BackGroundLayer> bg = BackGroundLayer::node(game(), "bg.ccbi");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->getPosition(), Vec2(0, 0));
    EXPECT_EQ(bg->getMotions().size(), 3u);
    auto* hill = dynamic_cast<Sprite*>(bg->getLayer("hill_far"));
    Node* cloud = bg->getLayer("cloud");
    ASSERT_NE(hill, nullptr);
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(bg->getLayer("hill_lost"), nullptr);

    bg->onEnter();
    EXPECT_EQ(hill->getTexture()->getTexParameters().wrapS, TexWrap::Repeat);
    EXPECT_EQ(hill->getTexture()->getTexParameters().wrapT, TexWrap::Repeat);
    EXPECT_FLOAT_EQ(hill->getTextureRect().size.width, 1136);

    racetest::FakeCar* c = car(b2Vec2(1, 3));
    c->setPosition(1500, 144);
    BackGroundLayer::s_lastCarPosition = Vec2(1500, 144);
    for (GameState s : {kGameStateReady, kGameStatePaused, kGameStateEnding, kGameStateOver}) {
        game()->setGameState(s);
        bg->update(1.0f);
        EXPECT_FLOAT_EQ(cloud->getPositionX(), 400) << s;
        EXPECT_FLOAT_EQ(hill->getTextureRect().origin.x, 0) << s;
    }

    game()->setGameState(kGameStateRacing);
    bg->update(1.0f);
    EXPECT_FLOAT_EQ(hill->getTextureRect().origin.x, 238);
    EXPECT_FLOAT_EQ(hill->getTextureRect().size.width, 1136);
    EXPECT_FLOAT_EQ(hill->getTextureRect().size.height, 128);
    EXPECT_FLOAT_EQ(cloud->getPositionX(), 390);
    EXPECT_FLOAT_EQ(cloud->getPositionY(), 500);

    c->setPosition(2000, 144);
    bg->update(0.5f);
    EXPECT_FLOAT_EQ(cloud->getPositionX(), 390 + 100 - 5);
    EXPECT_EQ(BackGroundLayer::s_lastCarPosition, Vec2(2000, 144));
}

namespace {

// A picture whose rows from the top are transparent down to transparentRows, opaque below.
void installBand(const std::string& path, int w, int h, int transparentRows) {
    std::vector<uint8_t> px(size_t(w * h * 4), 255);
    std::fill(px.begin(), px.begin() + size_t(w * transparentRows * 4), uint8_t(0));
    Image img;
    img.initWithRGBA(w, h, px.data());
    TextureCache::getInstance().addTexture(path, Texture2D::createWithImage(img));
}

std::vector<DrawRecord> drawLayer(Renderer& r, BackGroundLayer& bg) {
    r.setRecording(true);
    r.beginFrame(1136, 640, Rect(0, 0, 1136, 640), Size(1136, 640), Color4F(0, 0, 0, 1));
    bg.visit(r, AffineTransform::identity());
    r.endFrame();
    return r.getRecords();
}

}  // namespace

TEST_F(BackGroundLayerTest, NothingIsDrawnWhereTheGroundFillCoversTheView) {
    installBand("scene/fixture/hill_far.png", 512, 128, 0);
    RefPtr<BackGroundLayer> bg = BackGroundLayer::node(game(), "bg.ccbi");
    ASSERT_TRUE(bg);
    auto r = createNullRenderer();
    auto drawBackground = [&] { return drawLayer(*r, *bg); };
    // No ground yet: everything is drawn, unclipped.
    std::vector<DrawRecord> drawn = drawBackground();
    ASSERT_EQ(drawn.size(), 3u);
    for (const DrawRecord& rec : drawn) EXPECT_FALSE(rec.scissored);

    // An opaque fill under a flat ground wider than the screen, drawn later in the frame.
    std::vector<uint8_t> px(16 * 16 * 4, 255);
    Image img;
    img.initWithRGBA(16, 16, px.data());
    TextureCache::getInstance().addTexture("scene/fixture/fill.png", Texture2D::createWithImage(img));
    Terrain* ground = Terrain::create(false);
    ground->setTheme(worldtest::kTheme);
    ground->initWithBody(body(b2Vec2(0, 0)), game());
    game()->addBodyNode(ground, 0);
    std::vector<b2Vec2> outline;
    for (int i = -5; i < 60; ++i) outline.emplace_back(float(i), 4);
    ground->setTerrainPoints(outline);
    game()->setTerrain(ground);
    float covered = 0;
    ASSERT_TRUE(ground->getFill()->coversViewBelow(&covered));
    EXPECT_NEAR(covered, 4 * 48, 1);
    drawn = drawBackground();
    ASSERT_EQ(drawn.size(), 3u);
    for (const DrawRecord& rec : drawn) {
        ASSERT_TRUE(rec.scissored);
        EXPECT_FLOAT_EQ(rec.scissor.getMinY(), covered);
        EXPECT_FLOAT_EQ(rec.scissor.getMaxY(), 640);
        EXPECT_FLOAT_EQ(rec.scissor.size.width, 1136);
    }
    // Once the opaque band spans the view, the sky under it is hidden too, all but its top two rows.
    bg->onEnter();
    drawn = drawBackground();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_FLOAT_EQ(drawn[0].scissor.getMinY(), 100 + 128 - 2);
    EXPECT_FLOAT_EQ(drawn[1].scissor.getMinY(), covered);
    // Ground over the whole screen: the background is not drawn at all.
    game()->getGameLayer()->setPositionY(700);
    EXPECT_TRUE(drawBackground().empty());
    game()->setTerrain(nullptr);
}

// A band's transparent top rows are not drawn; its top edge is (repeat wrap samples the bottom row there).
TEST_F(BackGroundLayerTest, AHillBandsTransparentTopIsNotDrawn) {
    installBand("scene/fixture/hill_far.png", 512, 128, 64);
    RefPtr<BackGroundLayer> bg = BackGroundLayer::node(game(), "bg.ccbi");
    ASSERT_TRUE(bg);
    bg->onEnter();
    auto r = createNullRenderer();
    std::vector<DrawRecord> drawn = drawLayer(*r, *bg);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_FALSE(drawn[0].scissored);  // the sky: the band does not reach the bottom of the view
    ASSERT_TRUE(drawn[1].scissored && drawn[2].scissored);
    EXPECT_EQ(drawn[1].texture, drawn[2].texture);
    EXPECT_FLOAT_EQ(drawn[1].scissor.getMinY(), 0);
    EXPECT_FLOAT_EQ(drawn[1].scissor.getMaxY(), 100 + 64 + 2);
    EXPECT_FLOAT_EQ(drawn[2].scissor.getMinY(), 100 + 128 - 2);
    EXPECT_FLOAT_EQ(drawn[2].scissor.getMaxY(), 640);
    EXPECT_FALSE(drawn[3].scissored);  // the cloud
}

TEST_F(BackGroundLayerTest, AMissingLayoutGivesNoLayer) {
    EXPECT_EQ(BackGroundLayer::node(game(), "nosuch.ccbi"), nullptr);
}

// Every theme of the catalogue has its background layout and every picture the world asks for.
TEST(WorldAssetsTest, EveryThemeHasItsLayoutAndPictures) {
    std::vector<std::string> saved = FileUtils::getInstance().getSearchPaths();
    FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir() + "/"});
    MapInfoLoader maps;
    maps.init();
    std::set<std::string> themes;
    for (const auto* list : {&maps.getNormalMaps(), &maps.getPvpMaps()})
        for (const MapInfo& m : *list) themes.insert(m.strTheme);
    EXPECT_GE(themes.size(), 6u);
    for (const std::string& theme : themes) {
        for (const char* picture :
             {"fill", "surface", "bridge", "bridge2", "drawBridge", "drawBridge1", "tree_root", "tree_bottom",
              "tree_middle", "tree_top", "rock1_1", "rock1_2", "rock1_3"}) {
            EXPECT_TRUE(FileUtils::getInstance().isFileExist(theme + "/" + picture + ".png"))
                << theme << " " << picture;
        }
        RefPtr<BackGroundLayer> bg = BackGroundLayer::node(nullptr, "ccb/" + theme + ".ccbi");
        ASSERT_TRUE(bg) << theme;
        int bands = 0;
        for (const auto& motion : bg->getMotions()) {
            EXPECT_NE(bg->getLayer(motion.first), nullptr) << theme << " " << motion.first;
            if (motion.first.find("hill") != std::string::npos) ++bands;
        }
        EXPECT_GE(bands, 2) << theme;
    }
    for (int value : {5, 25, 50, 100, 200, 500})
        EXPECT_TRUE(FileUtils::getInstance().isFileExist("ui/coin_" + std::to_string(value) + ".png"))
            << value;
    for (const char* picture : {"ui/gas_can.png", "ui/flag.png", "ccb/coin.ccbi", "ccb/gas.ccbi"})
        EXPECT_TRUE(FileUtils::getInstance().isFileExist(picture)) << picture;
    FileUtils::getInstance().setSearchPaths(saved);
    kengine::AutoreleasePool::instance().clear();
}
