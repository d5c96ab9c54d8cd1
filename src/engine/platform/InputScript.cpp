#include "engine/platform/InputScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kengine {

static std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

KeyCode keyCodeFromName(const std::string& n) {
    static const std::pair<const char*, KeyCode> table[] = {{"left", KeyCode::Left},
                                                            {"right", KeyCode::Right},
                                                            {"up", KeyCode::Up},
                                                            {"down", KeyCode::Down},
                                                            {"a", KeyCode::A},
                                                            {"d", KeyCode::D},
                                                            {"p", KeyCode::P},
                                                            {"w", KeyCode::W},
                                                            {"s", KeyCode::S},
                                                            {"escape", KeyCode::Escape},
                                                            {"backspace", KeyCode::Backspace},
                                                            {"enter", KeyCode::Enter},
                                                            {"delete", KeyCode::Delete},
                                                            {"home", KeyCode::Home},
                                                            {"end", KeyCode::End},
                                                            {"space", KeyCode::Space},
                                                            {"f2", KeyCode::F2},
                                                            {"f3", KeyCode::F3},
                                                            {"f5", KeyCode::F5},
                                                            {"f6", KeyCode::F6},
                                                            {"f11", KeyCode::F11},
                                                            {"f12", KeyCode::F12},
                                                            {"pad_a", KeyCode::PadA},
                                                            {"pad_b", KeyCode::PadB},
                                                            {"pad_back", KeyCode::PadBack},
                                                            {"pad_trigger_left", KeyCode::PadTriggerLeft},
                                                            {"pad_trigger_right", KeyCode::PadTriggerRight}};
    for (auto& e : table)
        if (n == e.first) return e.second;
    return KeyCode::Unknown;
}

static bool parseNumber(const std::string& s, double* out) {
    char* end = nullptr;
    std::string t = trim(s);
    if (t.empty()) return false;
    *out = strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*out);
}

// Frames and touch ids end up in long and int: anything beyond them would overflow on conversion.
constexpr double kMaxFrame = 1e9;
constexpr double kMaxTouchId = 1e6;
// Screen coordinates become floats; far off-screen is still a point, beyond float range it is not.
constexpr double kMaxCoordinate = 1e6;

bool parseInputScript(const std::string& text, std::vector<InputScriptEvent>* out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    out->clear();
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, ',')) f.push_back(trim(part));
        if (f.size() < 2) return fail("expected 'frame, event, ...'");
        double frame;
        if (!parseNumber(f[0], &frame) || frame < 0 || frame > kMaxFrame)
            return fail("bad frame number '" + f[0] + "'");
        InputScriptEvent e;
        e.frame = static_cast<long>(frame);
        std::string ev = f[1];
        std::transform(ev.begin(), ev.end(), ev.begin(), ::tolower);
        using K = InputScriptEvent::Kind;
        if (ev == "down" || ev == "move" || ev == "up" || ev == "cancel") {
            double x, y, id = 0;
            if (f.size() < 4 || !parseNumber(f[2], &x) || !parseNumber(f[3], &y))
                return fail("touch events need x and y");
            if (std::fabs(x) > kMaxCoordinate || std::fabs(y) > kMaxCoordinate)
                return fail("touch position out of range");
            if (f.size() >= 5 && (!parseNumber(f[4], &id) || std::fabs(id) > kMaxTouchId))
                return fail("bad touch id '" + f[4] + "'");
            e.kind = ev == "down"   ? K::TouchDown
                     : ev == "move" ? K::TouchMove
                     : ev == "up"   ? K::TouchUp
                                    : K::TouchCancel;
            e.x = float(x);
            e.y = float(y);
            e.id = int(id);
        } else if (ev == "key") {
            if (f.size() < 4) return fail("key events need a key name and down|up");
            std::string name = f[2];
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            e.kind = K::Key;
            e.key = keyCodeFromName(name);
            if (e.key == KeyCode::Unknown) return fail("unknown key '" + f[2] + "'");
            if (f[3] != "down" && f[3] != "up") return fail("key state must be down or up");
            e.pressed = f[3] == "down";
        } else if (ev == "back") {
            e.kind = K::Back;
        } else if (ev == "background") {
            e.kind = K::Background;
        } else if (ev == "foreground") {
            e.kind = K::Foreground;
        } else if (ev == "surface") {
            e.kind = K::Surface;
        } else if (ev == "quit") {
            e.kind = K::Quit;
        } else if (ev == "screenshot") {
            if (f.size() < 3 || f[2].empty()) return fail("screenshot needs a file name");
            e.kind = K::Screenshot;
            e.text = f[2];
        } else if (ev == "text") {
            // Everything after the second comma, as typed.
            size_t second = line.find(',', line.find(',') + 1);
            std::string typed = second == std::string::npos ? std::string() : trim(line.substr(second + 1));
            if (typed.empty()) return fail("text needs the characters to type");
            e.kind = K::Text;
            e.text = typed;
        } else if (ev == "idle") {
            e.kind = K::Idle;
            e.seconds = 60;
            if (f.size() >= 3 && (!parseNumber(f[2], &e.seconds) || e.seconds <= 0 || e.seconds > 3600))
                return fail("bad idle time '" + f[2] + "' (seconds, at most 3600)");
        } else if (ev == "wait" || ev == "tap") {
            if (f.size() < 3 || f[2].empty()) return fail(ev + " needs a node name");
            e.kind = ev == "wait" ? K::Wait : K::Tap;
            e.text = f[2];
            e.seconds = 60;
            if (ev == "wait" && f.size() >= 4 &&
                (!parseNumber(f[3], &e.seconds) || e.seconds <= 0 || e.seconds > 3600))
                return fail("bad wait time '" + f[3] + "' (seconds, at most 3600)");
        } else {
            return fail("unknown event '" + f[1] + "'");
        }
        out->push_back(e);
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const InputScriptEvent& a, const InputScriptEvent& b) { return a.frame < b.frame; });
    return true;
}

}  // namespace kengine
