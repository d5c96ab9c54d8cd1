/*
 * Answers level requests: it takes in shared levels and replays, and gives out lists, files,
 * rankings and replays. The Reply methods check their arguments first, then hand a body to run(),
 * which opens the transaction and turns refusals and store failures thrown inside it into replies.
 * The record methods (list, level, file, runs, replay) read through a read-only transaction
 * without that translation. Parsing a level and checking a replay happen before the writing
 * transaction starts, so a repeated attempt does not redo them. Parsed levels are shared between
 * calls in m_geometry, guarded by m_cacheMutex.
 */
#include "server/LevelService.h"

#include <openssl/sha.h>

#include <cmath>
#include <sstream>

#include "game/levelgeom/LevelGeometry.h"
#include "game/svgplain/SVGNormaliser.h"
#include "names/PlayerName.h"
#include "protocol/CarGameRepObj.h"
#include "server/MatchStore.h"
#include "server/RunCheck.h"

namespace kserver {

namespace {

// In seconds, the unit of m_clock, so shareWait can subtract it from a clock reading.
constexpr double kDay = 86400;
constexpr size_t kGeometryCache = 256;  // levels whose geometry is kept; forgotten all at once when full

// Writes the high half of each byte first, so 0xAF becomes "af". The 32 digest bytes give 64
// characters, the form isLevelId accepts.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) out += kHex[b >> 4], out += kHex[b & 15];
    return out;
}

// Starts from a fresh Reply, so a body, header or result set before the refusal does not go out
// with it. Anything extra, such as Retry-After, must be added after this call.
void refuse(Reply& out, int status, const std::string& why) {
    Json::Value v;
    v["error"] = why;
    out = Reply();
    out.status = status;
    out.encipher = false;
    out.contentType = "application/json";
    out.body = LevelService::jsonText(v);
    out.result = "refused: " + why;
    // HTTP wants a challenge header on a 401. It is added after the reset above, which would
    // otherwise drop it.
    if (status == 401) out.headers.emplace_back("WWW-Authenticate", PlayerKey::kHeader);
}

Reply refused(int status, const std::string& why) { return LevelService::refusal(status, why); }

// Status 200 is also what makes run()'s request return true to the store, so a body calls this
// once its work has succeeded. Headers already in the reply are kept.
void answer(Reply& out, const Json::Value& v, const std::string& result) {
    out.status = 200;
    out.encipher = false;
    out.contentType = "application/json";
    out.body = LevelService::jsonText(v);
    out.result = result;
}

// A JSON object from a form part; false with the reason.
bool readObject(const std::string& text, Json::Value* v, std::string* why) {
    // The length is checked before parsing, which bounds the parser's work. The comma expression
    // sets the reason and still returns false.
    if (text.size() > 4096) return *why = "the data part is longer than 4096 bytes", false;
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    // A text such as {"name":"a","name":"b"} is refused instead of one of the two values winning
    // silently.
    b["rejectDupKeys"] = true;
    b["stackLimit"] = 8;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    // Valid JSON such as [1] or 3 is refused too, because the callers look fields up by name and
    // that needs an object.
    if (!reader->parse(text.data(), text.data() + text.size(), v, &errors) || !v->isObject())
        return *why = "the data part is not a JSON object", false;
    return true;
}

// A key as the game names them: lower-case letters, digits and '_'.
bool isToken(const std::string& s, size_t maxBytes, bool allowEmpty) {
    if (s.size() > maxBytes || (s.empty() && !allowEmpty)) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

// A run's time as answered: to the millisecond (the replay's float holds no more).
double seconds(double t) { return std::round(t * 1000) / 1000; }

// A whole number of at most 9 digits, or fallback when empty; -1 when malformed.
int number(const std::string& text, int fallback) {
    if (text.empty()) return fallback;
    // Nine digits stop at 999999999, below the largest 32-bit int, so std::stoi cannot overflow.
    // The -1 for malformed text falls outside the range each caller accepts, so it is refused by
    // their range checks.
    if (text.size() > 9) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    return std::stoi(text);
}

}  // namespace

LevelService::LevelService(Store& store, Options options, std::function<double()> clock)
    : m_store(store), m_options(options), m_clock(std::move(clock)) {}

LevelService::~LevelService() = default;

// Upper-case hex is refused, so a level has one spelling, the one sha256Hex writes. Callers use
// this to turn away a bad id before asking the store.
bool LevelService::isLevelId(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<LevelSort> LevelService::parseSort(const std::string& text) {
    if (text.empty() || text == "new") return LevelSort::New;
    if (text == "popular") return LevelSort::Popular;
    if (text == "name") return LevelSort::Name;
    return std::nullopt;
}

Reply LevelService::refusal(int status, const std::string& why) {
    Reply r;
    refuse(r, status, why);
    // No transaction was tried for a refusal made here; run() sets its own count.
    r.attempts = 0;
    return r;
}

std::string LevelService::jsonText(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    // An empty indentation puts the whole answer on one line.
    b["indentation"] = "";
    std::string text = Json::writeString(b, v), out;
    // Outside strings JSON has none of these characters, so every one is inside a string.
    for (char c : text) {
        // Working byte by byte is fine for UTF-8, as these three are ASCII and never occur inside
        // a longer sequence. A JSON reader turns the escapes back, so "a<b" arrives unchanged.
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

Json::Value LevelService::toJson(const LevelSummary& s) {
    Json::Value v;
    v["level"] = s.level;
    v["name"] = s.name;
    v["author"] = s.author;
    v["theme"] = s.theme;
    // Rounded to a tenth of a metre: 123.456 becomes 123.5.
    v["length_m"] = std::round(s.lengthM * 10) / 10;
    v["runs"] = Json::Int64(s.runs);
    v["shared"] = Json::Int64(s.sharedAt);
    if (s.record) {
        Json::Value r;
        r["name"] = s.record->name;
        r["time"] = seconds(s.record->time);
        r["car"] = s.record->car;
        v["record"] = r;
    } else {
        // A level without runs gets an explicit null, so the "record" key is present either way.
        v["record"] = Json::Value(Json::nullValue);
    }
    return v;
}

// The body may be run more than once, so it must not use up what it captures. It reports a refusal
// by throwing RuleRefusal or by setting another status through refuse().
Reply LevelService::run(bool readOnly, const std::function<void(SqlSession&, Reply&)>& body) {
    Reply out;
    int attempts = 1;
    try {
        auto request = [&](SqlSession& s) {
            // Each attempt begins with an empty reply; otherwise headers from a failed attempt
            // would pile up.
            out = Reply();
            body(s, out);
            // Tells the store whether the request succeeded: a refusal written into the reply
            // returns false just as it would have thrown.
            return out.status == 200;
        };
        if (readOnly)
            m_store.transactReadOnly(request, &attempts);
        else
            m_store.transact(request, &attempts);
    } catch (const RuleRefusal& e) {
        refuse(out, e.status(), e.what());
    } catch (const StoreError& e) {
        answerStoreFailure(out, e, &refuse);
    }
    // Set last, because refuse() replaces the whole Reply and would lose the count.
    out.attempts = attempts;
    return out;
}

// Looks up the stored hash by the id in the key, then matches the secret against it. Malformed is
// tested first, or it would be reported as a missing key. An empty hash means the player is known
// but has no key. It throws, so code after the call can rely on the returned id.
int LevelService::keyedPlayer(SqlSession& s, const CallerKey& key) {
    if (key.kind == CallerKey::Malformed) throw RuleRefusal(401, "malformed Kestrun-Key");
    if (key.kind != CallerKey::Key) throw RuleRefusal(401, "the player's key is missing");
    std::string hash;
    if (!MatchStore(s).playerKey(key.id, &hash)) throw RuleRefusal(401, "not a player's key");
    if (hash.empty()) throw RuleRefusal(401, "the player has no key");
    if (!PlayerKey::matches(hash, key.secret)) throw RuleRefusal(401, "wrong key");
    return key.id;
}

// Fetches at most `bound` shares of the last 24 hours, newest first; fewer than that means no
// wait. With a bound of 3, now at 100000 and shares at 90000, 50000 and 20000, the oldest leaves
// after 20000 + 86400 - 100000 = 6400 seconds.
int LevelService::shareWait(LevelStore& db, int player) {
    const int bound = m_options.maxLevelsPerPlayerDay;
    if (bound <= 0) return 0;
    const double now = m_clock();
    std::vector<double> times = db.shareTimes(player, now - kDay, bound);
    if (static_cast<int>(times.size()) < bound) return 0;
    // The oldest of the last `bound` shares leaves the window first.
    return std::max(1, static_cast<int>(std::ceil(times.back() + kDay - now)));
}

bool LevelService::readShareData(const std::string& text, ShareData* out, std::string* why) {
    Json::Value d;
    if (!readObject(text, &d, why)) return false;
    if (!d["name"].isString()) return *why = "the data part has no \"name\" text", false;
    // An absent theme reads as null, so leaving it out and sending null both give an empty theme.
    if (!d["theme"].isNull() && !d["theme"].isString()) return *why = "\"theme\" is not a text", false;
    out->name = PlayerName::normalize(d["name"].asString());
    out->theme = d["theme"].isString() ? d["theme"].asString() : std::string();
    if (PlayerName::check(out->name) == PlayerName::Verdict::Invalid)
        return *why = "the name holds characters that are not shown as themselves", false;
    // Measured on the normalised name, which is what gets stored. A character outside the Basic
    // Multilingual Plane counts as two units, so 20 such characters fill the limit of 40.
    const int units = PlayerName::utf16Length(out->name);
    if (units < 1 || units > kMaxNameUnits)
        return *why = "the name must be 1 to " + std::to_string(kMaxNameUnits) + " characters long", false;
    if (!isToken(out->theme, kMaxThemeBytes, true))
        return *why = "the theme is not a theme's key (lower-case letters, digits, '_' and '-')", false;
    return true;
}

// *out is filled step by step, and a level refused by raceProblem leaves its id, svg and geometry
// behind. Use it only when the result is 0.
int LevelService::checkLevel(const std::string& file, size_t maxBytes, CheckedLevel* out, std::string* why) {
    if (file.size() > maxBytes)
        return *why = "the level is larger than " + std::to_string(maxBytes) + " bytes", 413;
    SVGNormalised n = SVGNormaliser::normalise(file);
    if (!n.ok) return *why = n.error.empty() ? "the file is not well-formed XML" : n.error, 400;
    // Measured again because normalising can change the length, and this text is what gets stored.
    if (n.svg.size() > maxBytes)
        return *why = "the level is larger than " + std::to_string(maxBytes) + " bytes once normalised", 413;
    // The id is taken from the normalised text, so two uploads that normalise alike share one id.
    // It must be computed before n.svg is moved away.
    out->id = sha256Hex(n.svg);
    out->svg = std::move(n.svg);
    out->geometry = std::make_shared<const LevelGeometry>(LevelGeometry::read(out->svg, mapKey(out->id)));
    std::string problem = out->geometry->raceProblem(true);
    if (!problem.empty()) return *why = problem, 400;
    out->lengthM = out->geometry->groundLength(out->geometry->start().x, out->geometry->endX());
    return 0;
}

// Checks the key in a short read, then the file without a transaction, then checks the key again
// in the transaction that writes, since it may have changed in between.
Reply LevelService::share(const std::string& file, const std::string& data, const CallerKey& key) {
    if (key.kind != CallerKey::Key) return refused(401, "the player's key is missing");
    // The key first, so no stranger's file is read.
    Reply early = run(true, [&](SqlSession& s, Reply&) { keyedPlayer(s, key); });
    if (early.status != 200) return early;
    if (file.size() > m_options.maxFileBytes)
        return refused(413, "the level is larger than " + std::to_string(m_options.maxFileBytes) + " bytes");
    ShareData d;
    std::string why;
    if (!readShareData(data, &d, &why)) return refused(400, why);

    CheckedLevel level;
    if (int status = checkLevel(file, m_options.maxFileBytes, &level, &why)) return refused(status, why);
    // Cached before the insert, so a level refused below by the daily bound can leave an entry
    // too. The cache does not prove that a level is stored; submitRun relies on lockLevel for
    // that.
    remember(level.id, level.geometry);
    const std::string& id = level.id;

    return run(false, [&](SqlSession& s, Reply& out) {
        int player = keyedPlayer(s, key);
        LevelStore db(s);
        Json::Value v;
        v["level"] = id;
        v["status"] = 1;
        // Comes before the daily bound, so sharing a known level again is answered normally even
        // when the player has no new levels left.
        if (db.level(id)) {
            v["new"] = false;
            return answer(out, v, "already shared: " + id.substr(0, 12));
        }
        if (int wait = shareWait(db, player)) {
            refuse(out, 429,
                   "more than " + std::to_string(m_options.maxLevelsPerPlayerDay) +
                       " new levels of the player per day");
            // Written with refuse() instead of a throw, because the refusal needs this header
            // beside its status and text.
            out.headers.emplace_back("Retry-After", std::to_string(wait));
            return;
        }
        // Returns false when another request stored the same id after the lookup above; the reply
        // then says it was already shared. d and level are copied, not moved, as the body may run
        // again.
        bool added = db.addLevel(NewLevel{id, d.name, player, d.theme, level.lengthM, level.svg, m_clock()});
        v["new"] = added;
        answer(out, v, (added ? "shared: " : "already shared: ") + id.substr(0, 12));
    });
}

// Loads the geometry and checks the replay before the writing transaction, then reports the
// findings inside it, after the key. A wrong key therefore gets a 401 even when the replay is bad
// as well.
Reply LevelService::submitRun(const std::string& level, const std::vector<unsigned char>& bytes,
                              const std::string& data, const CallerKey& key) {
    if (key.kind != CallerKey::Key) return refused(401, "the player's key is missing");
    if (!isLevelId(level)) return refused(404, "no such level");
    if (bytes.empty() || bytes.size() > m_options.maxReplayBytes)
        return refused(413, "replay size out of range");
    Json::Value d;
    std::string why;
    if (!readObject(data, &d, &why)) return refused(400, why);
    // The type is tested before asDouble, which throws on text.
    if (!d["time"].isNumeric() || !std::isfinite(d["time"].asDouble()) || !(d["time"].asDouble() > 0))
        return refused(400, "the data part has no positive \"time\"");
    if (!d["car"].isString() || !isToken(d["car"].asString(), kMaxCarBytes, false))
        return refused(400, "the data part has no \"car\" key");
    const double time = d["time"].asDouble();
    const std::string car = d["car"].asString();

    std::shared_ptr<const LevelGeometry> g = geometry(level);
    CARGAME::CCarGameRepTrack rep;
    RunVerdict verdict;
    // Without geometry the verdict stays at its default; the transaction answers 404 before
    // looking at it.
    if (g) {
        const std::string map = mapKey(level);
        // The lookup hands out this level's ground for its own map key and null for any other map
        // named in the replay.
        verdict = RunCheck::check(bytes, &rep, [&](const std::string& k) {
            return k == map ? g.get() : static_cast<const LevelGeometry*>(nullptr);
        });
    }
    return run(false, [&](SqlSession& s, Reply& out) {
        int player = keyedPlayer(s, key);
        LevelStore db(s);
        // Runs on one level are ranked one at a time.
        if (!g || !db.lockLevel(level)) throw RuleRefusal(404, "no such level");
        // Comes before the tests on rep, so the fields below are read only from a replay that
        // passed.
        if (!verdict.ok())
            throw RuleRefusal(422, "replay fails the " + verdict.check + " check: " + verdict.detail);
        if (rep.m_strMapKey != mapKey(level)) throw RuleRefusal(422, "replay is not of this level");
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // times.
        if (!(rep.m_fFinishTime > 0)) throw RuleRefusal(422, "the run did not finish");
        // The first entry gives the car to compare; the empty test must stay ahead of front().
        if (rep.m_vecChangeCarTime.empty() || rep.m_vecChangeCarTime.front().strCarKey != car)
            throw RuleRefusal(422, "car does not match the replay");
        const double finish = rep.m_fFinishTime;
        // A claim of 12.34 against a finish of 12.345 differs by 0.005 and passes; 12.36 differs
        // by 0.015 and is refused. The claim is only compared: the replay's own finish is what
        // gets stored and ranked.
        if (std::fabs(finish - time) > 0.011) throw RuleRefusal(422, "time does not match the replay");
        std::optional<StoredRun> mine = db.runOf(level, player);
        Json::Value v;
        v["status"] = 1;
        // An equal time keeps the earlier run, and the reply then carries that run's id and rank.
        if (mine && mine->time <= finish) {
            // Not better than the player's own best: that run keeps its place.
            v["rank"] = db.rankOf(level, *mine);
            v["run"] = Json::Int64(mine->id);
            v["improved"] = false;
            return answer(out, v, "kept the better run " + std::to_string(mine->id));
        }
        // The id is 0 until putRun returns the real one, which rankOf needs to break ties. The
        // clock is read once, so the stored and the ranked submission time are the same.
        StoredRun now{0, finish, m_clock()};
        now.id = db.putRun(level, player, finish, car, now.submitted, bytes);
        v["rank"] = db.rankOf(level, now);
        v["run"] = Json::Int64(now.id);
        v["improved"] = true;
        answer(out, v, "stored run " + std::to_string(now.id) + " rank " + v["rank"].asString());
    });
}

Reply LevelService::listReply(const std::string& sortText, const std::string& q,
                              const std::string& pageText) {
    std::optional<LevelSort> sort = parseSort(sortText);
    if (!sort) return refused(400, "sort is new, popular or name");
    const int page = number(pageText, 0);
    // Malformed text arrives as -1 and is refused here together with pages beyond the bound; an
    // empty field means page 0.
    if (page < 0 || page > 1000000) return refused(400, "page is a whole number from 0");
    if (q.size() > 256) return refused(400, "q is longer than 256 bytes");
    return run(true, [&](SqlSession& s, Reply& out) {
        LevelPage p = LevelStore(s).list(*sort, q, page);
        Json::Value v;
        v["levels"] = Json::Value(Json::arrayValue);
        for (const LevelSummary& l : p.levels) v["levels"].append(toJson(l));
        // The number to send as the next page, or null on the last one.
        v["next"] = p.next ? Json::Value(*p.next) : Json::Value(Json::nullValue);
        answer(out, v, std::to_string(p.levels.size()) + " levels");
    });
}

Reply LevelService::fileReply(const std::string& level) {
    if (!isLevelId(level)) return refused(404, "no such level");
    Reply r = run(true, [&](SqlSession& s, Reply& out) {
        std::optional<std::string> svg = LevelStore(s).file(level);
        if (!svg) throw RuleRefusal(404, "no such level");
        out.status = 200;
        out.encipher = false;
        out.body = std::move(*svg);
    });
    // The type and headers below are added only to a found file. On a refusal, the cache header
    // would let a 404 be kept for a year.
    if (r.status != 200) return r;
    r.contentType = "image/svg+xml";
    // An SVG opened directly is a document of its own. This policy blocks scripts and loads, still
    // allows inline styles, and sandboxes the document.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // 31536000 seconds are 365 days. Such long caching works because the id is a hash of the
    // contents, so the file under one address does not change.
    r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    r.result = "level file";
    return r;
}

Reply LevelService::runsReply(const std::string& level, const std::string& topText) {
    if (!isLevelId(level)) return refused(404, "no such level");
    const int top = number(topText, kDefaultTop);
    if (top < 1 || top > kMaxTop)
        return refused(400, "top is a whole number from 1 to " + std::to_string(kMaxTop));
    return run(true, [&](SqlSession& s, Reply& out) {
        LevelStore db(s);
        // Separates an unknown level, a 404, from a known one nobody has finished, which gets an
        // empty list.
        if (!db.file(level)) throw RuleRefusal(404, "no such level");
        Json::Value v;
        v["runs"] = Json::Value(Json::arrayValue);
        for (const LevelRun& r : db.runs(level, top)) {
            Json::Value e;
            e["rank"] = r.rank;
            e["name"] = r.name;
            e["time"] = seconds(r.time);
            e["car"] = r.car;
            e["run"] = Json::Int64(r.run);
            v["runs"].append(e);
        }
        answer(out, v, std::to_string(v["runs"].size()) + " runs");
    });
}

Reply LevelService::replayReply(const std::string& level, const std::string& runText) {
    // An absent run number becomes -1 and gets the same 404 as a malformed one.
    const int run = number(runText, -1);
    if (!isLevelId(level) || run < 1) return refused(404, "no such run");
    // this-> is needed because the local int run hides the method.
    Reply r = this->run(true, [&](SqlSession& s, Reply& out) {
        std::vector<unsigned char> bytes;
        if (!LevelStore(s).replay(level, run, &bytes)) throw RuleRefusal(404, "no such run");
        out.status = 200;
        out.encipher = false;
        out.body.assign(bytes.begin(), bytes.end());
    });
    if (r.status != 200) return r;
    r.contentType = "application/octet-stream";
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.result = "replay " + runText;
    return r;
}

// The page is used as given; the range check in listReply is not repeated here. The result is
// assigned whole, so a repeated attempt replaces the earlier one.
LevelPage LevelService::list(LevelSort sort, const std::string& q, int page) {
    LevelPage p;
    m_store.transactReadOnly([&](SqlSession& s) {
        p = LevelStore(s).list(sort, q, page);
        return true;
    });
    return p;
}

std::optional<LevelSummary> LevelService::level(const std::string& id) {
    std::optional<LevelSummary> l;
    if (!isLevelId(id)) return l;
    m_store.transactReadOnly([&](SqlSession& s) {
        l = LevelStore(s).level(id);
        return true;
    });
    return l;
}

std::optional<std::string> LevelService::file(const std::string& id) {
    std::optional<std::string> f;
    if (!isLevelId(id)) return f;
    m_store.transactReadOnly([&](SqlSession& s) {
        f = LevelStore(s).file(id);
        return true;
    });
    return f;
}

// An unknown level and a level without runs both give an empty vector.
std::vector<LevelRun> LevelService::runs(const std::string& id, int top) {
    std::vector<LevelRun> r;
    if (!isLevelId(id)) return r;
    m_store.transactReadOnly([&](SqlSession& s) {
        r = LevelStore(s).runs(id, top);
        return true;
    });
    return r;
}

std::optional<std::vector<unsigned char>> LevelService::replay(const std::string& id, int64_t run) {
    std::optional<std::vector<unsigned char>> out;
    if (!isLevelId(id)) return out;
    m_store.transactReadOnly([&](SqlSession& s) {
        // Fresh for each attempt, and out is reset when no row is found, so a repeated transaction
        // cannot keep an earlier attempt's replay.
        std::vector<unsigned char> bytes;
        if (LevelStore(s).replay(id, run, &bytes))
            out = std::move(bytes);
        else
            out.reset();
        return true;
    });
    return out;
}

std::shared_ptr<const LevelGeometry> LevelService::geometry(const std::string& id) {
    if (!isLevelId(id)) return nullptr;
    {
        // The lock covers the lookup alone; reading and parsing happen without it. Two threads may
        // parse the same level at once, which costs time but gives equal results.
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        auto it = m_geometry.find(id);
        if (it != m_geometry.end()) return it->second;
    }
    std::optional<std::string> svg = file(id);
    if (!svg) return nullptr;
    return geometryOf(id, &*svg);
}

// Returns the geometry even when remember() declines to cache it. svg must not be null.
std::shared_ptr<const LevelGeometry> LevelService::geometryOf(const std::string& id, const std::string* svg) {
    auto g = std::make_shared<const LevelGeometry>(LevelGeometry::read(*svg, mapKey(id)));
    remember(id, g);
    return g;
}

void LevelService::remember(const std::string& id, const std::shared_ptr<const LevelGeometry>& g) {
    // Only a level that could be stored is kept: the id names its file, so it never changes.
    if (!g->raceProblem(true).empty()) return;
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    // Clearing drops the cache's references only; callers still holding a shared_ptr keep their
    // geometry.
    if (m_geometry.size() >= kGeometryCache) m_geometry.clear();
    // Leaves an entry already present for the id in place.
    m_geometry.emplace(id, g);
}

}  // namespace kserver
