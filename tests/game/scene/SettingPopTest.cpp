#include <gtest/gtest.h>

#include <string>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/Scale9Sprite.h"
#include "game/app/BackButtonHandler.h"
#include "game/app/GameConstants.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/SceneTestSupport.h"
#include "game/scene/SettingPopWindow.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

using scenetest::kWinH;

using Under = scenetest::TouchCountingScreen;

class SettingPopTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        FileUtils::getInstance().setWritablePath(dir.path());
        UserDefault::getInstance().loadFrom(dir.path());  // a fresh install: no settings yet
        Director::getInstance()->setDesignResolutionSize(1136, kWinH);
        BackButtonHandler::m_instance.clear();
        AudioEngine::getInstance().setEffectsVolume(1);
        AudioEngine::getInstance().setBackgroundMusicVolume(1);
        AudioEngine::getInstance().clearRequests();
        Scene* scene = Scene::create();
        under = Under::create();
        scene->addChild(under);
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->applyPendingScene();
    }
    void TearDown() override {
        Director::getInstance()->reset();
        BackButtonHandler::m_instance.clear();
        UserDefault::getInstance().reset();
    }
    SettingPopWindow* show() {
        SettingPopWindow* w = SettingPopWindow::node();
        under->addChild(w, 100);
        return w;
    }
    static bool shows(ControlButton* b, const char* normal, const char* pressed) {
        if (!b) return false;
        Texture2D* n = TextureCache::getInstance().addImage(normal);
        Texture2D* p = TextureCache::getInstance().addImage(pressed);
        return n && p && b->getBackgroundSpriteForState(ControlState::Normal)->getTexture() == n &&
               b->getBackgroundSpriteForState(ControlState::Highlighted)->getTexture() == p;
    }
    void tapOn(Node* n) {
        Vec2 p = n->convertToWorldSpace(Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
        RefPtr<Touch> t = Touch::create(1, Vec2(p.x, kWinH - p.y), kWinH);
        Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
        Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    }
    // The effects volume in force when the last button click was asked for.
    static float volumeOfLastClick() {
        float volume = -1, atClick = -1;
        for (const AudioRequest& r : AudioEngine::getInstance().getRequests()) {
            if (r.kind == AudioRequest::Kind::EffectsVolume) volume = r.value;
            if (r.kind == AudioRequest::Kind::PlayEffect && r.file == kSfxButton) atClick = volume;
        }
        return atClick;
    }

    testsupport::TempDir dir;
    Under* under = nullptr;
};

}  // namespace

TEST_F(SettingPopTest, OnAFreshInstallBothSwitchesShowTheOnPictures) {
    SettingPopWindow* w = show();
    EXPECT_TRUE(shows(w->getMusicButton(), "ui/music1.png", "ui/music2.png"));
    EXPECT_TRUE(shows(w->getSoundButton(), "ui/sound1.png", "ui/sound2.png"));
}

TEST_F(SettingPopTest, TheSoundSwitchStoresItMutesEffectsAndClicksOnlyWhenOn) {
    SettingPopWindow* w = show();
    struct Case {
        bool on;
        const char *normal, *pressed;
    } steps[] = {{false, "ui/offsound1.png", "ui/offsound2.png"}, {true, "ui/sound1.png", "ui/sound2.png"}};
    for (const Case& s : steps) {
        tapOn(w->getSoundButton());  // through the touch dispatcher: the button sits in front of the pop-up
        UserDefault::getInstance().loadFrom(dir.path());  // what a restart would read
        EXPECT_EQ(UserDefault::getInstance().getBoolForKey(kKeySoundOn, !s.on), s.on);
        EXPECT_FLOAT_EQ(AudioEngine::getInstance().getEffectsVolume(), s.on ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(volumeOfLastClick(), s.on ? 1.0f : 0.0f) << "the click comes after the volume change";
        EXPECT_TRUE(shows(w->getSoundButton(), s.normal, s.pressed)) << s.normal;
        EXPECT_TRUE(shows(w->getMusicButton(), "ui/music1.png", "ui/music2.png"));
    }
    EXPECT_EQ(under->touches, 0) << "the screen underneath gets no touch";
}

TEST_F(SettingPopTest, TheGhostSwitchStoresItAndShowsItsState) {
    SettingPopWindow* w = show();
    EXPECT_TRUE(shows(w->getGhostButton(), "ui/ghost1.png", "ui/ghost2.png"));
    tapOn(w->getGhostButton());
    UserDefault::getInstance().loadFrom(dir.path());
    EXPECT_FALSE(UserDefault::getInstance().getBoolForKey(kKeySaveBestGhost, true));
    EXPECT_TRUE(shows(w->getGhostButton(), "ui/offghost1.png", "ui/offghost2.png"));
    EXPECT_TRUE(shows(show()->getGhostButton(), "ui/offghost1.png", "ui/offghost2.png"))
        << "a new pop-up agrees";
    EXPECT_TRUE(shows(w->getSoundButton(), "ui/sound1.png", "ui/sound2.png"));
}

TEST_F(SettingPopTest, MusicOffSilencesAtOnceAndTheNextMapSelectionKeepsItOff) {
    show()->onMusicBtnClicked();
    EXPECT_FALSE(UserDefault::getInstance().getBoolForKey(kKeyMusicOn, true));
    EXPECT_FLOAT_EQ(AudioEngine::getInstance().getBackgroundMusicVolume(), 0.0f);
    EXPECT_TRUE(shows(show()->getMusicButton(), "ui/offmusic1.png", "ui/offmusic2.png"))
        << "a new pop-up agrees";

    GameDataLoader::m_instance.loadLines({});
    MapInfoLoader::m_instance.loadLines(
        GameUtil::splitLines("#MAPINFOS\nt\nmeadow,Meadow,endless,1,country,0\n"));
    ASSERT_TRUE(DBHandler::m_instance.initWithFile(dir.file("data.db"), "menus"));
    Director::getInstance()->reset();
    AudioEngine::getInstance().setBackgroundMusicVolume(1);  // as the launch's music start would
    Director::getInstance()->runWithScene(ChooseMapLayer::scene());
    Director::getInstance()->applyPendingScene();
    EXPECT_FLOAT_EQ(AudioEngine::getInstance().getBackgroundMusicVolume(), 0.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getInstance().getEffectsVolume(), 1.0f);
    Director::getInstance()->reset();
    DBHandler::m_instance.close();
    MapInfoLoader::m_instance.loadLines({});
}

TEST_F(SettingPopTest, TheBackKeyClosesTheSettingsAndNoLongerReachesThem) {
    struct Screen : BackButtonListener {
        int presses = 0;
        void onBackButtonPressedCallback() override { ++presses; }
    } screen;
    BackButtonHandler::m_instance.setListener(&screen);
    SettingPopWindow* w = show();
    RefPtr<SettingPopWindow> keep(w);
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), w);
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_EQ(AudioEngine::getInstance().countRequests(AudioRequest::Kind::PlayEffect, kSfxButton), 1u);
    BackButtonHandler::m_instance.BackButtonPressed();
    EXPECT_EQ(screen.presses, 1) << "the screen underneath has the key again";
}
