#include "LevelGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "game/util/WorldScale.h"

namespace levelgen {

namespace {

const double kPx = PTM_RATIO;      // pixels per metre, as the game reads levels
const double kLevelStartRun = 24;  // metres of level ground ahead of the car's start
const double kPi = 3.14159265358979323846;

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool toNumbers(const std::string& text, size_t count, std::vector<double>* out) {
    std::istringstream in(text);
    out->clear();
    double v;
    while (in >> v) out->push_back(v);
    if (!in.eof()) return false;
    return out->size() == count;
}

// Numbers first, then at most one word (a parameter key).
bool toNumbersAndWord(const std::string& text, size_t count, std::vector<double>* out, std::string* word) {
    std::istringstream in(text);
    std::vector<std::string> tokens;
    std::string t;
    while (in >> t) tokens.push_back(t);
    if (tokens.size() < count || tokens.size() > count + 1) return false;
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        char* end = nullptr;
        double v = std::strtod(tokens[i].c_str(), &end);
        if (!end || *end) return false;
        out->push_back(v);
    }
    word->clear();
    if (tokens.size() > count) {
        *word = tokens[count];
        for (char ch : *word)
            if (!(isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')) return false;
    }
    return true;
}

// How far below its hanging point an icicle of this length ends: the game hangs a 0.75 m piece there
// and spreads the others from 0.925 m down to the far end, so the last piece stops short of it.
double icicleReach(double length) {
    int n = int((length - 0.75) / 0.75 + 0.5);
    if (n <= 0) return 0.55;
    return 0.925 + (length - 0.925) * double(n - 1) / double(n) + 0.375;
}

// A small deterministic generator (splitmix64): the same seed gives the same level on every machine.
class Random {
public:
    explicit Random(unsigned seed) : m_state(0x9E3779B97F4A7C15ull ^ seed) {}
    double uniform(double a, double b) {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return a + (b - a) * double(z >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t m_state;
};

std::string fmt(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
    return buf;
}

// Smooth 0..1 over [a, b].
double smooth(double x, double a, double b) {
    if (x <= a) return 0;
    if (x >= b) return 1;
    double t = (x - a) / (b - a);
    return t * t * (3 - 2 * t);
}

}  // namespace

bool parseRecipe(const std::string& text, Recipe* r, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    bool haveLength = false, haveHeight = false, haveBase = false;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        std::vector<double> v;
        auto one = [&](double* out, double min) {
            if (!toNumbers(value, 1, &v)) return fail("'" + key + "' needs one number");
            if (v[0] < min) return fail("'" + key + "' is too small");
            *out = v[0];
            return true;
        };
        bool ok = true;
        if (key == "name") {
            for (char c : value)
                if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
                    return fail("bad name");
            if (value.empty()) return fail("bad name");
            r->name = value;
        } else if (key == "seed") {
            double s;
            ok = one(&s, 0);
            r->seed = unsigned(s);
        } else if (key == "length_m")
            ok = one(&r->length, 100), haveLength = true;
        else if (key == "height_m")
            ok = one(&r->height, 10), haveHeight = true;
        else if (key == "segment_m")
            ok = one(&r->segment, 1);
        else if (key == "base_m")
            ok = one(&r->base, 1), haveBase = true;
        else if (key == "start_flat_m")
            ok = one(&r->startFlat, 0);
        else if (key == "end_flat_m")
            ok = one(&r->endFlat, 0);
        else if (key == "ramp_m")
            ok = one(&r->ramp, 1);
        else if (key == "ramp_start")
            ok = one(&r->rampStart, 0);
        else if (key == "roughness_m")
            ok = one(&r->roughness, 0);
        else if (key == "start_m")
            ok = one(&r->start, 0);
        else if (key == "end_m")
            ok = one(&r->end, 0);
        else if (key == "hill") {
            if (!toNumbers(value, 2, &v) || v[0] <= 0)
                return fail("'hill' needs a wavelength and an amplitude");
            r->hills.push_back({v[0], v[1]});
        } else if (key == "cliff") {
            if (!toNumbers(value, 3, &v) || v[1] < 16 || v[2] <= 0)
                return fail("'cliff' needs AT WIDTH DEPTH with a width of at least 16 m");
            Cliff pit;
            pit.at = v[0], pit.width = v[1], pit.depth = v[2];
            r->cliffs.push_back(pit);
        } else if (key == "jump") {
            if (!toNumbers(value, 5, &v) || v[1] < 8 || v[3] <= 0 || v[3] > 10 || v[4] < 0 ||
                v[2] <= v[4] + 2)
                return fail(
                    "'jump' needs AT WIDTH DEPTH KICK DROP: a width of at least 8 m, a kick up to 10 m, "
                    "and a depth more than 2 m past the drop");
            Cliff pit;
            pit.at = v[0], pit.width = v[1], pit.depth = v[2], pit.kick = v[3], pit.drop = v[4];
            r->cliffs.push_back(pit);
        } else if (key == "bridge" || key == "conveyor" || key == "drawbridge") {
            std::string word;
            bool drawbridge = key == "drawbridge";
            if (!toNumbersAndWord(value, 3, &v, &word) || v[1] < 3 || v[1] > 60 || v[2] <= 0 ||
                (key == "bridge" && !word.empty()) || (drawbridge && word.empty()))
                return fail("'" + key + "' needs AT WIDTH DEPTH" +
                            (drawbridge          ? std::string(" KIND")
                             : key == "conveyor" ? " [KEY]"
                                                 : "") +
                            " with a width from 3 to 60 m");
            Cliff gap;
            gap.at = v[0], gap.width = v[1], gap.depth = v[2];
            gap.kind = key == "bridge"     ? Cliff::Bridge
                       : key == "conveyor" ? Cliff::Conveyor
                                           : Cliff::DrawBridge;
            gap.value = word;
            if (drawbridge) {
                // The board must reach the far lip: 5.33 m, 8 m, or as drawn for other kinds.
                double board = word == "0" ? 5.33 : word == "1" ? 8.0 : 0;
                if (board > 0 && v[1] > board * 0.85) return fail("'drawbridge' is wider than its board");
            }
            r->cliffs.push_back(gap);
        } else if (key == "cave") {
            if (!toNumbers(value, 3, &v) || v[1] <= v[0] + 20 || v[2] < 3)
                return fail("'cave' needs FROM TO CLEARANCE, at least 20 m long and 3 m high");
            // The game reads one hanging outline per level; two would be joined into one roof.
            if (!r->caves.empty()) return fail("'cave' may appear once: a level has one hanging terrain");
            r->caves.push_back({v[0], v[1], v[2]});
        } else if (key == "icicle") {
            std::string word;
            if (!toNumbersAndWord(value, 2, &v, &word) || v[1] < 0.75)
                return fail("'icicle' needs AT LENGTH [KEY] with a length of at least 0.75 m");
            r->icicles.push_back({v[0], v[1], word});
        } else {
            return fail("unknown key '" + key + "'");
        }
        if (!ok) return false;
    }
    if (r->name.empty()) return *error = "the recipe has no name", false;
    if (!haveLength || !haveHeight || !haveBase)
        return *error = "the recipe needs length_m, height_m and base_m", false;
    if (r->end == 0) r->end = r->length - 40;
    // The car waits on level ground: a few car lengths of the flat start ahead of it (the last flat
    // segment already bends into the hills).
    if (r->start < 4 || r->start + kLevelStartRun > r->startFlat - r->segment)
        return *error = "the car must start on the flat start, at least 4 m in and " + fmt(kLevelStartRun) +
                        " m before its last segment",
               false;
    std::sort(r->cliffs.begin(), r->cliffs.end(), [](const Cliff& a, const Cliff& b) { return a.at < b.at; });
    for (const Icicle& ice : r->icicles) {
        bool inside = false;
        for (const Cave& cave : r->caves) inside = inside || (ice.at > cave.from && ice.at < cave.to);
        if (!inside) return *error = "the icicle at " + fmt(ice.at) + " m hangs outside every cave", false;
        for (const Cave& cave : r->caves)
            if (ice.at > cave.from && ice.at < cave.to && icicleReach(ice.length) > cave.clearance + 0.3 - 0.6)
                return *error = "the icicle at " + fmt(ice.at) + " m reaches the ground", false;
    }
    return true;
}

std::vector<Knot> buildKnots(const Recipe& r, std::string* error) {
    Random rng(r.seed);
    std::vector<double> phases;
    for (size_t i = 0; i < r.hills.size(); ++i) phases.push_back(rng.uniform(0, 2 * kPi));

    // Hills grow from rampStart to full size over ramp metres after the flat start, and fade out again
    // into the flat finish.
    auto hills = [&](double x) {
        double in = smooth(x, r.startFlat, r.startFlat + r.segment * 4);
        double out = 1 - smooth(x, r.length - r.endFlat - r.segment * 4, r.length - r.endFlat);
        double grow =
            r.rampStart + (1 - r.rampStart) * std::min(1.0, std::max(0.0, (x - r.startFlat) / r.ramp));
        double y = 0;
        for (size_t i = 0; i < r.hills.size(); ++i)
            y += r.hills[i].amplitude * std::sin(2 * kPi * x / r.hills[i].wavelength + phases[i]);
        return r.base + y * grow * in * out;
    };
    // Each jump leaves the ground lower by its drop from its far lip on: the level runs downhill.
    auto dropsBefore = [&](double x) {
        double d = 0;
        for (const Cliff& c : r.cliffs)
            if (c.kick > 0 && x >= c.at + c.width) d += c.drop;
        return d;
    };
    auto ground = [&](double x) { return hills(x) - dropsBefore(x); };
    // A spanned chasm or a jump gets level ground on both sides, so the span lies flat from lip to lip.
    std::vector<double> lips;
    auto levelled = [](const Cliff& c) { return c.kind != Cliff::Pit || c.kick > 0; };
    for (const Cliff& c : r.cliffs)
        lips.push_back(levelled(c) ? hills(c.at + c.width / 2) - dropsBefore(c.at) : 0);
    auto height = [&](double x) {
        double y = ground(x);
        for (size_t i = 0; i < r.cliffs.size(); ++i) {
            const Cliff& c = r.cliffs[i];
            if (!levelled(c)) continue;
            // Past a jump its drop is already in the ground: level towards the lower side there.
            double level = lips[i] - (c.kick > 0 && x >= c.at + c.width ? c.drop : 0);
            double outside = std::max(0.0, std::max(c.at - x, x - (c.at + c.width)));
            double w = 1 - smooth(outside, 8, 80);
            y = y * (1 - w) + level * w;
            if (c.kick <= 0) continue;
            // The kicker rises ever steeper to the lip; the landing falls away steepest at the far lip
            // and comes back up to the lower level.
            const double run = 24, land = 36;
            if (x < c.at && x > c.at - run) {
                double t = (x - (c.at - run)) / run;
                y += c.kick * t * t;
            } else if (x >= c.at && x < c.at + c.width) {
                y += c.kick;
            } else if (x >= c.at + c.width) {
                double t = std::min(1.0, (x - c.at - c.width) / land);
                double dip = c.kick - 2.5 * c.kick * (1 - (1 - t) * (1 - t));
                y += t < 1 ? dip : dip * (1 - smooth(x, c.at + c.width + land, c.at + c.width + land + 60));
            }
        }
        // Level ground under a roof too, so the car does not bounce into it.
        for (const Cave& cave : r.caves) {
            double outside = std::max(0.0, std::max(cave.from - x, x - cave.to));
            double w = 1 - smooth(outside, 10, 90);
            y = y * (1 - w) + ground((cave.from + cave.to) / 2) * w;
        }
        return y;
    };

    std::vector<Knot> knots;
    size_t cliff = 0;
    double x = 0;
    while (x < r.length - 1e-9) {
        if (cliff < r.cliffs.size() && x + r.segment > r.cliffs[cliff].at) {
            const Cliff& c = r.cliffs[cliff];
            if (c.at < x || c.at + c.width + r.segment > r.length - r.endFlat) {
                *error = "the chasm at " + fmt(c.at) + " m overlaps the one before it or the level's end";
                return {};
            }
            // Two steep walls (a fifth of the width each, a short drop under a span) and a flat floor.
            double top = height(c.at), bottom = top - c.depth;
            double wall = c.kind == Cliff::Pit ? c.width * 0.2 : std::min(1.5, c.width * 0.15);
            // The chasm opens at a knot of its own unless the last one already stands there.
            if (knots.empty() || c.at > knots.back().x + 0.5)
                knots.push_back({c.at, top, true});
            else
                knots.back().corner = true, knots.back().y = top;
            knots.push_back({c.at + wall, bottom, true});
            knots.push_back({c.at + c.width - wall, bottom, true});
            knots.push_back({c.at + c.width, height(c.at + c.width), true});
            x = c.at + c.width + r.segment;
            ++cliff;
            continue;
        }
        double jitter = r.roughness * rng.uniform(-1, 1) * smooth(x, r.startFlat, r.startFlat + r.ramp) *
                        (1 - smooth(x, r.length - r.endFlat - r.segment * 4, r.length - r.endFlat));
        knots.push_back({x, height(x) + jitter, false});
        x += r.segment;
    }
    if (cliff < r.cliffs.size()) {
        *error = "the chasm at " + fmt(r.cliffs[cliff].at) + " m lies beyond the level";
        return {};
    }
    knots.push_back({r.length, height(r.length), false});
    for (const Knot& k : knots)
        if (k.y < 1 || k.y > r.height - 4) {
            *error = "the ground leaves the canvas at " + fmt(k.x) + " m (height " + fmt(k.y) +
                     " m); raise height_m or base_m, or lower the hills";
            return {};
        }
    for (const Cave& cave : r.caves) {
        if (cave.from < 40 || cave.to > r.length - 40) {
            *error = "the cave from " + fmt(cave.from) + " m runs past the level";
            return {};
        }
        for (const Knot& k : caveKnots(cave, knots))
            if (k.y > r.height - 1) {
                *error = "the cave's roof leaves the canvas at " + fmt(k.x) + " m; raise height_m";
                return {};
            }
    }
    return knots;
}

std::vector<Knot> caveKnots(const Cave& cave, const std::vector<Knot>& ground) {
    const double ramp = 30, high = 25, step = 6;
    std::vector<Knot> roof;
    for (double x = cave.from - ramp; x < cave.to + ramp + step / 2; x += step) {
        double inside = smooth(x, cave.from - ramp, cave.from) * (1 - smooth(x, cave.to, cave.to + ramp));
        roof.push_back({x, groundAt(ground, x) + high - (high - cave.clearance) * inside, false});
    }
    return roof;
}

double groundAt(const std::vector<Knot>& knots, double x) {
    if (knots.empty()) return 0;
    if (x <= knots.front().x) return knots.front().y;
    for (size_t i = 1; i < knots.size(); ++i)
        if (x <= knots[i].x) {
            double t = (x - knots[i - 1].x) / (knots[i].x - knots[i - 1].x);
            return knots[i - 1].y + t * (knots[i].y - knots[i - 1].y);
        }
    return knots.back().y;
}

namespace {

// Cubic curves through the knots: Hermite slopes from the neighbours, a corner takes each side's own
// slope. Control points at a third of each span keep the outline running left to right.
std::string curvePath(const std::vector<Knot>& knots, double H) {
    auto px = [](double xm) { return fmt(xm * kPx); };
    auto py = [&](double ym) { return fmt(H - ym * kPx); };
    std::string d = "M " + px(knots[0].x) + "," + py(knots[0].y);
    auto slope = [&](size_t a, size_t b) { return (knots[b].y - knots[a].y) / (knots[b].x - knots[a].x); };
    for (size_t i = 0; i + 1 < knots.size(); ++i) {
        const Knot &a = knots[i], &b = knots[i + 1];
        bool straight = a.corner && b.corner;
        double mA = (a.corner || i == 0) ? slope(i, i + 1) : slope(i - 1, i + 1);
        double mB = (b.corner || i + 2 >= knots.size()) ? slope(i, i + 1) : slope(i, i + 2);
        if (straight) mA = mB = slope(i, i + 1);
        double dx = (b.x - a.x) / 3;
        d += " C " + px(a.x + dx) + "," + py(a.y + mA * dx) + " " + px(b.x - dx) + "," + py(b.y - mB * dx) +
             " " + px(b.x) + "," + py(b.y);
    }
    return d;
}

}  // namespace

std::string writeSvg(const Recipe& r, const std::vector<Knot>& knots) {
    const double H = r.height * kPx, W = r.length * kPx;
    auto px = [](double xm) { return fmt(xm * kPx); };
    auto py = [&](double ym) { return fmt(H - ym * kPx); };
    std::string d = curvePath(knots, H);

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    out += "<!-- Made by kestrun-levelgen from the recipe \"" + r.name + "\" (seed " +
           std::to_string(r.seed) + "); edit the recipe and run it again rather than this file. -->\n";
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\"\n"
        "     xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\"\n"
        "     xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
        "     width=\"" +
        fmt(W) + "\" height=\"" + fmt(H) + "\" viewBox=\"0 0 " + fmt(W) + " " + fmt(H) +
        "\" version=\"1.1\">\n";
    out += "  <sodipodi:namedview id=\"namedview\" pagecolor=\"#ffffff\" inkscape:document-units=\"px\"/>\n";
    out += "  <g inkscape:groupmode=\"layer\" id=\"sky\" inkscape:label=\"background\">\n";
    out += "    <rect id=\"skyfill\" x=\"0\" y=\"0\" width=\"" + fmt(W) + "\" height=\"" + fmt(H) +
           "\" style=\"fill:#cfe8f7;stroke:none\"/>\n";
    out += "  </g>\n";
    out += "  <g inkscape:groupmode=\"layer\" id=\"physics\" inkscape:label=\"physics:level\">\n";
    out +=
        "    <path id=\"terrain\" game_data=\"type=terrain\" physics=\"density=0\"\n"
        "          style=\"fill:none;stroke:#3f7f2a;stroke-width:8\"\n"
        "          d=\"" +
        d + "\"/>\n";
    // The object's body sits at the rect's top-left corner: that corner is what the game reads (the car's
    // chassis goes there; 3 m clears the wheels of every car).
    double startY = groundAt(knots, r.start) + 3;
    out += "    <rect id=\"herocar\" game_data=\"type=herocar\" physics=\"density=0\" x=\"" + px(r.start) +
           "\" y=\"" + py(startY) + "\" width=\"96\" height=\"48\" style=\"fill:#d23c28\"/>\n";
    for (size_t i = 0; i < r.cliffs.size(); ++i) {
        const Cliff& c = r.cliffs[i];
        double cx = c.at + c.width / 2, floor = groundAt(knots, cx);
        out += "    <rect id=\"cliff" + std::to_string(i + 1) +
               "\" game_data=\"type=cliff\" physics=\"density=0\" x=\"" + px(cx) + "\" y=\"" + py(floor + 2) +
               "\" width=\"240\" height=\"96\" style=\"fill:#e0a030;opacity:0.6\"/>\n";
    }
    // Spans over the chasms: a straight line from lip to lip (a drawbridge stands raised from the left lip).
    int spans = 0;
    for (const Cliff& c : r.cliffs) {
        if (c.kind == Cliff::Pit) continue;
        double ax = c.at, ay = groundAt(knots, c.at), bx = c.at + c.width, by = groundAt(knots, bx);
        std::string kind = c.kind == Cliff::Bridge     ? "bridge"
                           : c.kind == Cliff::Conveyor ? "bridge2"
                                                       : "drawbridge";
        std::string data = "type=" + kind + (c.value.empty() ? "" : ",params=value:" + c.value);
        // A drawbridge's board must be dynamic to swing: no density=0 on it.
        std::string physics = c.kind == Cliff::DrawBridge ? "" : " physics=\"density=0\"";
        if (c.kind == Cliff::DrawBridge) {
            const double raised = 58 * kPi / 180, length = c.value == "1"   ? 8.0
                                                           : c.value == "0" ? 5.33
                                                                            : c.width;
            bx = ax + length * std::cos(raised);
            by = ay + length * std::sin(raised);
        }
        out += "    <path id=\"" + kind + std::to_string(++spans) + "\" game_data=\"" + data + "\"" +
               physics + " style=\"fill:none;stroke:#8a5a2a;stroke-width:6\" d=\"M " + px(ax) + "," + py(ay) +
               " L " + px(bx) + "," + py(by) + "\"/>\n";
    }
    // Roofs hanging over the ground, and icicles from them.
    for (size_t i = 0; i < r.caves.size(); ++i) {
        out += "    <path id=\"roof" + std::to_string(i + 1) +
               "\" game_data=\"type=terrain2\" physics=\"density=0\"\n"
               "          style=\"fill:none;stroke:#5a6a7a;stroke-width:8\"\n"
               "          d=\"" +
               curvePath(caveKnots(r.caves[i], knots), H) + "\"/>\n";
    }
    for (size_t i = 0; i < r.icicles.size(); ++i) {
        const Icicle& ice = r.icicles[i];
        double roof = 0;
        for (const Cave& cave : r.caves)
            if (ice.at > cave.from && ice.at < cave.to) roof = groundAt(caveKnots(cave, knots), ice.at) + 0.3;
        std::string data = "type=ice" + (ice.value.empty() ? "" : ",params=value:" + ice.value);
        out += "    <path id=\"ice" + std::to_string(i + 1) + "\" game_data=\"" + data +
               "\" physics=\"density=0\"" + " style=\"fill:none;stroke:#9fd8f0;stroke-width:6\" d=\"M " +
               px(ice.at) + "," + py(roof) + " L " + px(ice.at) + "," + py(roof - ice.length) + "\"/>\n";
    }
    double endY = groundAt(knots, r.end) + 4;
    out += "    <rect id=\"end\" game_data=\"type=end\" physics=\"density=0\" x=\"" + px(r.end) + "\" y=\"" +
           py(endY) + "\" width=\"24\" height=\"192\" style=\"fill:#202020\"/>\n";
    out += "  </g>\n</svg>\n";
    return out;
}

}  // namespace levelgen
