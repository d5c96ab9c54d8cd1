// The house player's runs: one replay per PvP map, recorded by the game's built-in driver with the
// headless game at build time ("<map key>.rep" in one directory). Each must pass the upload checks
// (RunCheck) and name its map; its finish time is the time the house reports.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kserver {

class PvpMapCatalogue;

struct HouseRun {
    std::vector<unsigned char> bytes;
    double time = -1;  // the replay's finish time, -1 when it did not finish
};

class HouseRuns {
public:
    // Loads the run of every catalogue map; false (with the maps that lack a valid run) when any is
    // missing, so the house plays only when it can take every turn.
    bool load(const std::string& dir, const PvpMapCatalogue& maps, std::string* why);
    const HouseRun* runFor(const std::string& mapKey) const;
    bool empty() const { return m_runs.empty(); }

private:
    std::map<std::string, HouseRun> m_runs;
};

}  // namespace kserver
