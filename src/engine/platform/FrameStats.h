// FrameStats: what each frame cost, as the player sees it. The host feeds it one sample per frame (the
// wall time since the previous frame began and the draw calls the frame issued); it keeps the last
// second for the on-screen figures (fps, mean and p99 frame time) and one row per second of the run
// for the CSV written at exit. It reads no clock itself, so it can be fed made-up times.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace kengine {

class FrameStats {
public:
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

    std::deque<Sample> m_recent;   // the last second
    std::deque<Sample> m_current;  // the second in progress
    int m_currentSecond = 0;
    std::vector<SecondRow> m_done;
    long m_frames = 0;
};

}  // namespace kengine
