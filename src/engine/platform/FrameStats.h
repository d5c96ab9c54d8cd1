// FrameStats: wall-clock frame times of a run and what they sum up to. Two uses:
//   - the timedemo report: add() every frame time, then summary() (mean, percentiles, maximum);
//   - frame statistics as the player sees them: addFrame() with the frame's draw calls and when it
//     ended; it keeps the last second for the on-screen figures (fps, mean and p99 frame time) and one
//     row per second of the run for the CSV written at exit.
// Times are what the caller measured between frame starts; it reads no clock itself, so it can be fed
// made-up times.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace kengine {

struct FrameSummary {
    long frames = 0;
    double seconds = 0;  // sum of the frame times
    double fps = 0;      // frames / seconds
    double meanMs = 0, p50Ms = 0, p90Ms = 0, p99Ms = 0, maxMs = 0;
};

class FrameStats {
public:
    // --- the whole run (timedemo)
    void add(double seconds) { m_times.push_back(seconds); }
    void clear() { m_times.clear(); }
    size_t size() const { return m_times.size(); }
    // Percentiles by nearest rank over the recorded frames; all zero when there are none.
    FrameSummary summary() const;
    // "frames 2250, 9.41 s, 239.1 fps; frame ms mean 4.18 p50 4.02 p90 4.95 p99 7.31 max 12.80"
    static std::string format(const FrameSummary& s);

    // --- per second (overlay and CSV)
    struct Window {
        int frames = 0;
        double fps = 0;
        double meanMs = 0, p99Ms = 0, maxMs = 0;
        double drawCalls = 0;  // mean per frame
    };
    struct SecondRow {
        int second = 0;  // whole seconds since the first sample
        Window figures;
        long peakRssKb = -1;
    };

    // frameSeconds: wall time of the frame; at: seconds since the run began (when the frame ended).
    void addFrame(double frameSeconds, double at, int drawCalls);
    // The figures over the last second of samples.
    Window lastSecond() const { return summarise(m_recent); }
    // One row per whole second that has ended, plus the one in progress.
    std::vector<SecondRow> rows() const;
    long frameCount() const { return m_frames; }

    static std::string csvHeader();
    // Every row as CSV lines under the header.
    std::string toCsv() const;
    // The process's peak resident memory (VmHWM of /proc/self/status), kB; -1 when unknown.
    static long peakResidentKb();

private:
    struct Sample {
        double seconds, at;
        int drawCalls;
    };
    static Window summarise(const std::deque<Sample>& samples);

    std::vector<double> m_times;
    std::deque<Sample> m_recent;   // the last second
    std::deque<Sample> m_current;  // the second in progress
    int m_currentSecond = 0;
    std::vector<SecondRow> m_done;
    long m_frames = 0;
};

}  // namespace kengine
