// The desktop program's command line. The game library itself has none; these options only set up the
// host shell, the directories and the first scene.
#pragma once

#include <string>

struct CommandLine {
    std::string dataDir;       // empty: $XDG_DATA_HOME/kestrun or ~/.local/share/kestrun
    std::string resourcesDir;  // empty: next to the executable, then the install prefix
    int frameWidth = 1136;
    int frameHeight = 640;
    bool headless = false;
    bool noGL = false;
    long frames = -1;
    bool fixedDt = false;
    std::string screenshot;
    std::string touchScript;
    std::string raceMap;     // --race MAP[:CAR]: start a single-player race on this map at once
    std::string raceCar;     // the car of --race, "jeep" when not given
    std::string levelFile;   // --level FILE.svg[:CAR]: race a player's own plain SVG level at once
    std::string levelCar;    // its car, "jeep" when not given
    std::string theme;       // --theme THEME of --level, --share or --shared; empty: the first normal map's
    std::string sharedLevel;  // --shared LEVEL_ID[:CAR]: download a shared level and race it at once
    std::string sharedCar;    // its car, "jeep" when not given
    std::string shareFile;    // --share FILE.svg: upload a level and exit
    std::string shareName;    // --name NAME of --share
    bool svgLegacy = false;  // --svg-legacy: read the --level file by the reader's own rules alone
    std::string summary;     // --summary FILE: the last race as JSON, written at exit
    bool autopilot = false;  // --autopilot: the built-in driver holds the pedals
    std::string lobbyCar;    // --lobby [CAR]: open the head-to-head lobby at once with this car
    std::string replayFile;  // --replay FILE: watch a recorded run on its map
    bool timedemo = false;   // --timedemo: play --replay uncapped and print frame statistics
    bool overdraw = false;   // --overdraw: at exit print the screen area each picture covered per frame
    std::string saveReplay;  // --save-replay FILE: the race's recording, written when the run ends
    std::string stats;       // --stats FILE: per-second frame figures as CSV, written at exit
    std::string server;
    std::string caFile;  // --ca-file FILE: the CAs (PEM) that an https server's certificate must chain to
    std::string logFile;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// Parses argv. On a bad argument returns false with one line (without the program name) in *error.
bool parseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error);
std::string commandLineHelp(const char* program);
// "MAP" or "MAP:CAR" (keys of letters, digits, '_' and '-'); the car defaults to "jeep".
bool parseRaceSpec(const std::string& text, std::string* map, std::string* car);
// "FILE" or "FILE:CAR": the text after the last ':' is the car when it is a key (letters, digits, '_',
// '-'), so a path with a ':' in a folder name still reads as a file. The car defaults to "jeep".
bool parseLevelSpec(const std::string& text, std::string* file, std::string* car);
// "ID" or "ID:CAR" of --shared: the id is 64 lowercase hex digits; the car defaults to "jeep".
bool parseSharedSpec(const std::string& text, std::string* id, std::string* car);
// "1136x640" → width, height; false for anything else (both at least 1 and at most 16384).
bool parseFrameSize(const std::string& text, int* width, int* height);
// The default data directory from XDG_DATA_HOME or HOME.
std::string defaultDataDir();
