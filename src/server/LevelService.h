// Shared levels: players share levels they drew and race each other's, every level ranked by its
// players' best runs. A shared file is normalised (SVGNormaliser: standard SVG into the reader's form,
// anything that could run or fetch dropped), held to what the race needs to race it (LevelGeometry's
// reading and race rules: a car start, ground under it, an end on the ground) and stored under the
// SHA-256 of the normalised file, so the same level shared twice is one level (its first sharer stays
// its author). A run is the replay of a finished race on that level ("shared:<id>" as its map), held
// to the honest-run checks (RunCheck) against the level's own ground and end; a player's better run
// replaces their earlier one. Every request is one store transaction; answers are plain JSON (never
// enciphered).
//
// The JSON routes call the Reply methods; the server's own pages call the record methods, which throw
// StoreError when the store fails.
#pragma once

#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/LevelStore.h"
#include "server/LevelTypes.h"
#include "server/MatchService.h"
#include "server/PlayerKey.h"
#include "server/Store.h"

class LevelGeometry;

namespace kserver {

// A shared file as checked and normalised: what is stored.
struct CheckedLevel {
    std::string id;   // SHA-256 of svg, lower-case hex
    std::string svg;  // the normalised file
    std::shared_ptr<const LevelGeometry> geometry;
    double lengthM = 0;
};

// The "data" part of a share.
struct ShareData {
    std::string name;  // normalised
    std::string theme;
};

class LevelService {
public:
    struct Options {
        size_t maxFileBytes = 1024 * 1024;   // a level as uploaded (and as stored, normalised)
        size_t maxReplayBytes = 512 * 1024;  // as for head-to-head runs
        int maxLevelsPerPlayerDay = 20;      // new levels one player shares in any 24 h; 0: no bound
    };
    static constexpr int kMaxNameUnits = 40;  // a level's name, UTF-16 code units after normalising
    static constexpr int kMaxThemeBytes = 32;
    static constexpr int kMaxCarBytes = 32;
    static constexpr int kDefaultTop = 10;
    static constexpr int kMaxTop = 100;
    // The map name a shared level's replays carry.
    static std::string mapKey(const std::string& level) { return "shared:" + level; }

    // clock: seconds on the wall clock (unix time), shared by every instance.
    LevelService(Store& store, Options options, std::function<double()> clock);
    ~LevelService();

    // POST /kestrun/levels: file the SVG, data the JSON {"name", "theme"}.
    Reply share(const std::string& file, const std::string& data, const CallerKey& key);
    // POST /kestrun/levels/<id>/runs: bytes the replay, data the JSON {"time", "car"}.
    Reply submitRun(const std::string& level, const std::vector<unsigned char>& bytes,
                    const std::string& data, const CallerKey& key);
    // GET /kestrun/levels?sort=&q=&page= (the query's fields, absent ones empty).
    Reply listReply(const std::string& sort, const std::string& q, const std::string& page);
    // GET /kestrun/levels/<id>.svg, with the headers that keep a browser from running or loading anything.
    Reply fileReply(const std::string& level);
    // GET /kestrun/levels/<id>/runs?top=
    Reply runsReply(const std::string& level, const std::string& top);
    // GET /kestrun/levels/<id>/runs/<run>.rep
    Reply replayReply(const std::string& level, const std::string& run);

    // The records, for the server's pages (StoreError on a storage failure).
    LevelPage list(LevelSort sort, const std::string& q, int page);
    std::optional<LevelSummary> level(const std::string& id);
    std::optional<std::string> file(const std::string& id);
    std::vector<LevelRun> runs(const std::string& id, int top);
    std::optional<std::vector<unsigned char>> replay(const std::string& id, int64_t run);
    // The level's ground, start and end as the race reads them (cached; levels never change); null when
    // there is no such level.
    std::shared_ptr<const LevelGeometry> geometry(const std::string& id);

    // The checks of an uploaded file, without a store: 0 with *out filled, or the refusal's status
    // (413 beyond maxBytes as sent or normalised, 400 for anything the race could not race) with *why.
    static int checkLevel(const std::string& file, size_t maxBytes, CheckedLevel* out, std::string* why);
    // The "data" part of a share; false with the reason.
    static bool readShareData(const std::string& text, ShareData* out, std::string* why);

    // 64 lower-case hex digits.
    static bool isLevelId(const std::string& text);
    // "new" (or ""), "popular", "name".
    static std::optional<LevelSort> parseSort(const std::string& text);
    // JSON text with '<', '>' and '&' written as \u escapes, so no answer reads as markup anywhere.
    static std::string jsonText(const Json::Value& v);
    // A refusal as every level route answers it: {"error": why} in JSON, WWW-Authenticate on a 401.
    static Reply refusal(int status, const std::string& why);
    static Json::Value toJson(const LevelSummary& s);

private:
    Reply run(bool readOnly, const std::function<void(SqlSession&, Reply&)>& body);
    // The caller, who must send their own key: its player id (RuleRefusal 401 otherwise).
    int keyedPlayer(SqlSession& s, const CallerKey& key);
    // The daily bound on new levels: 0, or the seconds until the player may share another.
    int shareWait(LevelStore& db, int player);
    std::shared_ptr<const LevelGeometry> geometryOf(const std::string& id, const std::string* svg);
    void remember(const std::string& id, const std::shared_ptr<const LevelGeometry>& g);

    Store& m_store;
    Options m_options;
    std::function<double()> m_clock;
    std::mutex m_cacheMutex;
    std::map<std::string, std::shared_ptr<const LevelGeometry>> m_geometry;
};

}  // namespace kserver
