// RaceSummary: the state of one run as the desktop program's --summary file reports it (a JSON object).
// Fields whose subject is not built yet stay 0 or "".
#pragma once

#include <string>

struct RaceSummary {
    bool valid = false;  // a race scene was built
    std::string map;
    std::string car;
    std::string state;   // "ready", "paused", "racing", "ending" or "over"
    std::string reason;  // the game-over text
    int distance_m = 0;
    int best_m = 0;
    int coins_run = 0;    // the run's coins as the game-over pop-up counts them
    int coins_total = 0;  // the player's total after the run
    float race_time_s = 0;
    int flips = 0;
    int air_bonuses = 0;
    float fuel = 0;  // left

    // One JSON object; with no race: "{}".
    std::string toJson() const;
    static const char* stateName(int gameState);
};
