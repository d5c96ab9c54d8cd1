// Shared levels as the server lists and shows them: what the level API answers in JSON and the web
// pages render in HTML, so both read one record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kserver {

// The best run on a level.
struct LevelRecord {
    std::string name;  // the holder's player name
    double time = 0;   // seconds
    std::string car;
};

struct LevelSummary {
    std::string level;  // SHA-256 of the normalised file, lower-case hex
    std::string name;
    std::string author;  // the sharer's player name
    std::string theme;
    double lengthM = 0;  // the ground outline's length over the x from the car's start to the end, metres
    int64_t runs = 0;    // runs that counted on it
    int64_t sharedAt = 0;  // unix seconds
    std::optional<LevelRecord> record;
};

// One row of a level's ranking.
struct LevelRun {
    int rank = 0;  // 1 is the record
    std::string name;
    double time = 0;
    std::string car;
    int64_t run = 0;  // the run's id, for its replay
};

enum class LevelSort { New, Popular, Name };

// A page of the level list: at most kLevelsPerPage levels, next the following page or none.
struct LevelPage {
    static constexpr int kLevelsPerPage = 20;
    std::vector<LevelSummary> levels;
    std::optional<int> next;
};

}  // namespace kserver
