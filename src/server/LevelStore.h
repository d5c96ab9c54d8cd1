// Shared levels over one store transaction: each level's normalised file under its SHA-256, who shared
// it first, its name (with the name's fold for sorting and search), theme and length, and each player's
// best run on it with its replay (one row per level and player). The same SQL for both databases; every
// value is a parameter. Every call throws StoreError on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/LevelTypes.h"
#include "server/Store.h"

namespace kserver {

struct NewLevel {
    std::string id;  // SHA-256 of svg, lower-case hex
    std::string name;
    int author = 0;
    std::string theme;
    double lengthM = 0;
    std::string svg;
    double sharedAt = 0;
};

// A player's run on a level as stored.
struct StoredRun {
    int64_t id = 0;
    double time = 0;
    double submitted = 0;
};

class LevelStore {
public:
    explicit LevelStore(SqlSession& s) : m_s(s) {}

    // What the name sorts and is searched by: the player names' fold (NFKC case fold).
    static std::string nameKey(const std::string& name);
    // A LIKE pattern matching names whose fold contains q's fold anywhere ('\' escapes '%', '_', '\').
    static std::string containsPattern(const std::string& q);

    // False when a level with that id is already there (nothing changes: its first sharer stays).
    bool addLevel(const NewLevel& level);
    // When the player shared levels since that time, newest first, at most limit of them (the daily bound).
    std::vector<double> shareTimes(int author, double since, int limit);
    std::optional<LevelSummary> level(const std::string& id);
    // One page of kLevelsPerPage levels (page from 0); q "" lists every level.
    LevelPage list(LevelSort sort, const std::string& q, int page);
    std::optional<std::string> file(const std::string& id);
    // Locks the level's row to this transaction (PostgreSQL) so runs on it are ranked one at a time;
    // false when there is no such level.
    bool lockLevel(const std::string& id);

    std::optional<StoredRun> runOf(const std::string& level, int player);
    // Replaces the player's run on the level (if any) by this one and counts it; the new run's id.
    int64_t putRun(const std::string& level, int player, double time, const std::string& car,
                   double submitted, const std::vector<unsigned char>& bytes);
    // 1 + the runs ranked before (time ascending, ties by earlier submission, then by id).
    int rankOf(const std::string& level, const StoredRun& run);
    std::vector<LevelRun> runs(const std::string& level, int top);
    bool replay(const std::string& level, int64_t run, std::vector<unsigned char>* bytes);

private:
    SqlSession& m_s;
};

}  // namespace kserver
