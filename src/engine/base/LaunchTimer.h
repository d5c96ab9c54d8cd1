// Start-up timing: each launch step logs, at debug level (--verbose), how long it took and when it
// ended, counted from the program's start (static initialisation, before main). One line per step:
//   "Start-up: save database 3.1 ms (at 41.7 ms)"
#pragma once

namespace kengine {

// Milliseconds since the program started.
double msSinceLaunch();
// Logs the step with the time since the previous step (or since the start for the first one).
void logLaunchStep(const char* step);

}  // namespace kengine
