#include "game/app/CommandLine.h"

#include <cstdlib>
#include <cstring>

bool parseFrameSize(const std::string& text, int* w, int* h) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    auto num = [](const std::string& s, int* out) {
        if (s.empty() || s.size() > 6) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        long v = strtol(s.c_str(), nullptr, 10);
        if (v < 1 || v > 16384) return false;
        *out = int(v);
        return true;
    };
    int a, b;
    if (!num(text.substr(0, x), &a) || !num(text.substr(x + 1), &b)) return false;
    *w = a;
    *h = b;
    return true;
}

static bool isKey(const std::string& k) {
    if (k.empty() || k.size() > 64) return false;
    for (char c : k)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool parseLevelSpec(const std::string& text, std::string* file, std::string* car) {
    size_t colon = text.rfind(':');
    std::string f = text, c = "jeep";
    if (colon != std::string::npos && isKey(text.substr(colon + 1))) {
        f = text.substr(0, colon);
        c = text.substr(colon + 1);
    }
    if (f.empty()) return false;
    *file = f;
    *car = c;
    return true;
}

bool parseRaceSpec(const std::string& text, std::string* map, std::string* car) {
    size_t colon = text.find(':');
    std::string m = text.substr(0, colon);
    std::string c = colon == std::string::npos ? "jeep" : text.substr(colon + 1);
    if (!isKey(m) || !isKey(c)) return false;
    *map = m;
    *car = c;
    return true;
}

bool parseSharedSpec(const std::string& text, std::string* id, std::string* car) {
    size_t colon = text.find(':');
    std::string i = text.substr(0, colon);
    std::string c = colon == std::string::npos ? "jeep" : text.substr(colon + 1);
    if (i.size() != 64 || !isKey(c)) return false;
    for (char ch : i)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    *id = i;
    *car = c;
    return true;
}

std::string defaultDataDir() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/kestrun";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/kestrun";
    return "./kestrun-data";
}

std::string commandLineHelp(const char* program) {
    std::string p = program ? program : "kestrun";
    return "Usage: " + p +
           " [options]\n"
           "\n"
           "Options:\n"
           "  --data-dir DIR       writable directory for the save file, settings and replays\n"
           "                       (default $XDG_DATA_HOME/kestrun, i.e. ~/.local/share/kestrun)\n"
           "  --resources DIR      resource root (default: next to the executable, then the install prefix)\n"
           "  --frame-size WxH     window size in pixels (default 1136x640)\n"
           "  --headless           no window; an offscreen GL context when available (pixels readable)\n"
           "  --no-gl              no drawing at all (logic, tests, benchmarks)\n"
           "  --frames N           quit after N frames\n"
           "  --fixed-dt           every frame advances exactly 1/60 s, as fast as it can run\n"
           "  --screenshot FILE    save the last frame as PNG when quitting\n"
           "  --touch-script FILE  timed touches and keys, one per line: frame, event, x, y\n"
           "  --race MAP[:CAR]     start a single-player race on MAP at once (car default jeep)\n"
           "  --level FILE[:CAR]   race your own plain SVG level at once (car default jeep); F5 reads\n"
           "                       it again; nothing of its runs is saved\n"
           "  --theme THEME        with --level, --share or --shared: the art and rules of a shipped theme\n"
           "                       (country, desert, forest, snow, moon, versus; default the first map's)\n"
           "  --svg-legacy         with --level: read the file by the old rules (only absolute\n"
           "                       M, L, C, Z; a group's transform applies to the shapes after it)\n"
           "  --shared ID[:CAR]    download the shared level ID and race it at once against its record's\n"
           "                       ghost and your own best; a run that beats your best is sent\n"
           "  --share FILE         upload your level FILE (plain SVG) under --name NAME and print its id\n"
           "                       and web page\n"
           "  --name NAME          with --share: the level's name\n"
           "  --summary FILE       at exit write the last race as JSON (map, car, state, distance...)\n"
           "  --autopilot          the built-in driver holds the pedals; with --race the program quits\n"
           "                       once the run is over\n"
           "  --lobby CAR          open the head-to-head lobby at once, racing with CAR (e.g. jeep)\n"
           "  --replay FILE        watch a recorded run (a .rep file) on its map; Escape leaves\n"
           "  --timedemo           with --replay: every frame 1/60 s, as fast as it draws, no vsync;\n"
           "                       prints frames, seconds, fps and frame-time percentiles at the end\n"
           "  --overdraw           at exit print the area each picture covered per frame, in screens\n"
           "  --save-replay FILE   write the race's recording as a replay file when the run ends\n"
           "  --stats FILE         at exit write per-second frame figures as CSV (fps, frame time mean,\n"
           "                       p99 and max, draw calls, peak memory)\n"
           "  --server URL         base URL of the game server (default http://127.0.0.1:4000/kestrun/)\n"
           "  --ca-file FILE       check an https server's certificate against the CAs in FILE (PEM)\n"
           "                       instead of the system's, e.g. a private CA\n"
           "  --log FILE           write the log to FILE instead of stderr\n"
           "  --verbose            log debug messages too\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Keys: Right/Up/D accelerate, Left/Down/A brake, Escape/Backspace back, P pause,\n"
           "      F2 frame statistics, F3 physics debug draw, F5 read the --level file again,\n"
           "      F6 share the --level level, F11 fullscreen, F12 screenshot into the data directory.\n";
}

bool parseCommandLine(int argc, const char* const* argv, CommandLine* o, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool hasInline = false;
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasInline = true;
            }
        }
        auto next = [&](std::string* out) {
            if (hasInline) {
                *out = value;
            } else {
                if (i + 1 >= argc) return false;
                *out = argv[++i];
            }
            return !out->empty();
        };
        auto needValue = [&](std::string* out) {
            if (!next(out)) return fail("option " + a + " needs a value");
            return true;
        };
        auto flag = [&](bool* b) {
            if (hasInline) return fail("option " + a + " takes no value");
            *b = true;
            return true;
        };
        bool ok = true;
        if (a == "--data-dir")
            ok = needValue(&o->dataDir);
        else if (a == "--resources")
            ok = needValue(&o->resourcesDir);
        else if (a == "--frame-size") {
            std::string v;
            ok = needValue(&v);
            if (ok && !parseFrameSize(v, &o->frameWidth, &o->frameHeight))
                return fail("bad frame size '" + v + "' (expected WIDTHxHEIGHT, e.g. 1136x640)");
        } else if (a == "--headless")
            ok = flag(&o->headless);
        else if (a == "--no-gl")
            ok = flag(&o->noGL);
        else if (a == "--frames") {
            std::string v;
            ok = needValue(&v);
            if (ok) {
                char* end = nullptr;
                long n = strtol(v.c_str(), &end, 10);
                if (!end || *end || n < 0) return fail("bad frame count '" + v + "'");
                o->frames = n;
            }
        } else if (a == "--fixed-dt")
            ok = flag(&o->fixedDt);
        else if (a == "--screenshot")
            ok = needValue(&o->screenshot);
        else if (a == "--touch-script")
            ok = needValue(&o->touchScript);
        else if (a == "--race") {
            std::string v;
            ok = needValue(&v);
            if (ok && !parseRaceSpec(v, &o->raceMap, &o->raceCar))
                return fail("bad race '" + v + "' (expected MAP or MAP:CAR, e.g. countryside:jeep)");
        } else if (a == "--level") {
            std::string v;
            ok = needValue(&v);
            if (ok && !parseLevelSpec(v, &o->levelFile, &o->levelCar))
                return fail("bad level '" + v + "' (expected FILE.svg or FILE.svg:CAR)");
        } else if (a == "--theme") {
            ok = needValue(&o->theme);
        } else if (a == "--shared") {
            std::string v;
            ok = needValue(&v);
            if (ok && !parseSharedSpec(v, &o->sharedLevel, &o->sharedCar))
                return fail("bad shared level '" + v +
                            "' (expected LEVEL_ID or LEVEL_ID:CAR, the id 64 hex digits)");
        } else if (a == "--share") {
            ok = needValue(&o->shareFile);
        } else if (a == "--name") {
            ok = needValue(&o->shareName);
        } else if (a == "--svg-legacy") {
            ok = flag(&o->svgLegacy);
        } else if (a == "--summary")
            ok = needValue(&o->summary);
        else if (a == "--autopilot")
            ok = flag(&o->autopilot);
        else if (a == "--stats")
            ok = needValue(&o->stats);
        else if (a == "--lobby") {
            ok = needValue(&o->lobbyCar);
            std::string map;
            if (ok && (!parseRaceSpec("lobby:" + o->lobbyCar, &map, &o->lobbyCar)))
                return fail("bad car '" + o->lobbyCar + "' for --lobby (a car key, e.g. jeep)");
        } else if (a == "--replay")
            ok = needValue(&o->replayFile);
        else if (a == "--timedemo")
            ok = flag(&o->timedemo);
        else if (a == "--overdraw")
            ok = flag(&o->overdraw);
        else if (a == "--save-replay")
            ok = needValue(&o->saveReplay);
        else if (a == "--server") {
            ok = needValue(&o->server);
            if (ok && o->server.rfind("http://", 0) != 0 && o->server.rfind("https://", 0) != 0)
                return fail("bad server URL '" + o->server + "' (expected http://HOST:PORT/PATH/)");
        } else if (a == "--ca-file")
            ok = needValue(&o->caFile);
        else if (a == "--log")
            ok = needValue(&o->logFile);
        else if (a == "--verbose")
            ok = flag(&o->verbose);
        else if (a == "--help" || a == "-h")
            ok = flag(&o->help);
        else if (a == "--version")
            ok = flag(&o->version);
        else
            return fail("unknown option '" + std::string(argv[i]) + "' (see --help)");
        if (!ok) return false;
    }
    if (o->timedemo && o->replayFile.empty()) return fail("--timedemo needs --replay FILE");
    if (int(!o->replayFile.empty()) + int(!o->raceMap.empty()) + int(!o->lobbyCar.empty()) > 1)
        return fail("--replay, --race and --lobby exclude each other");
    if (!o->levelFile.empty() && (!o->raceMap.empty() || !o->replayFile.empty() || !o->lobbyCar.empty()))
        return fail("--level excludes --race, --replay and --lobby");
    if (!o->sharedLevel.empty() && (!o->levelFile.empty() || !o->raceMap.empty() || !o->replayFile.empty() ||
                                    !o->lobbyCar.empty() || !o->shareFile.empty()))
        return fail("--shared excludes --level, --race, --replay, --lobby and --share");
    if (!o->shareFile.empty() &&
        (!o->levelFile.empty() || !o->raceMap.empty() || !o->replayFile.empty() || !o->lobbyCar.empty()))
        return fail("--share excludes --level, --race, --replay and --lobby");
    if (!o->shareFile.empty() && o->shareName.empty()) return fail("--share needs --name NAME");
    if (!o->shareName.empty() && o->shareFile.empty()) return fail("--name needs --share FILE.svg");
    if (!o->theme.empty() && o->levelFile.empty() && o->shareFile.empty() && o->sharedLevel.empty())
        return fail("--theme needs --level FILE.svg, --share FILE.svg or --shared LEVEL_ID");
    if (o->svgLegacy && o->levelFile.empty()) return fail("--svg-legacy needs --level FILE.svg");
    return true;
}
