#include "LevelGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace levelgen {

namespace {

const double kPx = 48.0;  // pixels per metre, as the game reads levels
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
            r->cliffs.push_back({v[0], v[1], v[2]});
        } else {
            return fail("unknown key '" + key + "'");
        }
        if (!ok) return false;
    }
    if (r->name.empty()) return *error = "the recipe has no name", false;
    if (!haveLength || !haveHeight || !haveBase)
        return *error = "the recipe needs length_m, height_m and base_m", false;
    if (r->end == 0) r->end = r->length - 40;
    std::sort(r->cliffs.begin(), r->cliffs.end(), [](const Cliff& a, const Cliff& b) { return a.at < b.at; });
    return true;
}

std::vector<Knot> buildKnots(const Recipe& r, std::string* error) {
    Random rng(r.seed);
    std::vector<double> phases;
    for (size_t i = 0; i < r.hills.size(); ++i) phases.push_back(rng.uniform(0, 2 * kPi));

    // Hills grow from rampStart to full size over ramp metres after the flat start, and fade out again
    // into the flat finish.
    auto height = [&](double x) {
        double in = smooth(x, r.startFlat, r.startFlat + r.segment * 4);
        double out = 1 - smooth(x, r.length - r.endFlat - r.segment * 4, r.length - r.endFlat);
        double grow =
            r.rampStart + (1 - r.rampStart) * std::min(1.0, std::max(0.0, (x - r.startFlat) / r.ramp));
        double y = 0;
        for (size_t i = 0; i < r.hills.size(); ++i)
            y += r.hills[i].amplitude * std::sin(2 * kPi * x / r.hills[i].wavelength + phases[i]);
        return r.base + y * grow * in * out;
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
            // Two steep walls (a fifth of the width each) and a flat floor.
            double top = height(c.at), wall = c.width * 0.2, bottom = top - c.depth;
            if (c.at > x + 0.5)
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
    return knots;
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

std::string writeSvg(const Recipe& r, const std::vector<Knot>& knots) {
    const double H = r.height * kPx, W = r.length * kPx;
    auto px = [](double xm) { return fmt(xm * kPx); };
    auto py = [&](double ym) { return fmt(H - ym * kPx); };

    // Cubic curves through the knots: Hermite slopes from the neighbours, a corner takes each side's own
    // slope. Control points at a third of each span keep the outline running left to right.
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
    // The object's body sits at the rect's top-left corner: that corner is what the game reads.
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
    double endY = groundAt(knots, r.end) + 4;
    out += "    <rect id=\"end\" game_data=\"type=end\" physics=\"density=0\" x=\"" + px(r.end) + "\" y=\"" +
           py(endY) + "\" width=\"24\" height=\"192\" style=\"fill:#202020\"/>\n";
    out += "  </g>\n</svg>\n";
    return out;
}

}  // namespace levelgen
