// Shared levels: the client of the server's level API (plain JSON over the head-to-head base URL, not
// the body cipher), the files kept for them in the data folder, and the queue of runs to send.
//
// A level's id is the SHA-256 of its file in lowercase hex; a download that does not hash to its id is
// refused. Per level the data folder keeps "shared/<id>.svg" (the level), "shared/<id>.record.rep" (the
// record holder's run), "shared/<id>.best.rep" (the player's own best) and, while a run waits to be sent,
// "shared/unsent/<id>.rep" with "shared/unsent/<id>.json" ({"time", "car"}), so it survives a restart.
//
// A queued run leaves the queue only on a status-1 answer for it, or when the server refuses the run
// itself (400, 413, 422: the same bytes can never be taken); no answer, a 404 from a wrong base URL, 401,
// 409, 429 and 5xx keep it for the next try (the list screen and the next race try again).
//
// Requests are answered on the main thread; each names a target that the HTTP client keeps alive until
// its callback has run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kengine {
class Ref;
}

namespace SharedLevels {

// The map key map selection hands the car screens for the shared levels list.
constexpr const char* kMenuKey = "shared-levels";

struct Record {
    std::string name;
    double time = 0;
    std::string car;
};

struct Level {
    std::string id;
    std::string name, author, theme;
    double lengthM = 0;
    long long runs = 0;
    std::optional<Record> record;
};

struct Page {
    std::vector<Level> levels;
    int next = -1;  // the following page, -1 for none
};

struct Run {
    int rank = 0;
    std::string name;
    double time = 0;
    std::string car;
    long long run = 0;
};

enum class Sort { New, Popular, Name };
const char* sortName(Sort s);

// 64 lowercase hex digits.
bool isLevelId(const std::string& text);
std::string sha256Hex(const std::string& bytes);
// The map name a run on a shared level is recorded under: "shared:<id>".
std::string mapName(const std::string& id);
// The id of such a map name, or empty.
std::string idOfMapName(const std::string& map);

// Paths relative to the data folder.
std::string levelFile(const std::string& id);
std::string recordFile(const std::string& id);
std::string bestFile(const std::string& id);
std::string unsentReplayFile(const std::string& id);
// {"name", "theme"} of the level as the list showed it, kept for a later --shared.
std::string infoFile(const std::string& id);
bool keepInfo(const Level& level);
std::string unsentDataFile(const std::string& id);

// The API's addresses under the base URL ("http://host:port/kestrun/").
std::string listUrl(const std::string& base, Sort sort, const std::string& query, int page);
std::string levelUrl(const std::string& base, const std::string& id);
std::string pageUrl(const std::string& base, const std::string& id);
std::string percentEncode(const std::string& text);

// The answers, checked: false for anything that is not exactly the documented shape.
bool parsePage(const std::string& json, Page* out);
bool parseRuns(const std::string& json, std::vector<Run>* out);
// {"level": "<id>", "status": 1}
bool parseShareAnswer(const std::string& json, std::string* id);
// {"status": 1, "rank": R}
bool parseRunAnswer(const std::string& json, int* rank);
// The server's first error of a refusal: its JSON "error" text, else the body's first line, else
// "HTTP <code>"; code 0 is "no answer from the server".
std::string firstError(long code, const std::string& body);

// One line of a list row: "name  by author  ·  theme  ·  123 m  ·  record 41.20 s by X" (or "no record").
std::string rowText(const Level& level);
// "41.20 s"
std::string timeText(double seconds);

// --- requests (main thread)
using ListDone = std::function<void(bool ok, const Page& page, int code)>;
void requestList(kengine::Ref* target, Sort sort, const std::string& query, int page, ListDone done);

// Downloads what a race on the level needs: the file (checked against its id and its ground, start and
// end; one that fails is deleted, and the race scene runs the whole level checker before racing it)
// and the record holder's run when there is one (kept when it reads as a replay of this level). why says what failed; code is the HTTP code of a failed request (0: no answer).
using FetchDone = std::function<void(bool ok, const std::string& why, int code)>;
void fetchLevel(kengine::Ref* target, const std::string& id, FetchDone done);

// Uploads a level file's bytes with its name and theme; on success the level's id.
using ShareDone = std::function<void(bool ok, const std::string& idOrError, int code)>;
void shareLevel(kengine::Ref* target, const std::string& svg, const std::string& fileName,
                const std::string& name, const std::string& theme, ShareDone done);

// The queue. A better run of the same level replaces the one waiting.
bool queueRun(const std::string& id, const std::string& replayBytes, float time, const std::string& car);
bool hasQueuedRun(const std::string& id);
std::vector<std::string> queuedLevels();
// Sends the level's queued run. rank is the server's rank for it (ok); code the failure's HTTP code.
using RunDone = std::function<void(bool ok, int rank, int code, const std::string& why)>;
void sendQueuedRun(kengine::Ref* target, const std::string& id, RunDone done);
// Whether a failed send leaves the run in the queue.
bool keepsRunAfter(int code);

// Blocks until every request in flight has answered, then releases what was autoreleased, as a
// frame's end does: only outside frames (the command line, before or after the scenes run).
void waitForAnswers();

}  // namespace SharedLevels
