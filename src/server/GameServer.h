// The game server's HTTP side: the routes under the path prefix "/kestrun/" over HttpTransport, the
// body encoding, and one structured log line per request ("time=... route=... id=... status=...
// result=... ms=..."), transport refusals included. Handlers only read requests (RequestReader) and
// pass checked records to MatchService; a refusal is a plain HTTP answer, never a crash.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "protocol/BodyCodec.h"
#include "server/HttpTransport.h"
#include "server/LevelService.h"
#include "server/MatchService.h"
#include "server/Quotas.h"
#include "server/RequestReader.h"

namespace kserver {

class GameServer {
public:
    static constexpr size_t kMaxRequestBytes = 1024 * 1024;
    // A level upload: the file at its bound and the form around it.
    static constexpr size_t kMaxLevelRequestBytes = 1024 * 1024 + 64 * 1024;

    // log: receives each request line (no newline); null writes to stdout.
    GameServer(MatchService& service, const std::string& bodyKey, std::function<void(const std::string&)> log,
               TransportLimits limits = TransportLimits());
    ~GameServer();

    // The request quotas, counted on the service's clock (defaults: QuotaLimits()). Before listen().
    void setQuotas(const QuotaLimits& limits);
    // Serves the shared-level routes under "/kestrun/levels" from levels (not owned; null: none, every
    // such route is 404). Before listen().
    void setLevels(LevelService* levels) { m_levels = levels; }
    // HTTPS instead of HTTP (PEM files); false with a reason. Before bind().
    bool useTls(const std::string& certFile, const std::string& keyFile, std::string* why);
    // Binds host:port (port 0: any free port); false with a reason when it cannot.
    bool bind(const std::string& host, int port, std::string* why);
    int port() const { return m_transport->port(); }
    // Serves until stop(); returns false when serving failed.
    bool listen();
    // Any thread: stops within the transport's grace (answers being prepared still go out).
    void stop();
    bool isRunning() const;
    HttpTransport& transport() { return *m_transport; }

private:
    struct Note;
    HttpResponse handle(const HttpRequest& req);
    // On the I/O thread: a lobby query answered from a read snapshot; false for anything else.
    bool handleFromSnapshot(const HttpRequest& req, HttpResponse* res);
    // snapshotOnly: answer only what needs no write and no wait, else set *deferred and answer nothing.
    HttpResponse route(const HttpRequest& req, Note* note, bool snapshotOnly = false,
                       bool* deferred = nullptr);
    // The shared-level routes; false when the path is not one of them.
    bool levelRoute(const HttpRequest& req, Note* note, HttpResponse* res);
    // The shared levels' web pages ("/kestrun/levels/" and "/kestrun/levels/<id>"); false for any other.
    bool levelPageRoute(const HttpRequest& req, Note* note, HttpResponse* res);
    void logLine(const Note& note, int status);
    // The one form of a refusal: a text answer with the reason, logged as "refused: <why>"; retryAfter
    // (seconds, when positive) goes out as Retry-After.
    static HttpResponse refuse(Note* note, int status, const std::string& why, int retryAfter = 0);
    // 0, or a 429 answer for a player over its request (and, for an upload, upload) bound; counted
    // afterwards by counted() unless the key was refused, so a stranger's wrong keys use up nobody's quota.
    bool overQuota(int player, bool upload, HttpResponse* answer, Note* note);
    void counted(int player, bool upload, const HttpResponse& res);

    MatchService& m_service;
    kprotocol::BodyCodec m_codec;
    RequestReader m_reader;
    std::function<void(const std::string&)> m_log;
    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<Quotas> m_quotas;
    LevelService* m_levels = nullptr;
};

}  // namespace kserver
