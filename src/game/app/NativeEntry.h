// The entry points a phone platform calls into the game library, which the desktop shell calls too:
// library load, and surface created (first time: create and launch the application; later: rebuild the
// graphics state and tell the game it came back).
#pragma once

class GameApplication;

#define kEventComeToForeground "event_come_to_foreground"

namespace NativeEntry {

// Remembers the platform handle; returns the native-interface version (1.4 as 0x00010004).
int onLoad(void* platformHandle);
void* platformHandle();

void onSurfaceCreated(int width, int height);
// Before the first surface: creates the application and runs the launch steps that need no GL context,
// so they load while the display is being made. The first surface then runs the rest of the launch.
void prepareLaunch(int width, int height);

// The application created by the first surface, or null.
GameApplication* application();
// How many times the surface was created (tests).
int surfaceCreations();

// Ends the application: the destruction of the application object (audio shutdown, save file closed).
void shutdown();

}  // namespace NativeEntry
