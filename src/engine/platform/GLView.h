// The window and GL context, in one of three display modes:
//   Window    a real SDL window with a GL context;
//   Offscreen SDL's offscreen video driver (EGL, no X server): a GL context whose pixels can be read back;
//   None      no window and no GL at all (logic runs, nothing is drawn).
// The view also owns the frame/design geometry used by the director and the input translation.
// Context: desktop GL 2.1 compatibility first (non-power-of-two textures may repeat, which core GLES 2.0
// forbids and the terrain fill needs), GLES 2.0 as the fallback. The renderer picks its shader dialect
// from the context it finds current.
#pragma once

#include <memory>
#include <string>

#include "engine/base/Types.h"
#include "engine/platform/ViewGeometry.h"

struct SDL_Window;

namespace kengine {

enum class DisplayMode { Window, Offscreen, None };

struct GLViewConfig {
    DisplayMode mode = DisplayMode::Window;
    int width = 1136;  // frame size in pixels
    int height = 640;
    std::string title = "Kestrun";
    bool resizable = true;
    bool vsync = true;
};

class GLView {
public:
    // Initialises SDL video (setting SDL_VIDEODRIVER=offscreen for Offscreen) and creates the window and
    // context. On failure returns null and fills *error. Mode None never fails and touches no SDL video.
    static std::unique_ptr<GLView> create(const GLViewConfig& config, std::string* error);
    ~GLView();

    DisplayMode getMode() const { return m_mode; }
    bool hasGL() const { return m_glContext != nullptr; }
    // True when the fallback GLES 2.0 context was created instead of desktop GL 2.1.
    bool isGLES() const { return m_gles; }
    SDL_Window* getSDLWindow() const { return m_window; }

    ViewGeometry& geometry() { return m_geometry; }
    const ViewGeometry& geometry() const { return m_geometry; }
    Size getFrameSize() const { return m_geometry.getFrameSize(); }
    // The size of the surface GL really draws into, in pixels (may differ from the frame size on high-DPI
    // displays). Asked of the window system (X11) or of EGL where SDL can only repeat the size it asked
    // for: without a window manager a fullscreen request changes nothing, and the offscreen driver's
    // surface keeps its size, while SDL reports the display's.
    Size getDrawableSize() const;

    // Called by the host when the window was resized (frame pixels).
    void onResized(int width, int height);
    // The frame takes the drawable's real size (after a resize or a fullscreen change).
    void syncToDrawable();
    // Fullscreen on the window's display. Under X11 without a window manager, which would ignore SDL's
    // request (and SDL waits 100 ms for an answer), the window is moved and sized over the display
    // itself. The frame follows the size the window really gets.
    void setFullscreen(bool on);
    bool isFullscreen() const { return m_fullscreen; }
    // True once the window system destroyed the window from outside (a window manager's kill, X11's
    // XDestroyWindow): the host ends the game as for a close; the errors that follow are ignored.
    bool isWindowLost() const;

    void makeCurrent();
    // Leaves the context current on no thread, so another thread can make it current.
    void releaseCurrent();
    void swapBuffers();

private:
    GLView() = default;
    bool createWindowAndContext(const GLViewConfig& config, bool gles, std::string* error);
    void destroyWindowAndContext();

    DisplayMode m_mode = DisplayMode::None;
    SDL_Window* m_window = nullptr;
    void* m_glContext = nullptr;
    bool m_videoInitialised = false;
    bool m_gles = false;
    bool m_fullscreen = false;
    bool m_manualFullscreen = false;       // X11 without a window manager: moved and sized by hand
    int m_windowedRect[4] = {0, 0, 0, 0};  // x, y, w, h before a manual fullscreen
    ViewGeometry m_geometry;
};

}  // namespace kengine
