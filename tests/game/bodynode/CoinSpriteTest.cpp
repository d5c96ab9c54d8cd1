/*
 * Loads the coin and fuel can pictures from the real layouts and plays their TOUCHED timeline to
 * the end. The fixture points the search path at the resources and puts it back afterwards.
 * touch() needs a running scene, since the director's loop is what advances the animation. The
 * last test takes the resources away and expects usable nodes all the same.
 */
#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/layout/LayoutAnimationManager.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/bodynode/CoinSprite.h"
#include "game/bodynode/GasSprite.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

// The shipped layouts and pictures.
class CoinSpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = FileUtils::getInstance().getSearchPaths();
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir() + "/"});
    }
    void TearDown() override {
        // The scene is let go before the pool is emptied, so nodes held by either are gone before
        // the next test.
        Director::getInstance()->reset();
        AutoreleasePool::instance().clear();
        FileUtils::getInstance().setSearchPaths(m_saved);
    }
    // Runs the picture's TOUCHED timeline to its end inside a running scene.
    static void touch(Node* picture) {
        Scene* scene = Scene::create();
        scene->addChild(picture);
        Director* d = Director::getInstance();
        d->runWithScene(scene);
        // Makes the scene current at once, so that the first mainLoop() below already runs it.
        d->applyPendingScene();
        auto* am = dynamic_cast<LayoutAnimationManager*>(picture->getUserObject());
        // A failed ASSERT leaves touch() only; the calling test goes on and fails at its own
        // checks.
        ASSERT_NE(am, nullptr);
        ASSERT_TRUE(am->runAnimationsForSequenceNamed("TOUCHED"));
        // Sixty frames of 1/60 s give the timeline one second to finish.
        for (int i = 0; i < 60; ++i) d->mainLoop(1.0f / 60);
    }
    std::vector<std::string> m_saved;
};

}  // namespace

TEST_F(CoinSpriteTest, ShowsThePictureOfItsValueAndFadesWhenTouched) {
    for (int value : {5, 25, 500}) {
        RefPtr<CoinSprite> coin = CoinSprite::node(value);
        ASSERT_TRUE(coin) << value;
        EXPECT_EQ(coin->getValue(), value);
        ASSERT_NE(coin->getSprite(), nullptr) << value;
        // No scene runs in this loop, so the coin is entered and left by hand around the texture
        // check.
        coin->onEnter();
        EXPECT_EQ(coin->getSprite()->getTexture(),
                  TextureCache::getInstance().addImage(CoinSprite::pictureFor(value)));
        // Without this, a picture missing on both sides would compare equal as null and pass.
        EXPECT_NE(coin->getSprite()->getTexture(), nullptr);
        coin->onExit();
    }
    RefPtr<CoinSprite> coin = CoinSprite::node(50);
    touch(coin.get());
    EXPECT_EQ(coin->getSprite()->getOpacity(), 0);
    EXPECT_GT(coin->getSprite()->getPositionY(), 20);
    EXPECT_EQ(coin->getSprite()->getTexture(), TextureCache::getInstance().addImage("ui/coin_50.png"));
}

TEST_F(CoinSpriteTest, FuelCanFadesWhenTouched) {
    RefPtr<GasSprite> can = GasSprite::node();
    ASSERT_TRUE(can);
    ASSERT_NE(can->getSprite(), nullptr);
    EXPECT_EQ(can->getSprite()->getTexture(), TextureCache::getInstance().addImage(GasSprite::kPicture));
    touch(can.get());
    EXPECT_EQ(can->getSprite()->getOpacity(), 0);
}

TEST_F(CoinSpriteTest, WithoutTheLayoutAPlainPictureStandsIn) {
    testsupport::TempDir empty;
    FileUtils::getInstance().setSearchPaths({empty.path()});
    RefPtr<CoinSprite> coin = CoinSprite::node(25);
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->getValue(), 25);
    // No layout means no animation manager, so code that plays TOUCHED has to allow for a null
    // user object.
    EXPECT_EQ(coin->getUserObject(), nullptr);
    RefPtr<GasSprite> can = GasSprite::node();
    ASSERT_TRUE(can);
}
