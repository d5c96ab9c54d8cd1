#include "engine/base/LaunchTimer.h"

#include <chrono>

#include "engine/base/Log.h"

namespace kengine {
namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point g_launch = Clock::now();
double g_lastStepMs = 0;
}  // namespace

double msSinceLaunch() { return std::chrono::duration<double, std::milli>(Clock::now() - g_launch).count(); }

void logLaunchStep(const char* step) {
    const double now = msSinceLaunch();
    KLOG_DEBUG("Start-up: %s %.1f ms (at %.1f ms)", step, now - g_lastStepMs, now);
    g_lastStepMs = now;
}

}  // namespace kengine
