#include "engine/platform/GLView.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/platform/X11Window.h"

namespace kengine {
namespace {

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

}  // namespace

std::unique_ptr<GLView> GLView::create(const GLViewConfig& config, std::string* error) {
    std::unique_ptr<GLView> view(new GLView());
    view->m_mode = config.mode;
    view->m_geometry.setFrameSize(Size(float(config.width), float(config.height)));
    if (config.mode == DisplayMode::None) return view;

    if (config.width <= 0 || config.height <= 0) {
        setError(error, "GLView: invalid frame size " + std::to_string(config.width) + "x" +
                            std::to_string(config.height));
        return nullptr;
    }
    // The offscreen driver renders through EGL into a pbuffer, so it needs no X server or Wayland compositor.
    // Set only when it differs: the view may be made on a thread while others read the environment.
    if (config.mode == DisplayMode::Offscreen) {
        const char* driver = getenv("SDL_VIDEODRIVER");
        if (!driver || strcmp(driver, "offscreen") != 0) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* driver = getenv("SDL_VIDEODRIVER");
        setError(error, std::string("GLView: cannot initialise SDL video") +
                            (driver ? std::string(" (driver ") + driver + ")" : std::string()) + ": " +
                            SDL_GetError());
        return nullptr;
    }
    view->m_videoInitialised = true;

    std::string desktopError;
    if (!view->createWindowAndContext(config, false, &desktopError)) {
        // The EGL config and GL library are chosen when the window is made, so a GLES attempt needs a new
        // window.
        view->destroyWindowAndContext();
        std::string esError;
        if (!view->createWindowAndContext(config, true, &esError)) {
            setError(error, "GLView: no GL context (" + desktopError + "; " + esError + ")");
            return nullptr;
        }
    }

    // Offscreen frames are never shown, so waiting for a vertical blank would only slow tests down.
    bool vsync = config.mode == DisplayMode::Window && config.vsync;
    if (SDL_GL_SetSwapInterval(vsync ? 1 : 0) != 0 && vsync)
        log("GLView: vsync not available: %s", SDL_GetError());

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    log("GLView: %s video, %s context: %s (%s)", SDL_GetCurrentVideoDriver(),
        view->m_gles ? "GLES 2.0" : "GL 2.1", version ? version : "?", renderer ? renderer : "?");
    return view;
}

bool GLView::createWindowAndContext(const GLViewConfig& config, bool gles, std::string* error) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL;
    if (config.resizable && config.mode == DisplayMode::Window) flags |= SDL_WINDOW_RESIZABLE;
    m_window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                config.width, config.height, flags);
    if (!m_window) {
        setError(error, std::string(gles ? "GLES 2.0" : "GL 2.1") + " window: " + SDL_GetError());
        return false;
    }
    m_glContext = SDL_GL_CreateContext(m_window);
    if (!m_glContext) {
        setError(error, std::string(gles ? "GLES 2.0" : "GL 2.1") + " context: " + SDL_GetError());
        return false;
    }
    if (SDL_GL_MakeCurrent(m_window, m_glContext) != 0) {
        setError(error, std::string("make current: ") + SDL_GetError());
        return false;
    }
    // Asking for 2.1 may still give something without GLSL 1.20 on odd drivers; the renderer needs it.
    if (epoxy_is_desktop_gl() == gles || epoxy_gl_version() < 20) {
        setError(error, std::string(gles ? "GLES 2.0" : "GL 2.1") + " context: got version " +
                            std::to_string(epoxy_gl_version()));
        return false;
    }
    m_gles = gles;
    x11::watchWindow(m_window);
    return true;
}

void GLView::destroyWindowAndContext() {
    if (x11::connectionLost()) {
        // SDL would wait forever for a dead server's answer; the process end frees both.
        m_glContext = nullptr;
        m_window = nullptr;
        return;
    }
    void* display = x11::displayOf(m_window);
    if (m_glContext) SDL_GL_DeleteContext(m_glContext);
    if (m_window) SDL_DestroyWindow(m_window);
    m_glContext = nullptr;
    m_window = nullptr;
    x11::unwatchWindow(display);
}

GLView::~GLView() {
    destroyWindowAndContext();
    if (m_videoInitialised && !x11::connectionLost()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Size GLView::getDrawableSize() const {
    if (!m_window) return m_geometry.getFrameSize();
    if (int w = 0, h = 0; x11::windowSize(m_window, &w, &h)) return Size(float(w), float(h));
    if (m_mode == DisplayMode::Offscreen && m_glContext) {
        EGLint w = 0, h = 0;
        EGLDisplay display = eglGetCurrentDisplay();
        EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
        if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE &&
            eglQuerySurface(display, surface, EGL_WIDTH, &w) &&
            eglQuerySurface(display, surface, EGL_HEIGHT, &h) && w > 0 && h > 0)
            return Size(float(w), float(h));
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    return Size(float(w), float(h));
}

bool GLView::isWindowLost() const { return m_window && x11::windowLost(); }

void GLView::onResized(int width, int height) {
    if (width <= 0 || height <= 0) return;
    m_geometry.setFrameSize(Size(float(width), float(height)));
}

void GLView::syncToDrawable() {
    Size s = getDrawableSize();
    onResized(int(s.width), int(s.height));
}

void GLView::setFullscreen(bool on) {
    if (!m_window || on == m_fullscreen) return;
    if (x11::isX11(m_window) && (m_manualFullscreen || !x11::hasWindowManager(m_window))) {
        if (on) {
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(m_window), &bounds) != 0) {
                log("GLView: cannot enter fullscreen: %s", SDL_GetError());
                return;
            }
            Size windowed = getDrawableSize();
            SDL_GetWindowPosition(m_window, &m_windowedRect[0], &m_windowedRect[1]);
            m_windowedRect[2] = int(windowed.width);
            m_windowedRect[3] = int(windowed.height);
            x11::moveResize(m_window, bounds.x, bounds.y, bounds.w, bounds.h, true);
        } else {
            x11::moveResize(m_window, m_windowedRect[0], m_windowedRect[1], m_windowedRect[2],
                            m_windowedRect[3], false);
        }
        m_manualFullscreen = m_fullscreen = on;
        syncToDrawable();
        return;
    }
    if (SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        log("GLView: cannot %s fullscreen: %s", on ? "enter" : "leave", SDL_GetError());
        return;
    }
    m_fullscreen = on;
    // The resize event may follow later, or never (the offscreen driver's surface keeps its size): the
    // frame is the drawable as it is now, and again at each resize event.
    syncToDrawable();
}

void GLView::makeCurrent() {
    if (m_window && m_glContext) SDL_GL_MakeCurrent(m_window, m_glContext);
}

void GLView::releaseCurrent() {
    if (m_window && m_glContext) SDL_GL_MakeCurrent(m_window, nullptr);
}

void GLView::swapBuffers() {
    if (!m_window || !m_glContext) return;
    SDL_GL_SwapWindow(m_window);
    // An offscreen pbuffer has nothing to swap, so the driver never ends the frame on its own: software GL
    // then queues every frame's commands (and their vertex buffers) until exit. Finishing here keeps
    // memory flat and the measured frame rate honest.
    if (m_mode == DisplayMode::Offscreen) glFinish();
}

}  // namespace kengine
