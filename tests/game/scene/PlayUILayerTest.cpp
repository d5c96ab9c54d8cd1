#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/FileUtils.h"
#include "engine/platform/DesktopHost.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/ProgressTimer.h"
#include "game/scene/PlayUILayer.h"
#include "support/TestSupport.h"

using kengine::Color3B;
using kengine::Director;

namespace {

class PlayUILayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_paths = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        hud = PlayUILayer::node(nullptr, true);
        kengine::Scene* s = kengine::Scene::create();
        s->addChild(hud, 10);
        Director::getInstance()->runWithScene(s);
        Director::getInstance()->applyPendingScene();
    }
    void TearDown() override {
        Director::getInstance()->reset();
        kengine::FileUtils::getInstance().setSearchPaths(m_paths);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) hud->updateBonusInfoLabel(1.0f / 60);
    }

    PlayUILayer* hud = nullptr;
    std::vector<std::string> m_paths;
};

}  // namespace

TEST_F(PlayUILayerTest, TheLayoutBindsEveryPartAndTheGaugeStartsEmpty) {
    EXPECT_NE(hud->getBrake(), nullptr);
    EXPECT_NE(hud->getAccelerator(), nullptr);
    EXPECT_NE(hud->getCoinLabel(), nullptr);
    EXPECT_NE(hud->getDistanceInfoLabel(), nullptr);
    EXPECT_NE(hud->getGasWarmNode(), nullptr);
    EXPECT_NE(hud->getPauseBtn(), nullptr);
    EXPECT_NE(hud->getDistanceIcon(), nullptr);
    EXPECT_NE(hud->getFlag(), nullptr);
    EXPECT_NE(hud->getGhostFlag(), nullptr);
    ASSERT_NE(hud->getChallengeIndicator(), nullptr);
    for (auto which :
         {PlayUILayer::kBonusMidAir, PlayUILayer::kBonusRotation, PlayUILayer::kBonusCheckPoint}) {
        kengine::LabelBMFont* label = hud->getBonusLabel(which);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->isVisible());
        EXPECT_FLOAT_EQ(label->getScale(), 2.0f);
    }
    // Normal map (no race scene here): the distance line shows, the PvP bar does not.
    EXPECT_FALSE(hud->getChallengeIndicator()->isVisible());
    EXPECT_TRUE(hud->getDistanceInfoLabel()->isVisible());

    kengine::ProgressTimer* gauge = hud->getGasProgress();
    ASSERT_NE(gauge, nullptr);
    EXPECT_NE(gauge->getParent(), nullptr);
    EXPECT_EQ(gauge->getMidpoint(), kengine::Vec2(0, 0.5f));
    EXPECT_EQ(gauge->getBarChangeRate(), kengine::Vec2(1, 0));
    EXPECT_EQ(gauge->getAnchorPoint(), kengine::Vec2(0, 0));
    EXPECT_FLOAT_EQ(gauge->getPercentage(), 0);
    EXPECT_EQ(gauge->getSprite()->getColor(), Color3B(255, 0, 0));
}

TEST_F(PlayUILayerTest, GaugeTintAndLowFuelWarning) {
    struct Case {
        float p;
        Color3B tint;
        bool warning;
    } cases[] = {
        {0, {255, 0, 0}, false},    {0.1f, {255, 0, 0}, false},   {0.2f, {255, 1, 0}, true},
        {15, {255, 76, 0}, true},   {15.1f, {255, 77, 0}, false}, {25, {255, 127, 0}, false},
        {50, {255, 255, 0}, false}, {75, {127, 255, 0}, false},   {100, {0, 255, 0}, false},
        {120, {0, 255, 0}, false},  // past full: no wrapped colour
    };
    for (const Case& c : cases) {
        hud->setGasPercentage(c.p);
        EXPECT_EQ(hud->getGasProgress()->getSprite()->getColor(), c.tint) << c.p;
        EXPECT_EQ(hud->getGasWarmNode()->isVisible(), c.warning) << c.p;
        EXPECT_FLOAT_EQ(hud->getGasProgress()->getPercentage(), std::min(c.p, 100.0f)) << c.p;
    }
}

TEST_F(PlayUILayerTest, CoinsAndTheDistanceLine) {
    hud->setCoinCount(12345);
    EXPECT_EQ(hud->getCoinLabel()->getString(), "12345");
    // Each figure alone changes the line, and a line shown before comes back.
    const struct {
        int cur, next, best;
        const char* line;
    } cases[] = {
        {-3, 500, 120, "0m/500m (best: 120m)"},          {0, 500, 120, "0m/500m (best: 120m)"},
        {1499, 1500, 1499, "1499m/1500m (best: 1499m)"}, {1499, 2000, 1499, "1499m/2000m (best: 1499m)"},
        {1499, 2000, 1600, "1499m/2000m (best: 1600m)"}, {1500, 2000, 1600, "1500m/2000m (best: 1600m)"},
        {-3, 500, 120, "0m/500m (best: 120m)"},
    };
    for (const auto& c : cases) {
        hud->setCurDistanceInfo(c.cur, c.next, c.best);
        EXPECT_EQ(hud->getDistanceInfoLabel()->getString(), c.line)
            << c.cur << " " << c.next << " " << c.best;
    }
}

TEST_F(PlayUILayerTest, BonusTextsFadeOutInAboutTwoPointThreeSeconds) {
    hud->showMidAirBonusInfo(100);
    kengine::LabelBMFont* air = hud->getBonusLabel(PlayUILayer::kBonusMidAir);
    EXPECT_EQ(air->getString(), "AIR TIME\n+100");
    EXPECT_TRUE(air->isVisible());
    EXPECT_EQ(air->getOpacity(), 255);

    frames(60);  // 1 s: 255 - 90
    EXPECT_TRUE(air->isVisible());
    EXPECT_NEAR(air->getOpacity(), 165, 1);
    frames(72);  // 2.2 s: about 57
    EXPECT_TRUE(air->isVisible());
    frames(6);  // 2.3 s: below 50
    EXPECT_FALSE(air->isVisible());

    // A new bonus of the same kind starts again at full opacity; the others are untouched.
    hud->showFlipBonusInfo(2000);
    frames(90);
    hud->showFlipBonusInfo(3000);
    kengine::LabelBMFont* flip = hud->getBonusLabel(PlayUILayer::kBonusRotation);
    EXPECT_EQ(flip->getString(), "FLIP\n+3000");
    EXPECT_EQ(flip->getOpacity(), 255);
    frames(120);
    EXPECT_TRUE(flip->isVisible());
    EXPECT_FALSE(hud->getBonusLabel(PlayUILayer::kBonusCheckPoint)->isVisible());

    hud->showCheckPointBonusInfo(2600);
    EXPECT_EQ(hud->getBonusLabel(PlayUILayer::kBonusCheckPoint)->getString(), "Level bonus: +2600 coins");
}

// The three bonus texts can show at once (a checkpoint passed in mid-air with a flip): none covers
// another, whatever the figures, and all stay on the screen.
TEST_F(PlayUILayerTest, BonusTextsShownTogetherDoNotOverlap) {
    hud->showCheckPointBonusInfo(20000);
    hud->showMidAirBonusInfo(10000);
    hud->showFlipBonusInfo(10000);
    std::vector<kengine::Rect> boxes;
    for (int i = 0; i < PlayUILayer::kBonusLabelCount; ++i) {
        kengine::LabelBMFont* l = hud->getBonusLabel(PlayUILayer::BonusLabel(i));
        ASSERT_NE(l, nullptr);
        const kengine::Size s = l->getContentSize();
        kengine::Vec2 a = l->convertToWorldSpace(kengine::Vec2(0, 0)),
                      b = l->convertToWorldSpace(kengine::Vec2(s.width, s.height));
        boxes.push_back(kengine::Rect(a.x, a.y, b.x - a.x, b.y - a.y));
        EXPECT_GE(a.x, 0) << l->getString();
        EXPECT_LE(b.x, 1136) << l->getString();
        EXPECT_LE(b.y, 640 - 100) << l->getString() << ": below the race time";
    }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t k = i + 1; k < boxes.size(); ++k)
            EXPECT_FALSE(boxes[i].intersectsRect(boxes[k]))
                << i << " (" << boxes[i].getMinY() << ".." << boxes[i].getMaxY() << ") and " << k << " ("
                << boxes[k].getMinY() << ".." << boxes[k].getMaxY() << ")";
}

TEST_F(PlayUILayerTest, ProgressMarkersAreCappedAtTheEndOnly) {
    float width = hud->getChallengeIndicator()->getContentSize().width;
    ASSERT_GT(width, 0);
    float y = hud->getFlag()->getPositionY();
    struct Case {
        float p, x;
    } cases[] = {{0, 0}, {50, width / 2}, {100, width}, {150, width}, {-10, -width / 10}};
    for (const Case& c : cases) {
        hud->setLevelPercentage(c.p);
        hud->setGhostPercentage(c.p);
        EXPECT_FLOAT_EQ(hud->getFlag()->getPositionX(), c.x) << c.p;
        EXPECT_FLOAT_EQ(hud->getGhostFlag()->getPositionX(), c.x) << c.p;
        EXPECT_FLOAT_EQ(hud->getFlag()->getPositionY(), y);
    }
    hud->setGhostFlagVisible(false);
    EXPECT_FALSE(hud->getGhostFlag()->isVisible());
}

TEST_F(PlayUILayerTest, PedalPicturesFollowTheTouchesAndThePauseButtonHides) {
    kengine::TextureCache& cache = kengine::TextureCache::getInstance();
    // Lambdas rather than member-function pointers: GCC 12 at -O0 with the sanitizers miscompiles a
    // table of those, corrupting the fixture pointer.
    PlayUILayer* h = hud;
    struct Case {
        std::function<void()> call;
        std::function<kengine::Sprite*()> sprite;
        const char* picture;
    } cases[] = {
        {[h] { h->brakePressed(); }, [h] { return h->getBrake(); }, "ui/brake_btn2.png"},
        {[h] { h->brakeReleased(); }, [h] { return h->getBrake(); }, "ui/brake_btn1.png"},
        {[h] { h->acceleratorPressed(); }, [h] { return h->getAccelerator(); }, "ui/gas_btn2.png"},
        {[h] { h->acceleratorReleased(); }, [h] { return h->getAccelerator(); }, "ui/gas_btn1.png"},
    };
    for (const Case& c : cases) {
        c.call();
        kengine::Texture2D* expected = cache.addImage(c.picture);
        ASSERT_NE(expected, nullptr) << c.picture;
        EXPECT_EQ(c.sprite()->getTexture(), expected) << c.picture;
    }
    EXPECT_TRUE(hud->getPauseBtn()->isVisible());
    hud->HidePauseBtn();
    EXPECT_FALSE(hud->getPauseBtn()->isVisible());
}

// F11 on and off in a real window of SDL's offscreen driver, whose surface keeps its size while SDL reports
// the display's (as a window without a window manager does under X11): after each toggle every part of the
// HUD lies inside the area really drawn.
TEST(PlayUILayerWindowTest, TheHudStaysInsideTheDrawableAfterFullscreenOnAndOff) {
    kengine::HostOptions o;
    o.mode = kengine::DisplayMode::Offscreen;
    o.frameWidth = 1136;
    o.frameHeight = 640;
    o.fixedDt = true;
    o.maxFrames = 2;
    std::string err;
    kengine::DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    if (host.getActualMode() != kengine::DisplayMode::Offscreen) GTEST_SKIP() << "no offscreen GL context";
    std::vector<std::string> paths = kengine::FileUtils::getInstance().getSearchPaths();
    kengine::FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
    Director* d = Director::getInstance();
    d->setDesignResolutionSize(1136, 640);
    PlayUILayer* hud = PlayUILayer::node(nullptr, true);
    ASSERT_NE(hud, nullptr);
    kengine::Scene* scene = kengine::Scene::create();
    scene->addChild(hud, 10);
    d->runWithScene(scene);

    const std::pair<const char*, kengine::Node*> parts[] = {
        {"fuel gauge", hud->getGasProgress()},     {"coins", hud->getCoinLabel()},
        {"distance", hud->getDistanceInfoLabel()}, {"gas pedal", hud->getAccelerator()},
        {"brake pedal", hud->getBrake()},          {"pause button", hud->getPauseBtn()},
    };
    for (const char* step : {"on", "off"}) {
        host.key(kengine::KeyCode::F11, true);
        host.key(kengine::KeyCode::F11, false);
        EXPECT_EQ(host.getView()->isFullscreen(), std::string(step) == "on");
        EXPECT_EQ(host.run(), 0);
        // The surface as EGL has it, not as SDL reports it.
        EGLint w = 0, h = 0;
        ASSERT_TRUE(eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &w));
        ASSERT_TRUE(eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_HEIGHT, &h));
        const kengine::Size drawable{float(w), float(h)};
        EXPECT_EQ(host.getView()->getFrameSize().width, drawable.width) << step;
        EXPECT_EQ(host.getView()->getFrameSize().height, drawable.height) << step;
        const kengine::ViewGeometry& g = d->geometry();
        for (const auto& [name, node] : parts) {
            ASSERT_NE(node, nullptr) << name;
            kengine::Size cs = node->getContentSize();
            for (kengine::Vec2 corner : {kengine::Vec2(0, 0), kengine::Vec2(cs.width, cs.height)}) {
                kengine::Vec2 design = node->convertToWorldSpace(corner);
                float x = g.getViewport().origin.x + design.x * g.getScale();
                float y = g.getViewport().origin.y + design.y * g.getScale();
                EXPECT_GE(x, -0.5f) << name << " after F11 " << step;
                EXPECT_GE(y, -0.5f) << name << " after F11 " << step;
                EXPECT_LE(x, drawable.width + 0.5f) << name << " after F11 " << step;
                EXPECT_LE(y, drawable.height + 0.5f) << name << " after F11 " << step;
            }
        }
    }
    d->reset();
    kengine::FileUtils::getInstance().setSearchPaths(paths);
}
