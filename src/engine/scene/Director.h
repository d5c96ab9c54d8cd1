// The director runs the frame: it advances the scheduler (actions first, then node updates by priority),
// applies a pending scene change between frames, draws the running scene and drains the autorelease pool.
// It knows the design size and the visible area; the host (desktop shell or a test) calls mainLoop().
#pragma once

#include <memory>
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/platform/FrameStats.h"
#include "engine/platform/ViewGeometry.h"

namespace kengine {

class ActionManager;
class GLView;
class Image;
class KeyboardDispatcher;
class Node;
class NotificationCenter;
class Renderer;
class Scene;
class Scheduler;
class TouchDispatcher;

class Director {
public:
    static Director* getInstance();

    // --- view and drawing
    void setOpenGLView(GLView* view);  // not owned; null = no window
    GLView* getOpenGLView() const { return m_view; }
    void setRenderer(std::unique_ptr<Renderer> renderer);
    Renderer* getRenderer() const { return m_renderer.get(); }
    // The geometry used when there is no view (headless without GL, tests).
    ViewGeometry& geometry();
    const ViewGeometry& geometry() const;
    void setFrameSize(const Size& s);
    void setDesignResolutionSize(float width, float height);
    Size getWinSize() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // The frame statistics overlay: a node drawn over the running scene while display stats is on (F2).
    void setDisplayStats(bool on) { m_displayStats = on; }
    bool isDisplayStats() const { return m_displayStats; }
    void setStatsNode(Node* node);
    Node* getStatsNode() const { return m_statsNode.get(); }
    // Every frame's wall time and draw calls since the director started (or was reset).
    FrameStats& getFrameStats() { return m_frameStats; }
    void setClearColor(const Color4F& c) { m_clearColor = c; }

    // --- timing
    void setAnimationInterval(double seconds) { m_animationInterval = seconds; }
    double getAnimationInterval() const { return m_animationInterval; }
    // Fixed dt: every frame advances exactly the animation interval, whatever the wall clock says.
    void setFixedDeltaTime(bool on) { m_fixedDt = on; }
    bool isFixedDeltaTime() const { return m_fixedDt; }
    float getDeltaTime() const { return m_deltaTime; }
    unsigned getTotalFrames() const { return m_totalFrames; }
    // Simulated seconds since start (sum of frame deltas).
    double getTotalTime() const { return m_totalTime; }

    // --- scenes (changes take effect between frames)
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return m_runningScene.get(); }
    Scene* getNextScene() const { return m_nextScene.get(); }
    // Applies a pending scene change now (the main loop does this at the start of each frame).
    void applyPendingScene();

    // --- loop control
    void stopAnimation() { m_animating = false; }
    void startAnimation();
    bool isAnimating() const { return m_animating; }
    void end() { m_ending = true; }
    bool isEnding() const { return m_ending; }
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }
    bool isPaused() const { return m_paused; }

    // One frame. With an explicit dt (>= 0) that dt is used; otherwise fixed dt or the wall clock.
    void mainLoop(float dt = -1);
    void drawScene();
    // Reads back the last drawn frame; false when the renderer has no pixels.
    bool saveScreenshot(const std::string& pngPath);

    // --- services
    Scheduler* getScheduler() const { return m_scheduler.get(); }
    ActionManager* getActionManager() const { return m_actionManager.get(); }
    TouchDispatcher* getTouchDispatcher() const { return m_touchDispatcher.get(); }
    KeyboardDispatcher* getKeyboardDispatcher() const { return m_keyboardDispatcher.get(); }

    // Ends the running scene and resets every service (tests; process end).
    void reset();

private:
    Director();
    void setNextScene();

    GLView* m_view = nullptr;
    std::unique_ptr<Renderer> m_renderer;
    ViewGeometry m_geometry;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<ActionManager> m_actionManager;
    std::unique_ptr<TouchDispatcher> m_touchDispatcher;
    std::unique_ptr<KeyboardDispatcher> m_keyboardDispatcher;
    RefPtr<Scene> m_runningScene;
    RefPtr<Scene> m_nextScene;
    double m_animationInterval = 1.0 / 60.0;
    bool m_fixedDt = false;
    float m_deltaTime = 0;
    unsigned m_totalFrames = 0;
    double m_totalTime = 0;
    double m_lastWallTime = -1;
    bool m_animating = true;
    bool m_ending = false;
    bool m_paused = false;
    bool m_displayStats = false;
    RefPtr<Node> m_statsNode;
    FrameStats m_frameStats;
    double m_statsStart = -1, m_lastFrameEnd = -1;
    Color4F m_clearColor{0, 0, 0, 1};
};

}  // namespace kengine
