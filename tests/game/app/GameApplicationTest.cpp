#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/NotificationCenter.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/MessageBox.h"
#include "game/app/GameApplication.h"
#include "game/app/NativeEntry.h"
#include "support/TestSupport.h"

using namespace kengine;

TEST(DesignResolution, FrameSizesGiveTheExpectedDesignSize) {
    struct Case {
        float w, h, dw, dh;
    } cases[] = {
        {1136, 640, 1136, 640}, {1280, 720, 1136, 640}, {800, 480, 1066, 640},   {1024, 600, 1092, 640},
        {2048, 1536, 1024, 768}, {1024, 768, 1024, 768}, {1920, 1080, 1136, 640}, {960, 640, 960, 640},
        {2048, 1535, 853, 640},  // not exactly the 4:3 tablet: the general rule
    };
    for (const Case& c : cases) {
        Size s = GameApplication::designResolutionFor(c.w, c.h);
        EXPECT_EQ(s.width, c.dw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.dh) << c.w << "x" << c.h;
    }
}

class NativeEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setWritablePath(dir.path());
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
    }
    void TearDown() override {
        GameApplication::s_launchObserver = nullptr;
        GameApplication::s_firstSceneFactory = nullptr;
        NativeEntry::shutdown();
    }
    testsupport::TempDir dir;
};

TEST_F(NativeEntryTest, LaunchRunsEveryStepOnceInOrder) {
    std::vector<std::string> ran;
    GameApplication::s_launchObserver = [&](const std::string& step) { ran.push_back(step); };
    GameApplication::s_firstSceneFactory = [] { return Scene::create(); };
    NativeEntry::onSurfaceCreated(1280, 720);
    EXPECT_EQ(ran, GameApplication::launchStepNames());
    EXPECT_EQ(ran, (std::vector<std::string>{"design resolution", "frame interval", "shape definitions",
                                             "car catalogue", "map catalogue", "save database",
                                             "auto-terrain rules", "obstacle parameters", "engine sound",
                                             "sound effects and music", "first scene", "menu music"}));
    EXPECT_EQ(Director::getInstance()->getWinSize(), Size(1136, 640));
    EXPECT_DOUBLE_EQ(Director::getInstance()->getAnimationInterval(), 1.0 / 60);
    EXPECT_TRUE(FileUtils::getInstance().isFileExist(dir.file("data.db")));
}

// Before the display exists the launch goes as far as the first scene; the surface runs the rest, each
// step once and in the same order, and is the application's first surface, not a re-creation.
TEST_F(NativeEntryTest, PreparedLaunchStopsBeforeTheFirstSceneAndTheSurfaceFinishesIt) {
    std::vector<std::string> ran;
    GameApplication::s_launchObserver = [&](const std::string& step) { ran.push_back(step); };
    GameApplication::s_firstSceneFactory = [] { return Scene::create(); };
    int foreground = 0;
    int token;
    NotificationCenter::getInstance().addObserver(&token, kEventComeToForeground, [&](Ref*) { ++foreground; });
    NativeEntry::prepareLaunch(1280, 720);
    GameApplication* app = NativeEntry::application();
    ASSERT_NE(app, nullptr);
    std::vector<std::string> all = GameApplication::launchStepNames();
    const auto firstScene = std::find(all.begin(), all.end(), "first scene");
    ASSERT_NE(firstScene, all.end());
    EXPECT_EQ(ran, std::vector<std::string>(all.begin(), firstScene));
    EXPECT_EQ(Director::getInstance()->getRunningScene(), nullptr);
    EXPECT_TRUE(FileUtils::getInstance().isFileExist(dir.file("data.db")));
    NativeEntry::prepareLaunch(1280, 720);  // once only
    EXPECT_EQ(ran.size(), size_t(firstScene - all.begin()));
    NativeEntry::onSurfaceCreated(1280, 720);
    EXPECT_EQ(NativeEntry::application(), app);
    EXPECT_EQ(ran, all);
    EXPECT_EQ(foreground, 0);
    EXPECT_EQ(Director::getInstance()->getWinSize(), Size(1136, 640));
    NativeEntry::onSurfaceCreated(1280, 720);
    EXPECT_EQ(ran, all);
    EXPECT_EQ(foreground, 1);
    NotificationCenter::getInstance().removeAllObservers(&token);
}

TEST_F(NativeEntryTest, SecondSurfaceRebuildsGraphicsWithoutASecondApplication) {
    GameApplication::s_firstSceneFactory = [] { return Scene::create(); };
    int launches = 0;
    GameApplication::s_launchObserver = [&](const std::string& step) { launches += step == "first scene"; };
    int foreground = 0;
    int token;
    NotificationCenter::getInstance().addObserver(&token, kEventComeToForeground, [&](Ref*) { ++foreground; });
    NativeEntry::onSurfaceCreated(1136, 640);
    GameApplication* app = NativeEntry::application();
    ASSERT_NE(app, nullptr);
    NativeEntry::onSurfaceCreated(1136, 640);
    EXPECT_EQ(NativeEntry::application(), app);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(foreground, 1);
    NotificationCenter::getInstance().removeAllObservers(&token);
}

TEST_F(NativeEntryTest, BackgroundPausesLoopAndMusicAndForegroundResumesThem) {
    AudioEngine& audio = AudioEngine::getInstance();
    ASSERT_TRUE(audio.init()) << "the dummy audio driver should always open";
    audio.clearRequests();
    GameApplication::s_firstSceneFactory = [] { return Scene::create(); };
    NativeEntry::onSurfaceCreated(1136, 640);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying()) << "the launch starts the menu music";
    NativeEntry::application()->applicationDidEnterBackground();
    EXPECT_FALSE(Director::getInstance()->isAnimating());
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    NativeEntry::application()->applicationWillEnterForeground();
    EXPECT_TRUE(Director::getInstance()->isAnimating());
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    EXPECT_EQ(audio.countRequests(AudioRequest::Kind::PlayMusic), 1u) << "resumed, not restarted";
}

TEST_F(NativeEntryTest, ASaveThatCannotBeOpenedStopsTheStartWithAMessage) {
    ASSERT_TRUE(FileUtils::getInstance().createDirectories(dir.file("data.db")));
    bool raceBuilt = false;
    GameApplication::s_firstSceneFactory = [&] {
        raceBuilt = true;
        return Scene::create();
    };
    testsupport::LogCapture log;
    NativeEntry::onSurfaceCreated(1136, 640);
    EXPECT_FALSE(raceBuilt) << "a race would save over the progress it could not read";
    Director* d = Director::getInstance();
    Scene* first = d->getNextScene() ? d->getNextScene() : d->getRunningScene();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->getChildren().size(), 1u);
    auto* box = dynamic_cast<MessageBoxLayer*>(first->getChildren().front());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(log.contains(dir.file("data.db") + ": Is a directory"));
    EXPECT_TRUE(FileUtils::getInstance().isDirectoryExist(dir.file("data.db")));
}
