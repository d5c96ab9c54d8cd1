// The level generator: turns a recipe (a seeded sum of hills, rougher and higher with distance, with
// chasms cut into it) into an SVG level the game reads and a vector editor opens: one physics layer with
// the "terrain" outline as cubic curves, the car's "herocar" start, the "end" of the level and a "cliff"
// sensor at the bottom of each chasm. The same recipe always gives the same file.
//
// Recipe: one "key = value" per line, '#' starts a comment.
//   name = countryside        length_m = 3000      height_m = 64       seed = 1
//   segment_m = 12            base_m = 16          start_flat_m = 60   end_flat_m = 60
//   ramp_m = 1500             ramp_start = 0.35    roughness_m = 0.6
//   hill = WAVELENGTH_M AMPLITUDE_M        (one or more)
//   cliff = AT_M WIDTH_M DEPTH_M           (zero or more; AT_M is the chasm's left edge)
//   jump = AT_M WIDTH_M DEPTH_M KICK_M DROP_M
//                                          (a chasm on levelled ground with a kicker KICK_M high before it;
//                                           the far lip lies DROP_M lower and the ground falls away under
//                                           the landing, then climbs back over 120 m)
//   bridge = AT_M WIDTH_M DEPTH_M          (a plank bridge over a steep chasm; the ground around is levelled)
//   conveyor = AT_M WIDTH_M DEPTH_M [KEY]  (the same with rollers; KEY names their parameter row)
//   drawbridge = AT_M WIDTH_M DEPTH_M KIND (a raised board hinged at the left lip; KIND 0: 5.33 m, 1: 8 m)
//   cave = FROM_M TO_M CLEARANCE_M         (a hanging "terrain2" roof CLEARANCE_M over the ground; at most
//                                           one, as a level has one hanging outline)
//   icicle = AT_M LENGTH_M [KEY]           (hangs from a cave's roof; its lowest piece must end at
//                                           least 0.6 m over the ground)
//   start_m = 8               end_m = 2960
#pragma once

#include <string>
#include <vector>

namespace levelgen {

struct Hill {
    double wavelength = 0;  // metres
    double amplitude = 0;   // metres, at full ramp
};

struct Cliff {
    enum Kind { Pit, Bridge, Conveyor, DrawBridge };
    double at = 0;      // left edge of the chasm, metres
    double width = 0;   // across the top, metres (the floor is this minus both walls)
    double depth = 0;   // metres below the ground at the left edge
    Kind kind = Pit;    // what spans it: nothing (a jump), planks, rollers or a drawbridge
    double kick = 0;    // a pit's kicker height, metres (0: the hills run into the chasm as they are)
    double drop = 0;    // how much lower the far lip lies than the near one, metres
    std::string value;  // the span's "value" parameter (conveyor key, drawbridge kind)
};

struct Cave {
    double from = 0, to = 0;  // metres along the level
    double clearance = 0;     // roof height over the ground inside, metres
};

struct Icicle {
    double at = 0;      // metres along the level (inside a cave)
    double length = 0;  // metres down from the roof
    std::string value;  // parameter key, empty for the default
};

struct Recipe {
    std::string name;
    unsigned seed = 1;
    double length = 0;       // metres
    double height = 0;       // canvas height, metres
    double segment = 12;     // metres per cubic curve
    double base = 0;         // ground height of the flat start, metres above the canvas bottom
    double startFlat = 60;   // flat run at the start, metres
    double endFlat = 60;     // flat run at the end
    double ramp = 1000;      // metres over which the hills grow to full size
    double rampStart = 0.3;  // share of the full size at the start of the hills
    double roughness = 0;    // random height jitter per knot at full ramp, metres
    double start = 8;        // x of the car's start, metres
    double end = 0;          // x of the end, metres (0: length minus 40)
    std::vector<Hill> hills;
    std::vector<Cliff> cliffs;
    std::vector<Cave> caves;
    std::vector<Icicle> icicles;
};

// One knot of the outline: position (metres, y up) and whether the ground bends sharply there.
struct Knot {
    double x = 0, y = 0;
    bool corner = false;
};

// Reads a recipe; on a bad line returns false with "line N: reason" (or the missing key) in *error.
bool parseRecipe(const std::string& text, Recipe* out, std::string* error);
// The ground's knots, left to right, or an empty list with *error when the recipe cannot be built
// (the ground leaves the canvas, a chasm runs past the level).
std::vector<Knot> buildKnots(const Recipe& r, std::string* error);
// Ground height (metres) at x along the knots' straight lines (for placing the objects).
double groundAt(const std::vector<Knot>& knots, double x);
// The roof knots of a cave: it comes down from 25 m over the ground to its clearance and rises again.
std::vector<Knot> caveKnots(const Cave& cave, const std::vector<Knot>& ground);
// The SVG document.
std::string writeSvg(const Recipe& r, const std::vector<Knot>& knots);

}  // namespace levelgen
