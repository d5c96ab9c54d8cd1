#include "engine/platform/X11Window.h"

#include <SDL2/SDL.h>

#include "engine/base/Log.h"

#ifdef KESTRUN_HAVE_X11
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kengine::x11 {

#ifdef KESTRUN_HAVE_X11
namespace {

struct Handle {
    Display* display = nullptr;
    ::Window window = 0;
};

Handle handleOf(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
        return {info.info.x11.display, info.info.x11.window};
    return {};
}

// The watched window (one view at a time) and whether the window system destroyed it.
::Window g_watched = 0;
bool g_lost = false;
bool g_connectionLost = false;
XErrorHandler g_previous = nullptr;

// A window destroyed from outside makes every later request on it fail (BadWindow, BadDrawable, the GL
// swap); Xlib's default handler would end the process at the first one, with the save unsettled and the
// run's files empty. Those errors are noted and ignored; any other goes on to the handler before.
int onXError(Display* display, XErrorEvent* e) {
    if (g_watched && (e->resourceid == g_watched || g_lost)) {
        if (!g_lost) log("X11: the window was destroyed from outside (X error %d)", int(e->error_code));
        g_lost = true;
        return 0;
    }
    return g_previous ? g_previous(display, e) : 0;
}

// The connection itself is gone (a window manager's kill, XKillClient, the server's end), and the window
// with it. Xlib's default would exit the process here; returning instead leaves a display on which every
// later call fails at once, so the game ends as for a close.
void onXConnectionLost(Display*, void*) {
    if (!g_connectionLost) log("X11: the connection to the X server was closed from outside");
    g_lost = g_connectionLost = true;
}

}  // namespace

bool isX11(SDL_Window* window) { return handleOf(window).display != nullptr; }

bool windowSize(SDL_Window* window, int* width, int* height) {
    Handle h = handleOf(window);
    if (!h.display || (g_lost && h.window == g_watched)) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, hh = 0, border = 0, depth = 0;
    if (!XGetGeometry(h.display, h.window, &root, &x, &y, &w, &hh, &border, &depth) || w == 0 || hh == 0)
        return false;
    *width = int(w);
    *height = int(hh);
    return true;
}

bool hasWindowManager(SDL_Window* window) {
    Handle h = handleOf(window);
    if (!h.display) return false;
    // An EWMH window manager announces itself on the root window.
    Atom check = XInternAtom(h.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(h.display, DefaultRootWindow(h.display), check, 0, 1, False, XA_WINDOW,
                                    &type, &format, &count, &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

void moveResize(SDL_Window* window, int x, int y, int width, int height, bool raise) {
    Handle h = handleOf(window);
    if (!h.display || width <= 0 || height <= 0) return;
    XMoveResizeWindow(h.display, h.window, x, y, unsigned(width), unsigned(height));
    if (raise) XRaiseWindow(h.display, h.window);
    XSync(h.display, False);
}

void watchWindow(SDL_Window* window) {
    Handle h = handleOf(window);
    if (!h.display) return;
    g_watched = h.window;
    g_lost = false;
    XErrorHandler previous = XSetErrorHandler(onXError);
    if (previous != onXError) g_previous = previous;
    // Xlib's default handler of a lost connection exits by itself; ours only notes it (the exit handler).
    XSetIOErrorHandler([](Display*) { return 0; });
    XSetIOErrorExitHandler(h.display, onXConnectionLost, nullptr);
}

void* displayOf(SDL_Window* window) { return handleOf(window).display; }

void unwatchWindow(void* display) {
    if (!display || g_connectionLost) return;
    // The errors of destroying a window that is already gone arrive now, while they are still ignored.
    XSync(static_cast<Display*>(display), False);
    g_watched = 0;
}

bool windowLost() { return g_lost; }
bool connectionLost() { return g_connectionLost; }

#else

bool isX11(SDL_Window*) { return false; }
bool windowSize(SDL_Window*, int*, int*) { return false; }
bool hasWindowManager(SDL_Window*) { return false; }
void moveResize(SDL_Window*, int, int, int, int, bool) {}
void watchWindow(SDL_Window*) {}
void* displayOf(SDL_Window*) { return nullptr; }
void unwatchWindow(void*) {}
bool windowLost() { return false; }
bool connectionLost() { return false; }

#endif

}  // namespace kengine::x11
