#include "game/app/GameApplication.h"

#include <algorithm>

#include "engine/audio/AudioEngine.h"
#include "engine/base/LaunchTimer.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/MessageBox.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/audio/MotorAudioHelper.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GB2ShapeCache.h"
#include "game/data/GameDataLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/scene/ChooseMapLayer.h"

using namespace kengine;

std::function<void(const std::string&)> GameApplication::s_launchObserver;
std::function<Scene*()> GameApplication::s_firstSceneFactory;

GameApplication::~GameApplication() {
    AudioEngine::getInstance().end();
    DBHandler::m_instance.close();
}

Size GameApplication::designResolutionFor(float w, float h) {
    if (w == 1136 && h == 640) return Size(1136, 640);
    if ((w == 1024 && h == 768) || (w == 2048 && h == 1536)) return Size(1024, 768);
    if (h <= 0) return Size(1136, 640);
    float width = std::min(static_cast<float>(static_cast<int>(w / h * 640.0f)), 1136.0f);
    return Size(width, 640);
}

std::vector<GameApplication::Step> GameApplication::launchSteps() {
    Director* director = Director::getInstance();
    return {
        {"design resolution",
         [director] {
             Size frame = director->geometry().getFrameSize();
             Size design = designResolutionFor(frame.width, frame.height);
             director->setDesignResolutionSize(design.width, design.height);
         }},
        {"frame interval",
         [director] {
             director->setDisplayStats(false);
             director->setAnimationInterval(1.0 / 60);
         }},
        {"shape definitions",
         [] { GB2ShapeCache::sharedGB2ShapeCache()->addShapesWithFile("stoneShapeDefs.plist"); }},
        // The save database comes after both catalogues: its first start writes rows taken from them.
        {"car catalogue", [] { GameDataLoader::m_instance.init(); }},
        {"map catalogue", [] { MapInfoLoader::m_instance.init(); }},
        {"save database", [] { DBHandler::m_instance.init(); }},
        {"auto-terrain rules", [] { AutoTerrainConfigLoader::m_instance.init(); }},
        {"obstacle parameters", [] { GameNodeParamLoader::m_instance.init(); }},
        {"engine sound", [] { MotorAudioHelper::m_instance.init(); }},
        {"sound effects and music", [] { AudioHelper::m_instance.init(); }},
        {"first scene",
         [director] {
             Scene* scene = !DBHandler::m_instance.getOpenError().empty() ? cannotStartScene()
                            : s_firstSceneFactory                         ? s_firstSceneFactory()
                                                                          : ChooseMapLayer::scene();
             if (scene) director->runWithScene(scene);
         },
         true},
        {"menu music", [] { AudioHelper::m_instance.playBackgroundMusic(kMusicMainInterface); }, true},
    };
}

Scene* GameApplication::cannotStartScene() {
    // No menu and no race: either would save over progress the game could not read.
    Scene* scene = Scene::create();
    const std::string text =
        "Your saved progress cannot be opened (" + DBHandler::m_instance.getOpenError() +
        "). Nothing was changed. Let the game read and write the file, then start it again.";
    log("MessageBox: %s", text.c_str());
    if (MessageBoxLayer* box = MessageBoxLayer::create(text, "Cannot start")) scene->addChild(box, 0x7fff);
    return scene;
}

std::vector<std::string> GameApplication::launchStepNames() {
    std::vector<std::string> names;
    for (const Step& s : launchSteps()) names.push_back(s.name);
    return names;
}

bool GameApplication::applicationDidFinishLaunching() {
    runLaunchSteps(true);
    return true;
}

void GameApplication::launchWithoutGraphics() { runLaunchSteps(false); }

void GameApplication::runLaunchSteps(bool withGraphics) {
    const std::vector<Step> steps = launchSteps();
    for (; m_launched < steps.size(); ++m_launched) {
        const Step& s = steps[m_launched];
        if (s.graphics && !withGraphics) return;
        if (s_launchObserver) s_launchObserver(s.name);
        s.run();
        logLaunchStep(s.name);
    }
}

void GameApplication::applicationDidEnterBackground() {
    Director::getInstance()->stopAnimation();
    AudioEngine::getInstance().pauseBackgroundMusic();
    AudioEngine::getInstance().pauseAllEffects();
}

void GameApplication::applicationWillEnterForeground() {
    Director::getInstance()->startAnimation();
    AudioEngine::getInstance().resumeBackgroundMusic();
    AudioEngine::getInstance().resumeAllEffects();
}
