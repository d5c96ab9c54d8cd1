// RunCheck: whether an uploaded replay can be an honest run of the game: from the file, a version the
// game reads, the whole file and nothing after it, at least one sample, car lists that agree, finite
// rebuilt positions, sample times that never go back, a finish time no earlier than the samples, and no
// chassis speed beyond what the fastest car reaches; and against its map's geometry (when the map is
// known), a finish only at the level's end and a chassis never under the ground for longer than a
// moment. MatchService runs it on every upload before its transaction, LevelService on every run on a shared
// level (its map "shared:<id>", the level's own geometry); HouseRuns holds the house's own runs to it.
//
// A false refusal loses a player's run for good (the client drops a refused upload), so every bound
// leaves room for what real devices record: frames up to the director's 0.25 s cap stamp samples late,
// a PvP revive lifts the car, and older clients record 60 s and then the finish after a gap.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "game/util/WorldScale.h"
#include "protocol/CarGameRepObj.h"

class LevelGeometry;

namespace kserver {

// The first check a run fails (check "" when it passes every one), with what was found.
struct RunVerdict {
    std::string check;
    std::string detail;
    bool ok() const { return check.empty(); }
};

class RunCheck {
public:
    // The fully upgraded rally car, the fastest, tops 44.2 m/s in the built-in driver's runs of the
    // shipped maps (and its engine's motor speed is 37.5 m/s); twice that leaves room for steeper
    // descents and falls than the driver takes.
    static constexpr float kMaxSpeed = 90.0f;  // m/s
    // A sample carries the race time of the start of its frame (the clock moves after the frame's
    // steps), and a frame is at most 0.25 s long, so two samples' stamps may lie that much (plus a step
    // of each end's rounding) closer together than the car's motion between them.
    static constexpr float kStampSlack = 0.25f + 2.0f / 60.0f;  // s
    static constexpr float kReviveLift = 1.5f;                  // m: a PvP revive moves the car up or down
    // The distance between any two samples up to this far apart is held to the bound.
    static constexpr float kSpeedWindow = 5.0f;         // s
    static constexpr size_t kSpeedWindowSamples = 512;  // bounds the work on a hostile, dense file
    // A sample after a longer gap (an older client's finish after its 60 s of recording) is not
    // speed-checked against those before.
    static constexpr float kSpeedGap = 1.0f;  // s
    // The finish sample is taken at the finish time itself; this only absorbs rounding.
    static constexpr float kFinishTolerance = 0.01f;  // s
    static constexpr float kPixelsPerMetre = PTM_RATIO;
    // A run finishes when any part of the car touches the end's sensor (0.1 m either side of the end's
    // x), and the finish sample holds the chassis then: in the driver's runs of every PvP map and the
    // countryside with every car at both upgrade levels, the chassis was at most 1.95 m behind the end's
    // x, and no part of any car model lies farther than 3.03 m from its chassis's centre (the monster
    // truck), so in whatever pose a car touches the end its chassis is closer than this.
    static constexpr float kFinishReach = 4.5f;  // m behind the end's x
    // The chassis's centre lies inside the car, which the ground holds; the outline runs down into every
    // chasm and along its floor, so a car that falls in stays above it too. In those runs and the
    // scripted crash, flip, chasm and fuel runs it was never lower than 0.22 m over the outline. A
    // chassis more than kGroundMargin under it in samples adding up to more than kGroundMoment (each
    // stands for the time to the next, at most the recorder's interval: a third sample) went through
    // the ground.
    static constexpr float kGroundMargin = 1.0f;    // m
    static constexpr float kGroundMoment = 0.5f;    // s
    static constexpr float kSampleInterval = 0.2f;  // s: the recorder takes a sample this often

    // The geometry of a map by its key; null when the map is not known (then only the file is checked).
    using LevelLookup = std::function<const LevelGeometry*(const std::string& mapKey)>;

    // Parses bytes into *rep (which holds the record when the run passes) and gives the verdict.
    static RunVerdict check(const std::vector<unsigned char>& bytes, CARGAME::CCarGameRepObj* rep,
                            const LevelLookup& levels = LevelLookup());
    // The same verdict from the chassis-only reading, which is all the checks need: what the request
    // paths use, as it allocates nothing per sample.
    static RunVerdict check(const std::vector<unsigned char>& bytes, CARGAME::CCarGameRepTrack* rep,
                            const LevelLookup& levels = LevelLookup());
};

}  // namespace kserver
