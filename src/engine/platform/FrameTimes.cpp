#include "engine/platform/FrameTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kengine {

FrameTimesSummary FrameTimes::summary() const {
    FrameTimesSummary s;
    if (m_times.empty()) return s;
    std::vector<double> t = m_times;
    std::sort(t.begin(), t.end());
    s.frames = long(t.size());
    for (double v : t) s.seconds += v;
    s.fps = s.seconds > 0 ? double(s.frames) / s.seconds : 0;
    s.meanMs = s.seconds * 1000.0 / double(s.frames);
    auto rank = [&](double p) {
        size_t k = size_t(std::ceil(p * double(t.size())));
        return t[std::min(t.size() - 1, k > 0 ? k - 1 : 0)] * 1000.0;
    };
    s.p50Ms = rank(0.50);
    s.p90Ms = rank(0.90);
    s.p99Ms = rank(0.99);
    s.maxMs = t.back() * 1000.0;
    return s;
}

std::string FrameTimes::format(const FrameTimesSummary& s) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "frames %ld, %.2f s, %.1f fps; frame ms mean %.2f p50 %.2f p90 %.2f p99 %.2f max %.2f", s.frames,
             s.seconds, s.fps, s.meanMs, s.p50Ms, s.p90Ms, s.p99Ms, s.maxMs);
    return buf;
}

}  // namespace kengine
