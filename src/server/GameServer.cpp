#include "server/GameServer.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "server/HttpForm.h"
#include "server/LevelPages.h"

namespace kserver {

// What a request's handling learnt, for its log line.
struct GameServer::Note {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string route;
    int id = 0;
    std::string result;
    int attempts = 0;  // store transactions the request took (0: it reached no store)
};

namespace {

std::string utcNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t s = system_clock::to_time_t(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[96];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

// The log's values never carry spaces or quotes from a request.
std::string logSafe(const std::string& s, bool spaces) {
    std::string out;
    for (char c : s)
        out += (c == ' ' && !spaces) ? '_' : (static_cast<unsigned char>(c) < 0x20 || c == '"') ? '?' : c;
    return out.substr(0, 80);
}

HttpResponse textAnswer(int status, const std::string& text) {
    HttpResponse r;
    r.status = status;
    r.body = text + "\n";
    return r;
}

}  // namespace

GameServer::GameServer(MatchService& service, const std::string& bodyKey,
                       std::function<void(const std::string&)> log, TransportLimits limits)
    : m_service(service), m_codec(bodyKey), m_reader(m_codec), m_log(std::move(log)) {
    setQuotas(QuotaLimits());
    if (!m_log) {
        static std::mutex s_out;
        m_log = [](const std::string& line) {
            std::lock_guard<std::mutex> lock(s_out);
            fprintf(stdout, "%s\n", line.c_str());
            fflush(stdout);
        };
    }
    const size_t bodyBound = std::min(limits.maxBodyBytes, kMaxRequestBytes);
    const size_t levelBound =
        std::max(bodyBound, std::min(limits.maxBodyBytes + 64 * 1024, kMaxLevelRequestBytes));
    limits.maxBodyBytes = levelBound;
    m_transport.reset(new HttpTransport(
        limits, [this](const HttpRequest& req) { return handle(req); },
        [this](const std::string&, int status, const std::string& why) {
            Note note;
            note.route = "transport";
            refuse(&note, status, why);
            logLine(note, status);
        }));
    // Where reads never wait, lobby queries are answered where they arrive.
    if (m_service.readsNeverWait())
        m_transport->setInlineHandler(
            [this](const HttpRequest& req, HttpResponse* res) { return handleFromSnapshot(req, res); });
    // Only a level upload may be larger than the other requests.
    m_transport->setBodyLimit([bodyBound, levelBound](const HttpRequest& head) {
        return head.method == "POST" && head.path == "/kestrun/levels" ? levelBound : bodyBound;
    });
    // A wrong key is refused before an upload's body is read, when the key is already known; a level
    // upload or run without any key at once.
    m_transport->setHeaderCheck([this](const HttpRequest& head, HttpResponse* answer) {
        const std::string* value = head.header("kestrun-key");
        // The level routes answer in JSON, refusals too.
        const bool levels = head.path.compare(0, 15, "/kestrun/levels") == 0;
        auto unauthorised = [&](const std::string& why, const std::string& logged) {
            Note note;
            note.route = "key";
            *answer = refuse(&note, 401, why);
            if (levels) {
                Reply json = LevelService::refusal(401, why);
                answer->contentType = json.contentType;
                answer->body = json.body;
            }
            answer->headers.emplace_back("WWW-Authenticate", PlayerKey::kHeader);
            note.result = "refused: " + logged + " (before the body)";
            logLine(note, 401);
            return false;
        };
        if (!value && head.method == "POST" && levels)
            return unauthorised("the player's key is missing", "no key");
        if (!value || head.path == "/kestrun/updateName" ||
            !m_service.keyRefusedEarly(PlayerKey::parse(value)))
            return true;
        return unauthorised("wrong key", "wrong key");
    });
}

GameServer::~GameServer() { stop(); }

void GameServer::setQuotas(const QuotaLimits& limits) {
    m_quotas.reset(new Quotas(limits, [this] { return m_service.now(); }));
}

HttpResponse GameServer::refuse(Note* note, int status, const std::string& why, int retryAfter) {
    note->result = "refused: " + why;
    HttpResponse r = textAnswer(status, why);
    if (retryAfter > 0) r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    return r;
}

bool GameServer::overQuota(int player, bool upload, HttpResponse* answer, Note* note) {
    int wait = m_quotas->request(player, false);
    std::string why = "more than " + std::to_string(m_quotas->limits().requestsPerPlayerMinute) +
                      " requests of the player per minute";
    if (!wait && upload) {
        wait = m_quotas->upload(player, false);
        why = "more than " + std::to_string(m_quotas->limits().uploadsPerPlayerHour) +
              " uploads of the player per hour";
    }
    if (!wait) return false;
    *answer = refuse(note, 429, why, wait);
    return true;
}

void GameServer::counted(int player, bool upload, const HttpResponse& res) {
    if (res.status == 401) return;
    m_quotas->request(player);
    if (upload) m_quotas->upload(player);
}

bool GameServer::useTls(const std::string& certFile, const std::string& keyFile, std::string* why) {
    return m_transport->useTls(certFile, keyFile, why);
}
bool GameServer::bind(const std::string& host, int port, std::string* why) {
    return m_transport->bind(host, port, why);
}
bool GameServer::listen() { return m_transport->run(); }
void GameServer::stop() { m_transport->stop(); }
bool GameServer::isRunning() const { return m_transport->isRunning(); }

void GameServer::logLine(const Note& note, int status) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - note.start).count();
    char buf[64];
    snprintf(buf, sizeof buf, "%.2f", ms);
    std::string result = note.result.empty() ? (status == 200 ? "ok" : "refused") : note.result;
    m_log("time=" + utcNow() + " route=" + logSafe(note.route, false) + " id=" + std::to_string(note.id) +
          " status=" + std::to_string(status) + " result=\"" + logSafe(result, true) + "\" ms=" + buf +
          " attempts=" + std::to_string(note.attempts));
}

HttpResponse GameServer::handle(const HttpRequest& req) {
    Note note;
    note.route = req.method + ":" + req.path;
    HttpResponse res;
    try {
        res = route(req, &note);
    } catch (const std::exception&) {
        note.result = "internal error";
        res = textAnswer(500, "internal error");
    }
    logLine(note, res.status);
    return res;
}

bool GameServer::handleFromSnapshot(const HttpRequest& req, HttpResponse* out) {
    if (req.method != "POST" || req.path != "/kestrun/pvp") return false;
    Note note;
    note.route = req.method + ":" + req.path;
    bool deferred = false;
    HttpResponse res;
    try {
        res = route(req, &note, true, &deferred);
    } catch (const std::exception&) {
        note.result = "internal error";
        res = textAnswer(500, "internal error");
    }
    if (deferred) return false;
    logLine(note, res.status);
    *out = std::move(res);
    return true;
}

HttpResponse GameServer::route(const HttpRequest& req, Note* note, bool snapshotOnly, bool* deferred) {
    auto defer = [&] {
        *deferred = true;
        return HttpResponse();
    };
    if (snapshotOnly && (req.method != "POST" || req.path != "/kestrun/pvp")) return defer();
    auto send = [&](const Reply& r) {
        note->result = r.result;
        note->attempts = r.attempts;
        if (r.logId) note->id = r.logId;
        HttpResponse res;
        res.status = r.status;
        res.contentType = r.contentType;
        res.headers = r.headers;
        res.body = r.encipher && r.status == 200 ? m_codec.encode(r.body) : r.body;
        return res;
    };
    auto bad = [&](const std::string& why) { return refuse(note, 400, why); };
    // The query string and, for a url-encoded body, its fields: the first of a repeated name wins.
    std::map<std::string, std::string> params;
    parseUrlEncoded(req.query, &params);
    const std::string* type = req.header("content-type");
    bool formBody = !type || type->compare(0, 33, "application/x-www-form-urlencoded") == 0;
    if (req.method == "POST" && formBody) parseUrlEncoded(req.body, &params);
    auto param = [&](const char* name) {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    std::string why;
    // Header names arrive in lower case.
    CallerKey key = PlayerKey::parse(req.header("kestrun-key"));
    HttpResponse levelAnswer;
    if (levelPageRoute(req, note, &levelAnswer)) return levelAnswer;
    if (levelRoute(req, note, &levelAnswer)) return levelAnswer;

    if (req.path == "/kestrun/pvp" && req.method == "POST") {
        if (snapshotOnly && (param("upload") == "true" || param("query") != "true")) return defer();
        if (param("upload") == "true") {
            note->route = "upload";
            // Views into the body: the replay is copied once, into the bytes the upload keeps.
            std::vector<FormPartView> parts;
            const FormPartView *file = nullptr, *data = nullptr;
            if (type && parseMultipart(std::string_view(*type), std::string_view(req.body), &parts))
                for (const FormPartView& p : parts) {
                    if (p.name == "file" && !file) file = &p;
                    if (p.name == "data" && !data) data = &p;
                }
            if (!file || !data) return bad("an upload needs the parts \"file\" and \"data\"");
            UploadRequest up;
            if (!m_reader.readUpload(std::string(data->content), &up, &why)) return bad(why);
            note->id = up.userId;
            int player = key.kind == CallerKey::Key ? key.id : up.userId;
            HttpResponse refused;
            if (overQuota(player, true, &refused, note)) return refused;
            std::vector<unsigned char> bytes(file->content.begin(), file->content.end());
            HttpResponse res = send(m_service.upload(up, std::string(file->fileName), bytes, key));
            counted(player, true, res);
            return res;
        }
        std::string hex = param("data");
        if (param("query") == "true") {
            note->route = "query";
            QueryRequest q;
            if (!m_reader.readQuery(hex, &q, &why)) return bad(why);
            note->id = q.id;
            int player = key.kind == CallerKey::Key ? key.id : q.id;
            HttpResponse res;
            if (overQuota(player, false, &res, note)) return res;
            if (snapshotOnly) {
                Reply read;
                if (!m_service.queryFromSnapshot(q, key, &read)) return defer();
                res = send(read);
            } else {
                res = send(m_service.query(q, key));
            }
            counted(player, false, res);
            return res;
        }
        if (param("match") == "true") {
            note->route = "match";
            MatchRequest m;
            if (!m_reader.readMatch(hex, &m, &why)) return bad(why);
            note->id = m.id;
            int player = key.kind == CallerKey::Key ? key.id : m.id;
            HttpResponse res;
            if (overQuota(player, false, &res, note)) return res;
            res = send(m_service.match(m, key));
            counted(player, false, res);
            return res;
        }
        return bad("unknown request");
    }
    if (req.path == "/kestrun/pvp" && req.method == "GET") {
        note->route = "download";
        if (param("download") != "true") return bad("unknown request");
        DownloadRequest d;
        if (!m_reader.readDownload(param("data"), &d, &why)) return bad(why);
        note->id = d.userId;
        // A keyless download names no caller: it counts against the driver it asks for.
        int player = key.kind == CallerKey::Key ? key.id : d.userId;
        HttpResponse res;
        if (overQuota(player, false, &res, note)) return res;
        res = send(m_service.download(d, key));
        counted(player, false, res);
        return res;
    }
    // For load balancers and monitoring: not enciphered, no request data.
    if (req.path == "/kestrun/health" && req.method == "GET") {
        note->route = "health";
        return send(m_service.health());
    }
    if (req.path == "/kestrun/updateName" && req.method == "POST") {
        note->route = "name";
        if (int wait = m_quotas->registration(req.clientAddress)) {
            std::string why = "more than " + std::to_string(m_quotas->limits().registrationsPerAddressHour) +
                              " registrations from the address per hour";
            return refuse(note, 429, why, wait);
        }
        NameRequest n;
        if (!m_reader.readName(param("data"), &n, &why)) return bad(why);
        return send(m_service.registerName(n, key));
    }
    return refuse(note, 404, "no such route");
}

bool GameServer::levelRoute(const HttpRequest& req, Note* note, HttpResponse* res) {
    static const std::string kPrefix = "/kestrun/levels";
    if (req.path.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    const std::string rest = req.path.substr(kPrefix.size());
    // "/kestrun/levels" and "/kestrun/levels/<id>..." only: "/kestrun/levelsX" is another path.
    if (!rest.empty() && rest[0] != '/') return false;
    if (!m_levels) return false;
    auto send = [&](const Reply& r) {
        note->result = r.result;
        note->attempts = r.attempts;
        HttpResponse out;
        out.status = r.status;
        out.contentType = r.contentType;
        out.headers = r.headers;
        out.body = r.body;
        return out;
    };
    std::map<std::string, std::string> params;
    parseUrlEncoded(req.query, &params);
    auto param = [&](const char* name) {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    auto jsonRefusal = [&](int status, const std::string& why) {
        return send(LevelService::refusal(status, why));
    };
    CallerKey key = PlayerKey::parse(req.header("kestrun-key"));
    // The parts "file" and "data" of a multipart body (the first of each).
    auto parts = [&](const FormPart** file, const FormPart** data, std::vector<FormPart>* all) {
        const std::string* type = req.header("content-type");
        *file = *data = nullptr;
        if (type && parseMultipart(*type, req.body, all))
            for (const FormPart& p : *all) {
                if (p.name == "file" && !*file) *file = &p;
                if (p.name == "data" && !*data) *data = &p;
            }
        return *file && *data;
    };
    // A POST needs its player's key: the quotas count against that player.
    auto keyed = [&](bool upload, HttpResponse* refused) {
        if (key.kind != CallerKey::Key) {
            *refused = jsonRefusal(401, key.kind == CallerKey::Malformed ? "malformed Kestrun-Key"
                                                                         : "the player's key is missing");
            return false;
        }
        note->id = key.id;
        if (!overQuota(key.id, upload, refused, note)) return true;
        // The quota's 429 and its Retry-After, in JSON.
        std::vector<std::pair<std::string, std::string>> headers = refused->headers;
        std::string why = refused->body;
        while (!why.empty() && why.back() == '\n') why.pop_back();
        *refused = jsonRefusal(refused->status, why);
        note->result = "refused: " + why;
        refused->headers = headers;
        return false;
    };

    if (rest.empty()) {
        if (req.method == "GET") {
            note->route = "levels";
            *res = send(m_levels->listReply(param("sort"), param("q"), param("page")));
            return true;
        }
        if (req.method == "POST") {
            note->route = "share";
            if (!keyed(false, res)) return true;
            std::vector<FormPart> all;
            const FormPart *file, *data;
            if (!parts(&file, &data, &all)) {
                *res = jsonRefusal(400, "a level upload needs the parts \"file\" and \"data\"");
            } else {
                *res = send(m_levels->share(file->content, data->content, key));
            }
            counted(key.id, false, *res);
            return true;
        }
        return false;
    }
    // "/<id>.svg", "/<id>/runs", "/<id>/runs/<run>.rep"
    const std::string tail = rest.substr(1);
    const size_t slash = tail.find('/');
    const std::string head = tail.substr(0, slash);
    const std::string after = slash == std::string::npos ? std::string() : tail.substr(slash);
    if (slash == std::string::npos && head.size() > 4 && head.compare(head.size() - 4, 4, ".svg") == 0 &&
        req.method == "GET") {
        note->route = "level_file";
        *res = send(m_levels->fileReply(head.substr(0, head.size() - 4)));
        return true;
    }
    if (after == "/runs" && req.method == "GET") {
        note->route = "runs";
        *res = send(m_levels->runsReply(head, param("top")));
        return true;
    }
    if (after == "/runs" && req.method == "POST") {
        note->route = "run_upload";
        if (!keyed(true, res)) return true;
        std::vector<FormPart> all;
        const FormPart *file, *data;
        if (!parts(&file, &data, &all)) {
            *res = jsonRefusal(400, "a run upload needs the parts \"file\" and \"data\"");
        } else {
            std::vector<unsigned char> bytes(file->content.begin(), file->content.end());
            *res = send(m_levels->submitRun(head, bytes, data->content, key));
        }
        counted(key.id, true, *res);
        return true;
    }
    static const std::string kRuns = "/runs/";
    if (after.compare(0, kRuns.size(), kRuns) == 0 && after.size() > kRuns.size() + 4 &&
        after.compare(after.size() - 4, 4, ".rep") == 0 && req.method == "GET") {
        note->route = "run_replay";
        *res = send(m_levels->replayReply(head, after.substr(kRuns.size(), after.size() - kRuns.size() - 4)));
        return true;
    }
    return false;
}

bool GameServer::levelPageRoute(const HttpRequest& req, Note* note, HttpResponse* res) {
    if (!m_levels) return false;
    std::map<std::string, std::string> params;
    parseUrlEncoded(req.query, &params);
    pages::LevelSource source;
    source.list = [this](const pages::ListView& view) {
        return m_levels->list(view.sort, view.q, view.page);
    };
    source.level = [this](const std::string& id, LevelSummary* level, pages::LevelShape* shape,
                          std::vector<LevelRun>* runs) {
        std::optional<LevelSummary> found = m_levels->level(id);
        std::shared_ptr<const LevelGeometry> geometry = found ? m_levels->geometry(id) : nullptr;
        if (!geometry) return false;
        *level = *found;
        *shape = pages::shapeOf(*geometry);
        *runs = m_levels->runs(id, LevelService::kDefaultTop);
        return true;
    };
    std::optional<HttpResponse> answer = pages::pageAnswer(req.method, req.path, params, source);
    if (!answer) return false;
    note->route = req.path == "/kestrun/levels/" ? "levels page" : "level page";
    note->result = answer->status == 200   ? "page"
                   : answer->status == 404 ? "refused: no such level"
                                           : "storage error";
    *res = std::move(*answer);
    return true;
}

}  // namespace kserver
