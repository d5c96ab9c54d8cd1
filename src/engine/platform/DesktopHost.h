// The desktop shell around the director: SDL start-up, the window (or offscreen context, or none), the
// frame loop with pacing, and the translation of SDL input into touches and key events. Lifecycle events
// (minimise/restore, mobile background/foreground, surface re-creation) are handed to the callbacks the
// game installs, which mirror a phone platform's native entry points.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/KeyboardDispatcher.h"
#include "engine/platform/GLView.h"
#include "engine/platform/InputScript.h"

namespace kengine {

class Node;
class Touch;

struct HostOptions {
    DisplayMode mode = DisplayMode::Window;
    int frameWidth = 1136;
    int frameHeight = 640;
    long maxFrames = -1;         // quit after this many frames (-1: no limit)
    bool fixedDt = false;        // every frame advances exactly the animation interval, unpaced
    bool vsync = true;           // a window waits for the vertical blank (timedemos turn it off)
    std::string screenshotPath;  // saved when quitting
    std::string title = "Kestrun";
    std::vector<InputScriptEvent> script;
};

class DesktopHost {
public:
    explicit DesktopHost(HostOptions options);
    ~DesktopHost();

    // Creates the display (falls back from Offscreen to None when no GL context can be made) and the
    // renderer. Returns false with a reason when a requested window cannot be opened.
    bool init(std::string* error);
    // Offscreen only: starts making the display (SDL video, EGL, the context) on a thread, so the caller
    // can load what needs no GL meanwhile; init() waits for it and takes the context to this thread.
    // Returns false, doing nothing, in the other modes: they open in init().
    bool openDisplayEarly();
    DisplayMode getActualMode() const { return m_mode; }

    // Native-entry-point style callbacks.
    std::function<void(int width, int height)> onSurfaceCreated;  // first time and after re-creation
    std::function<void()> onEnterBackground;
    std::function<void()> onEnterForeground;
    std::function<void()> onCloseRequested;  // window close; default ends the director
    std::function<void()> onBackKey;         // the device back key (Escape, Backspace, pad B/Back)
    // Called once per frame before the director's frame (per-frame polling: pedal keys, autopilot...).
    std::function<void(long frame)> beforeFrame;

    // Runs until the director ends, a quit event arrives or maxFrames frames ran. Returns the exit code:
    // 0, or 3 when the input script waited in vain or had nothing to tap.
    int run();

    // Input injection (design units, y up), as the script and tests use it.
    void touchDown(int id, float x, float y);
    void touchMove(int id, float x, float y);
    void touchUp(int id, float x, float y);
    void touchCancel(int id, float x, float y);
    void key(KeyCode code, bool pressed);
    void surfaceRecreated();
    void enterBackground();
    void enterForeground();

    long getFrameCount() const { return m_frame; }
    bool isInBackground() const { return m_background; }
    GLView* getView() const { return m_view.get(); }

private:
    void pumpEvents();
    void runScript();
    void handleTouch(int phase, int id, const Vec2& viewPoint);
    Vec2 glToView(float x, float y) const;
    void openControllers();
    void installKeyStateProbe();
    void takeScreenshot(const std::string& path);
    // A visible node of that name in the running scene (every ancestor visible too), or null.
    Node* findVisibleNode(const std::string& name) const;
    // F2: the frame statistics overlay on and off; its text follows the last second's figures.
    void toggleStatsOverlay();
    void refreshStatsOverlay();
    GLViewConfig viewConfig() const;

    HostOptions m_opt;
    DisplayMode m_mode = DisplayMode::None;
    std::unique_ptr<GLView> m_view;
    std::thread m_opening;     // making the display, from openDisplayEarly() to init()
    std::string m_openError;   // why the early display failed, once m_opening is joined
    std::map<int, Touch*> m_touches;  // retained while the finger is down
    std::map<long long, int> m_fingerIds;
    std::set<KeyCode> m_boxKeys;  // pressed into a focused text box, not yet released
    std::vector<void*> m_controllers;
    long m_frame = 0;
    size_t m_scriptPos = 0;
    long m_scriptShift = 0;       // frames the script's waits have taken so far
    double m_waitStartedAt = -1;  // wall seconds when the pending wait began
    bool m_scriptFailed = false;
    bool m_scriptWaiting = false;  // the script waits on the network (an idle, or a wait with answers due)
    bool m_quit = false;
    bool m_background = false;
    bool m_sdlEventsInit = false;
    bool m_mouseDown = false;
    float m_triggerLeft = 0, m_triggerRight = 0;
};

}  // namespace kengine
