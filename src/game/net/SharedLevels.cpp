/*
 * Lists, downloads and uploads levels over HTTP, and uploads the runs driven on them, with local
 * copies under shared/ in the writable folder. A level's id is the SHA-256 of its SVG bytes, and
 * the same id names its files, URLs and map key. Requests report through a done callback when the
 * client delivers the answer. fetchLevel chains the level, its run list and the top replay. A run
 * goes to disk with queueRun first, and sendQueuedRun takes it off the queue once it is accepted,
 * refused for good or found unreadable.
 */
#include "game/net/SharedLevels.h"

#include <dirent.h>
#include <json/json.h>
#include <openssl/sha.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "game/levelgeom/LevelGeometry.h"
#include "game/net/PvpAnswer.h"
#include "game/net/PvpBodies.h"
#include "protocol/CarGameRepObj.h"

using namespace kengine;
using namespace kengine::network;

namespace SharedLevels {

// New leaves the switch instead of returning inside it, so a value outside the enum also ends as
// "new".
const char* sortName(Sort s) {
    switch (s) {
        case Sort::Popular:
            return "popular";
        case Sort::Name:
            return "name";
        case Sort::New:
            break;
    }
    return "new";
}

// Only lowercase digits pass, because fetchLevel compares an id directly with the output of
// sha256Hex. An accepted id holds no slash or dot, so it cannot lead a file path out of its
// folder.
bool isLevelId(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Each byte gives two digits, high half first: 0xaf becomes 'a' from 10 and 'f' from 15. The 32
// bytes thus make the 64 characters isLevelId asks for.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string mapName(const std::string& id) { return "shared:" + id; }

// Reverses mapName; the prefix is 7 characters long. An empty result means that the key does not
// name a shared level. substr(7) runs only after the prefix matched, so it cannot start past the
// end.
std::string idOfMapName(const std::string& map) {
    if (map.compare(0, 7, "shared:") != 0 || !isLevelId(map.substr(7))) return std::string();
    return map.substr(7);
}

// These paths are relative, and writable() puts the data folder in front. They do not check the
// id, so the callers test it with isLevelId.
std::string levelFile(const std::string& id) { return "shared/" + id + ".svg"; }
std::string recordFile(const std::string& id) { return "shared/" + id + ".record.rep"; }
std::string bestFile(const std::string& id) { return "shared/" + id + ".best.rep"; }
std::string infoFile(const std::string& id) { return "shared/" + id + ".json"; }
// The two files under unsent/ form one queue entry. The data file is the one that makes it count
// as queued.
std::string unsentReplayFile(const std::string& id) { return "shared/unsent/" + id + ".rep"; }
std::string unsentDataFile(const std::string& id) { return "shared/unsent/" + id + ".json"; }

// Works on bytes, so a two-byte UTF-8 character with bytes C3 A9 becomes %C3%A9. The unsigned type
// matters: a negative char would make c >> 4 a negative index into hex.
std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Defaults are left out of the URL. Sort::Name with query "a b" and page 2 gives
// levels?sort=name&q=a%20b&page=2, while an empty query and page 0 leave only the sort.
std::string listUrl(const std::string& base, Sort sort, const std::string& query, int page) {
    std::string url = base + "levels?sort=" + sortName(sort);
    if (!query.empty()) url += "&q=" + percentEncode(query);
    if (page > 0) url += "&page=" + std::to_string(page);
    return url;
}

std::string levelUrl(const std::string& base, const std::string& id) { return base + "levels/" + id; }
std::string pageUrl(const std::string& base, const std::string& id) { return levelUrl(base, id); }

static bool parseObject(const std::string& json, Json::Value* v) {
    return PvpAnswer::parseJson(json, v) && v->isObject();
}

// JsonCpp's isMember accepts only an object or null, so callers test isObject before they come
// here.
static bool isString(const Json::Value& v, const char* key) { return v.isMember(key) && v[key].isString(); }

// Infinity and NaN are refused as well, so lengths and times can be formatted as ordinary numbers.
static bool isNumber(const Json::Value& v, const char* key) {
    return v.isMember(key) && v[key].isNumeric() && std::isfinite(v[key].asDouble());
}

// "record" must be present but may be null, which stands for a level without one. A false return
// can leave out partly filled, so parsePage passes a fresh Level for each item.
static bool parseLevel(const Json::Value& v, Level* out) {
    if (!v.isObject() || !isString(v, "level") || !isLevelId(v["level"].asString()) || !isString(v, "name") ||
        !isString(v, "author") || !isString(v, "theme") || !isNumber(v, "length_m") || !isNumber(v, "runs") ||
        !v.isMember("record"))
        return false;
    out->id = v["level"].asString();
    out->name = v["name"].asString();
    out->author = v["author"].asString();
    out->theme = v["theme"].asString();
    out->lengthM = v["length_m"].asDouble();
    out->runs = v["runs"].asInt64();
    const Json::Value& r = v["record"];
    if (r.isNull()) {
        out->record.reset();
    } else {
        if (!r.isObject() || !isString(r, "name") || !isNumber(r, "time") || !isString(r, "car"))
            return false;
        out->record = Record{r["name"].asString(), r["time"].asDouble(), r["car"].asString()};
    }
    return true;
}

// One bad level fails the whole page, unlike the match list, which skips bad entries. The page is
// built in a local, so out changes only on success.
bool parsePage(const std::string& json, Page* out) {
    Json::Value v;
    if (!parseObject(json, &v) || !v["levels"].isArray() || !v.isMember("next")) return false;
    Page page;
    for (const Json::Value& item : v["levels"]) {
        Level level;
        if (!parseLevel(item, &level)) return false;
        page.levels.push_back(level);
    }
    // An absent "next" was refused above, because a missing key would read as null here and pass
    // for the value that becomes -1.
    const Json::Value& next = v["next"];
    if (next.isNull())
        page.next = -1;
    else if (next.isInt() && next.asInt() >= 0)
        page.next = next.asInt();
    else
        return false;
    *out = page;
    return true;
}

// The server's order is kept, and fetchRecord relies on it when it takes the first run as the
// record.
bool parseRuns(const std::string& json, std::vector<Run>* out) {
    Json::Value v;
    if (!parseObject(json, &v) || !v["runs"].isArray()) return false;
    std::vector<Run> runs;
    for (const Json::Value& r : v["runs"]) {
        if (!r.isObject() || !r["rank"].isInt() || !isString(r, "name") || !isNumber(r, "time") ||
            !isString(r, "car") || !(r["run"].isInt64() || r["run"].isUInt64()))
            return false;
        runs.push_back(Run{r["rank"].asInt(), r["name"].asString(), r["time"].asDouble(), r["car"].asString(),
                           r["run"].asInt64()});
    }
    *out = runs;
    return true;
}

// HTTP 200 alone does not mean success: the body must also carry status 1 and a well-formed level
// id.
bool parseShareAnswer(const std::string& json, std::string* id) {
    Json::Value v;
    if (!parseObject(json, &v) || !v["status"].isInt() || v["status"].asInt() != 1 || !isString(v, "level") ||
        !isLevelId(v["level"].asString()))
        return false;
    *id = v["level"].asString();
    return true;
}

// Ranks count from 1, so a rank of 0 makes the answer unreadable.
bool parseRunAnswer(const std::string& json, int* rank) {
    Json::Value v;
    if (!parseObject(json, &v) || !v["status"].isInt() || v["status"].asInt() != 1 || !v["rank"].isInt() ||
        v["rank"].asInt() < 1)
        return false;
    *rank = v["rank"].asInt();
    return true;
}

// Picks the most telling text there is: the JSON "error", else the first line of the body, else
// the bare code. A 503 with "Busy\r\nretry" gives "Busy"; a 500 with "{}" gives "HTTP 500", since
// raw JSON is not shown.
std::string firstError(long code, const std::string& body) {
    if (code == 0) return "no answer from the server";
    // Read quietly: a refusal's body need not be JSON.
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const bool json = reader->parse(body.data(), body.data() + body.size(), &v, &errors) && v.isObject();
    if (json && isString(v, "error") && !v["error"].asString().empty()) return v["error"].asString();
    std::string line = body.substr(0, body.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Keeps a long one-line body, such as an HTML page, from filling the message.
    if (line.size() > 300) line = line.substr(0, 300) + "...";
    bool printable = !line.empty();
    for (unsigned char c : line)
        if (c < 32) printable = false;
    // printable is false for an empty line, so line[0] is read only when there is a first
    // character.
    return printable && line[0] != '{' ? line : "HTTP " + std::to_string(code);
}

std::string timeText(double seconds) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f s", seconds);
    return buf;
}

std::string rowText(const Level& l) {
    char len[32];
    snprintf(len, sizeof len, "%.0f m", l.lengthM);
    std::string text = l.name + "  by " + l.author + "  -  " + l.theme + "  -  " + len + "  -  ";
    if (l.record)
        text += "record " + timeText(l.record->time) + " by " + l.record->name;
    else
        text += "no record yet";
    return text;
}

// --- requests

static int codeOf(HttpResponse* res) {
    // A transfer that failed counts as 0, which firstError words as no answer and keepsRunAfter
    // treats as worth another try.
    return res->isSucceed() ? static_cast<int>(res->getResponseCode()) : 0;
}

// Empty indentation makes JsonCpp write everything on one line.
static std::string compactJson(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// A level or a run with its "data" part, as both uploads send them.
static HttpRequest* multipartPost(const std::string& url, const std::string& fileName,
                                  const std::string& contentType, const void* bytes, size_t size,
                                  const Json::Value& data) {
    HttpRequest* r = HttpRequest::create();
    r->setUrl(url);
    r->setRequestType(HttpRequest::Type::POST);
    r->addFilePart("file", fileName, contentType, bytes, size);
    r->addTextPart("data", compactJson(data));
    std::vector<std::string> headers = PvpBodies::keyHeaders();
    headers.push_back("Expect:");
    r->setHeaders(headers);
    return r;
}

static HttpRequest* getRequest(const std::string& url) {
    HttpRequest* r = HttpRequest::create();
    r->setUrl(url);
    r->setRequestType(HttpRequest::Type::GET);
    r->setHeaders(PvpBodies::keyHeaders());
    return r;
}

// A 200 answer that does not parse is reported as failed with code 200, so callers must go by the
// flag and not by the code.
void requestList(Ref* target, Sort sort, const std::string& query, int page, ListDone done) {
    HttpRequest* r = getRequest(listUrl(PvpBodies::baseUrl(), sort, query, page));
    r->setResponseCallback(target, [done](HttpClient*, HttpResponse* res) {
        int code = codeOf(res);
        Page p;
        if (code == 200 && parsePage(res->getResponseDataString(), &p)) {
            done(true, p, code);
            return;
        }
        log("SharedLevels: the level list failed (%d)", code);
        done(false, Page(), code);
    });
    HttpClient::getInstance()->send(r);
}

static std::string writable(const std::string& rel) {
    return FileUtils::getInstance().getWritablePath() + rel;
}

// Naming the deeper folder is enough, as shared/ is its parent.
static bool ensureDirs() { return FileUtils::getInstance().createDirectories(writable("shared/unsent")); }

// The record's replay: the top run's file, kept when it reads as a run on this level.
static void fetchRecord(Ref* target, const std::string& id, FetchDone done) {
    // Takes two requests, the run list and then the replay of its first entry. A failed download
    // fails the fetch, but a level without runs, or a replay that does not fit, still ends in
    // success without a record file.
    std::string base = PvpBodies::baseUrl();
    HttpRequest* r = getRequest(levelUrl(base, id) + "/runs?top=1");
    r->setResponseCallback(target, [target, id, done, base](HttpClient*, HttpResponse* res) {
        int code = codeOf(res);
        std::vector<Run> runs;
        if (code != 200 || !parseRuns(res->getResponseDataString(), &runs)) {
            done(false, "the level's record cannot be read", code);
            return;
        }
        // The old record goes as soon as the new list is read, so a level without runs, or with an
        // unusable replay, does not keep an outdated ghost. If the list fails, the old file stays.
        FileUtils::getInstance().removeFile(writable(recordFile(id)));
        if (runs.empty()) {
            done(true, "", 200);
            return;
        }
        HttpRequest* rep = getRequest(levelUrl(base, id) + "/runs/" + std::to_string(runs[0].run) + ".rep");
        rep->setResponseCallback(target, [id, done](HttpClient*, HttpResponse* res2) {
            int code2 = codeOf(res2);
            if (code2 != 200) {
                done(false, "the record's run cannot be downloaded", code2);
                return;
            }
            std::string bytes = res2->getResponseDataString();
            CARGAME::CCarGameRepObj obj;
            if (!obj.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ||
                obj.m_strMapKey != mapName(id)) {
                // The race goes on without a ghost rather than with one of another level.
                log("SharedLevels: the record's run of %s is not a run on it; raced without it", id.c_str());
                done(true, "", 200);
                return;
            }
            FileUtils::getInstance().writeFile(writable(recordFile(id)), bytes.data(), bytes.size());
            done(true, "", 200);
        });
        HttpClient::getInstance()->send(rep);
    });
    HttpClient::getInstance()->send(r);
}

// The id becomes a file name, so it is checked before anything is written. Only name and theme are
// kept; the record and run count are not stored.
bool keepInfo(const Level& level) {
    if (!isLevelId(level.id) || !ensureDirs()) return false;
    Json::Value v;
    v["name"] = level.name;
    v["theme"] = level.theme;
    return FileUtils::getInstance().writeStringToFile(writable(infoFile(level.id)), compactJson(v));
}

// A bad id or a missing folder calls done before this returns, without a request. After that the
// order is hash, geometry, writing, record, so nothing is written that failed a check.
void fetchLevel(Ref* target, const std::string& id, FetchDone done) {
    if (!isLevelId(id)) {
        done(false, "'" + id + "' is not a level id (64 hex digits)", 0);
        return;
    }
    if (!ensureDirs()) {
        done(false, "the data folder cannot hold shared levels", 0);
        return;
    }
    HttpRequest* r = getRequest(levelUrl(PvpBodies::baseUrl(), id) + ".svg");
    r->setResponseCallback(target, [target, id, done](HttpClient*, HttpResponse* res) {
        int code = codeOf(res);
        if (code != 200) {
            done(false,
                 code == 404 ? "no such level on the server" : firstError(code, res->getResponseDataString()),
                 code);
            return;
        }
        std::string svg = res->getResponseDataString();
        std::string path = writable(levelFile(id));
        // The id is the hash of the content, so a cut or altered download shows up here. A copy
        // kept earlier under this id is removed too.
        if (sha256Hex(svg) != id) {
            FileUtils::getInstance().removeFile(path);
            done(false, "the downloaded level is not the level asked for", 200);
            return;
        }
        // The ground, start and end the server checked, read again here; the race scene runs the whole
        // level checker on the kept file before it races it.
        LevelGeometry geometry = LevelGeometry::read(svg, path);
        // An empty problem lets the level through; text that could not be read as geometry
        // supplies its own error instead.
        std::string problem = geometry.ok() ? geometry.raceProblem(true) : geometry.error();
        if (!problem.empty()) {
            FileUtils::getInstance().removeFile(path);
            done(false, "the level cannot be raced: " + problem, 200);
            return;
        }
        if (!FileUtils::getInstance().writeFile(path, svg.data(), svg.size())) {
            done(false, "the level cannot be kept in the data folder", 200);
            return;
        }
        // The level file is already written, so a failure from here on reports false but leaves
        // the level in the folder.
        fetchRecord(target, id, done);
    });
    HttpClient::getInstance()->send(r);
}

void shareLevel(Ref* target, const std::string& svg, const std::string& fileName, const std::string& name,
                const std::string& theme, ShareDone done) {
    // The string given to done is the new level's id on success and the reason on failure. A 200
    // with an unreadable body gets its own message, as firstError would take such a body for a
    // refusal.
    Json::Value data;
    data["name"] = name;
    data["theme"] = theme;
    HttpRequest* r = multipartPost(PvpBodies::baseUrl() + "levels", fileName, "image/svg+xml", svg.data(),
                                   svg.size(), data);
    r->setResponseCallback(target, [done](HttpClient*, HttpResponse* res) {
        int code = codeOf(res);
        std::string body = res->getResponseDataString(), id;
        if (code == 200 && parseShareAnswer(body, &id)) {
            done(true, id, code);
            return;
        }
        done(false, code == 200 ? "the server's answer cannot be read" : firstError(code, body), code);
    });
    HttpClient::getInstance()->send(r);
}

// --- the queue

bool queueRun(const std::string& id, const std::string& replayBytes, float time, const std::string& car) {
    // The file names depend only on the id, so a level has at most one queued run and a newer one
    // replaces it. If writing stops halfway, the replay left behind has no data file and does not
    // count as queued.
    if (!isLevelId(id) || !ensureDirs()) return false;
    FileUtils& fu = FileUtils::getInstance();
    Json::Value data;
    // The replay's own finish time: the server compares the two.
    data["time"] = double(time);
    data["car"] = car;
    // The replay first: a data file names a run only once its replay is whole.
    fu.removeFile(writable(unsentDataFile(id)));
    return fu.writeFile(writable(unsentReplayFile(id)), replayBytes.data(), replayBytes.size()) &&
           fu.writeStringToFile(writable(unsentDataFile(id)), compactJson(data));
}

bool hasQueuedRun(const std::string& id) {
    return FileUtils::getInstance().isFileExist(writable(unsentDataFile(id)));
}

// Lists the ids that have a data file, in whatever order the directory gives them. A folder that
// cannot be opened yields an empty list.
std::vector<std::string> queuedLevels() {
    std::vector<std::string> ids;
    DIR* d = opendir(writable("shared/unsent").c_str());
    if (!d) return ids;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // An id of 64 characters plus ".json" makes 69. Testing the size first keeps compare and
        // substr in range and passes over "." and "..".
        if (n.size() == 69 && n.compare(64, 5, ".json") == 0 && isLevelId(n.substr(0, 64)))
            ids.push_back(n.substr(0, 64));
    }
    closedir(d);
    return ids;
}

// These three codes find fault with the upload itself (malformed, too large, not processable), so
// sending the same bytes again would not help. Others, such as 0, 401 or 500, may pass later, and
// the run is kept.
bool keepsRunAfter(int code) { return !(code == 400 || code == 413 || code == 422); }

static void dropQueued(const std::string& id) {
    // The data file goes first: if only this removal happens, the leftover replay is no longer
    // listed as queued.
    FileUtils::getInstance().removeFile(writable(unsentDataFile(id)));
    FileUtils::getInstance().removeFile(writable(unsentReplayFile(id)));
}

// Sends one queued run and settles its place in the queue by the answer. When the files cannot be
// read, done is called before this returns and no request is made.
void sendQueuedRun(Ref* target, const std::string& id, RunDone done) {
    FileUtils& fu = FileUtils::getInstance();
    Json::Value data;
    bool ok = false;
    // ok tells a failed read from an empty file; both count as unreadable below.
    std::vector<unsigned char> rep = fu.getFileData(writable(unsentReplayFile(id)), &ok);
    if (!isLevelId(id) || !PvpAnswer::parseJson(fu.getStringFromFile(writable(unsentDataFile(id))), &data) ||
        !data.isObject() || !data["time"].isNumeric() || !data["car"].isString() || !ok || rep.empty()) {
        log("SharedLevels: the queued run on %s cannot be read; it is dropped", id.c_str());
        dropQueued(id);
        done(false, 0, 0, "the queued run cannot be read");
        return;
    }
    HttpRequest* r = multipartPost(levelUrl(PvpBodies::baseUrl(), id) + "/runs", id + ".rep",
                                   "application/octet-stream", rep.data(), rep.size(), data);
    r->setResponseCallback(target, [id, done](HttpClient*, HttpResponse* res) {
        int code = codeOf(res), rank = 0;
        std::string body = res->getResponseDataString();
        if (code == 200 && parseRunAnswer(body, &rank)) {
            dropQueued(id);
            log("SharedLevels: the run on %s was taken at rank %d", id.c_str(), rank);
            done(true, rank, code, "");
            return;
        }
        std::string why = code == 200 ? "the server's answer cannot be read" : firstError(code, body);
        // A 200 with an unreadable body also stays queued, since nothing confirms that the run was
        // taken. It can therefore be sent a second time.
        if (code != 200 && !keepsRunAfter(code)) {
            log("SharedLevels: the server refused the run on %s (%d: %s); it is dropped", id.c_str(), code,
                why.c_str());
            dropQueued(id);
        } else {
            log("SharedLevels: the run on %s was not sent (%d: %s); it stays queued", id.c_str(), code,
                why.c_str());
        }
        done(false, 0, code, why);
    });
    HttpClient::getInstance()->send(r);
}

// Blocks the caller and delivers answers itself, for use where no main loop pumps the client. The
// count is read again after each pump, so requests sent from a callback, such as the replay after
// the run list, are waited for too.
void waitForAnswers() {
    HttpClient* http = HttpClient::getInstance();
    // Bounded by the client's own time-outs: every request answers, if only with a failure.
    while (http->getPendingCount() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        http->pump();
    }
    // No frame runs here to release what the requests were autoreleased into: do it as a frame's end does.
    kengine::AutoreleasePool::instance().clear();
}

}  // namespace SharedLevels
