#include "server/RunCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "game/levelgeom/LevelGeometry.h"

namespace kserver {

namespace {

RunVerdict refused(const char* check, const std::string& detail) { return RunVerdict{check, detail}; }

std::string seconds(float t) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f s", static_cast<double>(t));
    return buf;
}

bool finite(const CARGAME::REP_POS_SEQUENCE& s) {
    for (const auto& [name, pose] : s.mapPosAngle)
        if (!std::isfinite(pose.pos.x) || !std::isfinite(pose.pos.y) || !std::isfinite(pose.fAngle))
            return false;
    return true;
}

// Made once: a lookup by a literal would build the key's string for every sample.
const std::string kChassis = "carBody";

using Samples = std::vector<CARGAME::REP_CHASSIS_SAMPLE>;

struct Stamp {
    float t;
    kengine::Vec2 body;
};

RunVerdict checkSpeed(const Samples& samples) {
    // The recorder's rule (CCarGameRepObj::addSample): a sample at the time of the one before replaces it.
    std::vector<Stamp> kept;
    kept.reserve(samples.size());
    for (const CARGAME::REP_CHASSIS_SAMPLE& s : samples) {
        Stamp now{s.fTime, s.body.pos};
        if (!kept.empty() && !(now.t > kept.back().t))
            kept.back() = now;
        else
            kept.push_back(now);
    }
    // Every pair within a window, not only neighbours: the stamps' slack is per pair, so a run squeezed
    // into less time shows over a few seconds even where each step looks possible.
    auto pairsFrom = [&](size_t i) {
        for (size_t j = i + 1; j < kept.size() && j - i <= RunCheck::kSpeedWindowSamples; ++j) {
            if (kept[j].t - kept[j - 1].t > RunCheck::kSpeedGap) break;
            double dt = double(kept[j].t) - double(kept[i].t);
            if (dt > RunCheck::kSpeedWindow) break;
            kengine::Vec2 d = kept[j].body - kept[i].body;
            double allowed = double(RunCheck::kMaxSpeed) * (dt + double(RunCheck::kStampSlack)) +
                             double(RunCheck::kReviveLift);
            // Most pairs are far inside the bound: the squares tell without a hypot, and a pair near it
            // is judged exactly as below.
            double limit = allowed * double(RunCheck::kPixelsPerMetre);
            if (double(d.x) * double(d.x) + double(d.y) * double(d.y) < 0.99 * limit * limit) continue;
            double metres = std::hypot(double(d.x), double(d.y)) / RunCheck::kPixelsPerMetre;
            if (metres > allowed) {
                char buf[160];
                snprintf(buf, sizeof buf, "the car moved %.1f m in %.2f s (from %.2f s), more than %.1f m",
                         metres, dt, double(kept[i].t), allowed);
                return refused("speed", buf);
            }
        }
        return RunVerdict();
    };
    // No pair from i can break the bound when the path the chassis drove from i to each j of the window
    // is shorter than 0.99 of that pair's bound (a pair is never farther apart than its path). With
    // path[j] the distance driven to sample j, that is reach[j] = path[j] - k t[j] below reach[i] plus
    // a constant, for every j of the window: one sliding maximum for the whole run. Samples i that fail
    // it are judged pair by pair. Far out of any real run's scale the rounding of these sums could
    // matter, so such a run is judged pair by pair throughout.
    const double ptm = double(RunCheck::kPixelsPerMetre);
    const double k = 0.99 * double(RunCheck::kMaxSpeed) * ptm;
    const double c0 =
        0.99 * (double(RunCheck::kMaxSpeed) * double(RunCheck::kStampSlack) + double(RunCheck::kReviveLift)) *
        ptm;
    std::vector<double> reach(kept.size());
    double path = 0;
    bool modest = true;
    for (size_t m = 0; m < kept.size(); ++m) {
        if (m > 0)
            path += std::hypot(double(kept[m].body.x) - double(kept[m - 1].body.x),
                               double(kept[m].body.y) - double(kept[m - 1].body.y));
        double t = double(kept[m].t);
        modest = modest && path <= 1e12 && std::fabs(t) <= 1e9;
        reach[m] = path - k * t;
    }
    std::vector<size_t> window;  // a monotone queue: indices whose reach only falls from front to back
    size_t front = 0, next = 1;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (modest) {
            // The window of i: every j after it within the sample count and the time span (the gap rule
            // only shortens it).
            for (; next < kept.size() && next - i <= RunCheck::kSpeedWindowSamples &&
                   double(kept[next].t) - double(kept[i].t) <= RunCheck::kSpeedWindow;
                 ++next) {
                while (window.size() > front && reach[window.back()] <= reach[next]) window.pop_back();
                window.push_back(next);
            }
            while (front < window.size() && window[front] <= i) ++front;
            if (front >= window.size() || reach[window[front]] < reach[i] + c0) continue;
        }
        RunVerdict v = pairsFrom(i);
        if (!v.ok()) return v;
    }
    return RunVerdict();
}

kengine::Vec2 chassisMetres(const CARGAME::REP_CHASSIS_SAMPLE& s) {
    return kengine::Vec2(s.body.pos.x / RunCheck::kPixelsPerMetre, s.body.pos.y / RunCheck::kPixelsPerMetre);
}

// A finished run's last sample (the finish sample, or an older file's last) at the level's end.
RunVerdict checkFinish(const CARGAME::CCarGameRepHeader& rep, const Samples& samples,
                       const LevelGeometry& level) {
    if (!(rep.m_fFinishTime > 0) || !level.hasEnd()) return RunVerdict();
    float x = chassisMetres(samples.back()).x;
    if (x >= level.endX() - RunCheck::kFinishReach) return RunVerdict();
    char buf[160];
    snprintf(buf, sizeof buf, "finished with the car at %.1f m, %.1f m before the end at %.1f m", double(x),
             double(level.endX() - x), double(level.endX()));
    return refused("finish", buf);
}

// Each recorded sample is judged where it was taken and stands for the time to the next one, at most
// the recorder's interval: nothing is assumed across a gap (an older client's before its finish sample),
// and a run that dips under the ground every other sample adds up like one that stays there.
RunVerdict checkGround(const Samples& samples, const LevelGeometry& level) {
    if (level.ground().size() < 2) return RunVerdict();
    double under = 0;  // s
    size_t first = samples.size();
    for (size_t k = 0; k < samples.size(); ++k) {
        kengine::Vec2 p = chassisMetres(samples[k]);
        float ground = 0;
        if (!level.groundAt(p.x, &ground) || !(p.y < ground - RunCheck::kGroundMargin)) continue;
        if (first == samples.size()) first = k;
        double next = k + 1 < samples.size() ? double(samples[k + 1].fTime) - double(samples[k].fTime)
                                             : double(RunCheck::kSampleInterval);
        under += std::min(next, double(RunCheck::kSampleInterval));
        if (under > double(RunCheck::kGroundMoment)) {
            char buf[200];
            snprintf(buf, sizeof buf,
                     "the car was more than %.1f m under the ground for %.2f s (from %.2f s, at x %.1f m)",
                     double(RunCheck::kGroundMargin), under, double(samples[first].fTime),
                     double(chassisMetres(samples[first]).x));
            return refused("ground", buf);
        }
    }
    return RunVerdict();
}

// The checks after the parse, on the header and the chassis of every sample.
RunVerdict judge(const CARGAME::CCarGameRepHeader& rep, const Samples& samples, size_t size, size_t read,
                 const RunCheck::LevelLookup& levels) {
    if (read != size)
        return refused("trailing bytes", std::to_string(size - read) + " bytes after the last sample");
    if (samples.empty()) return refused("samples", "the run holds no sample");
    for (size_t i = 0; i < rep.m_vecChangeCarTime.size(); ++i)
        if (rep.m_vecChangeCarTime[i].strCarKey != rep.m_vecCarComponents[i].strCarKey)
            // The keys are the client's text, so they stay out of the answer and the log line.
            return refused("car keys", "car " + std::to_string(i) + " and its part list name different cars");
    // The reader refuses non-finite numbers, but moving the parts with the chassis can overflow.
    for (size_t k = 0; k < samples.size(); ++k)
        if (!samples[k].bFinite)
            return refused("finite positions", "sample " + std::to_string(k) + " at " +
                                                   seconds(samples[k].fTime) + " rebuilds to infinity");
    for (size_t k = 1; k < samples.size(); ++k)
        if (samples[k].fTime < samples[k - 1].fTime)
            return refused("sample times", "sample " + std::to_string(k) + " at " +
                                               seconds(samples[k].fTime) + " comes after one at " +
                                               seconds(samples[k - 1].fTime));
    float finish = rep.m_fFinishTime;
    if (finish > 0 && finish < samples.back().fTime - RunCheck::kFinishTolerance)
        return refused("finish time", "finish at " + seconds(finish) + " but samples until " +
                                          seconds(samples.back().fTime));
    RunVerdict speed = checkSpeed(samples);
    if (!speed.ok()) return speed;
    const LevelGeometry* level = levels ? levels(rep.m_strMapKey) : nullptr;
    if (!level) return RunVerdict();
    RunVerdict finished = checkFinish(rep, samples, *level);
    if (!finished.ok()) return finished;
    return checkGround(samples, *level);
}

// The parser reads any version; the game itself only opens these, and deletes the rest unraced.
RunVerdict checkVersion(const std::vector<unsigned char>& bytes) {
    if (bytes.size() >= 4) {
        int32_t version = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                  uint32_t(bytes[3]) << 24);
        if (version < CARGAME::CCarGameRepObj::kMinReadVersion ||
            version > CARGAME::CCarGameRepObj::kMaxReadVersion)
            return refused("version", "version " + std::to_string(version) + " is not one the game reads");
    }
    return RunVerdict();
}

}  // namespace

RunVerdict RunCheck::check(const std::vector<unsigned char>& bytes, CARGAME::CCarGameRepObj* rep,
                           const LevelLookup& levels) {
    RunVerdict version = checkVersion(bytes);
    if (!version.ok()) return version;
    if (!rep->readVersion2_old(bytes.data(), bytes.size())) return refused("parse", rep->lastError());
    Samples samples;
    samples.reserve(rep->m_vecRepPosSequence.size());
    for (const CARGAME::REP_POS_SEQUENCE& s : rep->m_vecRepPosSequence)
        samples.push_back(CARGAME::REP_CHASSIS_SAMPLE{s.fTime, s.mapPosAngle.at(kChassis), finite(s)});
    return judge(*rep, samples, bytes.size(), rep->bytesRead(), levels);
}

RunVerdict RunCheck::check(const std::vector<unsigned char>& bytes, CARGAME::CCarGameRepTrack* rep,
                           const LevelLookup& levels) {
    RunVerdict version = checkVersion(bytes);
    if (!version.ok()) return version;
    if (!rep->read(bytes.data(), bytes.size())) return refused("parse", rep->lastError());
    return judge(*rep, rep->m_vecSamples, bytes.size(), rep->bytesRead(), levels);
}

}  // namespace kserver
