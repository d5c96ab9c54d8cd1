// FrameTimes: every frame time of a whole run and their summary (mean, percentiles, maximum), for the
// timedemo report and frame statistics. Times are what the caller measured between frame starts.
#pragma once

#include <string>
#include <vector>

namespace kengine {

struct FrameTimesSummary {
    long frames = 0;
    double seconds = 0;  // sum of the frame times
    double fps = 0;      // frames / seconds
    double meanMs = 0, p50Ms = 0, p90Ms = 0, p99Ms = 0, maxMs = 0;
};

class FrameTimes {
public:
    void add(double seconds) { m_times.push_back(seconds); }
    void clear() { m_times.clear(); }
    size_t size() const { return m_times.size(); }
    // Percentiles by nearest rank over the recorded frames; all zero when there are none.
    FrameTimesSummary summary() const;
    // "frames 2250, 9.41 s, 239.1 fps; frame ms mean 4.18 p50 4.02 p90 4.95 p99 7.31 max 12.80"
    static std::string format(const FrameTimesSummary& s);

private:
    std::vector<double> m_times;
};

}  // namespace kengine
