#include "engine/platform/FrameStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kengine {

void FrameStats::addFrame(double frameSeconds, double at, int drawCalls) {
    ++m_frames;
    const Sample s{std::max(0.0, frameSeconds), at, drawCalls};
    m_recent.push_back(s);
    while (!m_recent.empty() && m_recent.front().at <= at - 1.0) m_recent.pop_front();
    const int second = at < 0 ? 0 : int(std::floor(at));
    if (second != m_currentSecond) {
        if (!m_current.empty())
            m_done.push_back(SecondRow{m_currentSecond, summarise(m_current), peakResidentKb()});
        m_current.clear();
        m_currentSecond = second;
    }
    m_current.push_back(s);
}

FrameStats::Window FrameStats::summarise(const std::deque<Sample>& samples) {
    Window w;
    if (samples.empty()) return w;
    std::vector<double> ms;
    ms.reserve(samples.size());
    double total = 0, draws = 0;
    for (const Sample& s : samples) {
        ms.push_back(s.seconds * 1000.0);
        total += s.seconds;
        draws += s.drawCalls;
    }
    w.frames = int(samples.size());
    w.fps = total > 0 ? double(w.frames) / total : 0;
    w.meanMs = total * 1000.0 / double(w.frames);
    // The 99th percentile by the nearest-rank rule: with fewer than 100 frames it is the slowest.
    const size_t rank = size_t(std::ceil(0.99 * double(ms.size()))) - 1;
    std::nth_element(ms.begin(), ms.begin() + long(rank), ms.end());
    w.p99Ms = ms[rank];
    w.maxMs = *std::max_element(ms.begin(), ms.end());
    w.drawCalls = draws / double(w.frames);
    return w;
}

std::vector<FrameStats::SecondRow> FrameStats::rows() const {
    std::vector<SecondRow> out = m_done;
    if (!m_current.empty()) out.push_back(SecondRow{m_currentSecond, summarise(m_current), peakResidentKb()});
    return out;
}

std::string FrameStats::csvHeader() {
    return "second,frames,fps,frame_ms_mean,frame_ms_p99,frame_ms_max,draw_calls,peak_rss_kb\n";
}

std::string FrameStats::toCsv() const {
    std::string out = csvHeader();
    char line[256];
    for (const SecondRow& r : rows()) {
        const Window& w = r.figures;
        snprintf(line, sizeof line, "%d,%d,%.1f,%.3f,%.3f,%.3f,%.1f,%ld\n", r.second, w.frames, w.fps,
                 w.meanMs, w.p99Ms, w.maxMs, w.drawCalls, r.peakRssKb);
        out += line;
    }
    return out;
}

long FrameStats::peakResidentKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

}  // namespace kengine
