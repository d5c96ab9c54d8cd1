// The application object: the launch sequence (design resolution, frame interval, data loaders in their
// fixed order, the first scene and its music), and the background/foreground and shutdown lifecycle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/platform/Application.h"

namespace kengine {
class Scene;
}

class GameApplication : public kengine::Application {
public:
    GameApplication() = default;
    ~GameApplication() override;

    // Runs the launch steps not run yet (all of them, unless launchWithoutGraphics() ran the first ones).
    bool applicationDidFinishLaunching() override;
    // Runs the launch steps before the first scene: none of them needs a GL context, so they can load
    // while the display is being made.
    void launchWithoutGraphics();
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    // Design size for a frame of W × H pixels: 1136 × 640 and 1024 × 768 (also for 2048 × 1536) as they
    // are, otherwise height 640 and the width of the frame's aspect ratio, truncated, at most 1136.
    static kengine::Size designResolutionFor(float frameWidth, float frameHeight);

    // The launch steps in the order they run.
    static std::vector<std::string> launchStepNames();
    // Tests observe the launch through this (called with each step's name just before it runs).
    static std::function<void(const std::string&)> s_launchObserver;
    // Builds the first scene; the default is the game's first screen. The host replaces it for --race.
    // A save file that cannot be opened replaces both with a message box.
    static std::function<kengine::Scene*()> s_firstSceneFactory;

private:
    struct Step {
        const char* name;
        std::function<void()> run;
        bool graphics = false;  // needs the GL context (this step and every one after it)
    };
    static std::vector<Step> launchSteps();
    void runLaunchSteps(bool withGraphics);
    size_t m_launched = 0;  // launch steps run so far
    // The first scene when the save file exists but cannot be opened: a message box saying why, nothing
    // else (s_firstSceneFactory is not consulted).
    static kengine::Scene* cannotStartScene();
};
