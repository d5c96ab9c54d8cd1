// The few things the view asks of X11 directly, where SDL only repeats what it requested: the window's
// real size, whether a window manager runs, moving and sizing the window by hand, and noticing that the
// window was destroyed from outside. Kept apart because Xlib's macros (None, Window...) clash with our
// names. Without Xlib at build time, or for a window that is not an X11 one, every call does nothing and
// answers false.
#pragma once

struct SDL_Window;

namespace kengine::x11 {

bool isX11(SDL_Window* window);
// The window's size as the X server has it; false when it cannot be asked.
bool windowSize(SDL_Window* window, int* width, int* height);
bool hasWindowManager(SDL_Window* window);
// Moves and sizes the window (raised on top when raise) and waits until the server has done it.
void moveResize(SDL_Window* window, int x, int y, int width, int height, bool raise);

// From the window's creation to its destruction, X errors about it are noted, not fatal: once the window
// system destroyed it, windowLost() is true and the game ends as for a close.
void watchWindow(SDL_Window* window);
// The window's display (opaque), to be handed to unwatchWindow after SDL destroyed the window.
void* displayOf(SDL_Window* window);
void unwatchWindow(void* display);
bool windowLost();
// The connection to the X server itself was closed from outside: SDL must not be asked to destroy the
// window or quit video (it would wait forever for the server's answer); the process end frees them.
bool connectionLost();

}  // namespace kengine::x11
