// The server's HTTP/1.1 transport on Boost.Beast and Boost.Asio: event-driven I/O on a few threads,
// request handlers on a small worker pool, so a slow client never holds a thread anyone else needs.
// Every limit holds while bytes arrive: header bytes and fields, the body as it streams (chunked or
// not), one deadline for the whole request, connections per client address and in total, idle
// kept-alive connections closed. Answers go out in one write with TCP_NODELAY. Optionally HTTPS
// (asio::ssl over OpenSSL). stop() ends within a bounded time: answers being prepared are still sent,
// requests still arriving are cut after a short grace.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kserver {

struct TransportLimits {
    size_t maxHeaderBytes = 16 * 1024;   // request line and header fields
    size_t maxHeaderFields = 100;
    size_t maxBodyBytes = 1024 * 1024;   // as it arrives, chunked or not
    double requestTimeout = 10;          // seconds from a request's first byte until it is read whole
    double idleTimeout = 5;              // seconds a connection may wait for its next request
    int maxConnections = 4096;           // open connections in total
    int maxConnectionsPerAddress = 256;  // open connections of one client address
    double stopGrace = 2;                // seconds stop() gives requests still arriving
    int ioThreads = 2;                   // each runs its own event loop and connections
    int workerThreads = 8;               // handlers (the store's work) run here
};

struct HttpRequest {
    std::string method;  // "GET", "POST", …
    std::string target;  // as sent: path and query
    std::string path;    // without the query
    std::string query;   // after '?', still encoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    // The client's address: the peer's, or behind a trusted proxy the one the proxy gives.
    std::string clientAddress;
    std::string peerAddress;  // the connection's other end

    // The first field of that name (lower case), or null.
    const std::string* header(const std::string& lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra fields, e.g. Retry-After
    bool close = false;                                        // end the connection after this answer
};

class HttpTransport {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Transport-level refusals (limits, malformed requests), for the request log: status and reason.
    using Refusal = std::function<void(const std::string& clientAddress, int status, const std::string& why)>;

    // Checks a request on its header alone, before its body is read or "100 Continue" sent (a player's
    // key, a quota by client address): false refuses it with *answer (the connection then closes).
    // Runs on an I/O thread, so it must not block. head.body is empty.
    using HeaderCheck = std::function<bool(const HttpRequest& head, HttpResponse* answer)>;

    HttpTransport(TransportLimits limits, Handler handler, Refusal refusal = nullptr);
    ~HttpTransport();

    // HTTPS with this certificate chain and private key (PEM files); false with a reason. Before bind().
    bool useTls(const std::string& certFile, const std::string& keyFile, std::string* why);
    bool tls() const;
    // Before run().
    void setHeaderCheck(HeaderCheck check);
    // The body bound of a request from its header (the default: limits.maxBodyBytes for all). Runs on
    // an I/O thread after the header check. Before run().
    using BodyLimit = std::function<size_t(const HttpRequest& head)>;
    void setBodyLimit(BodyLimit limit);
    // Answers a whole request on the I/O thread, without the hand-off to a worker and back, when it can
    // without waiting; false sends the request on to the handler. It must never block. Before run().
    using InlineHandler = std::function<bool(const HttpRequest& req, HttpResponse* answer)>;
    void setInlineHandler(InlineHandler handler);
    // Peers (addresses or CIDR ranges) whose client address is believed: from a PROXY protocol header
    // (v1 or v2) that opens each of their connections when proxyProtocol, else from X-Forwarded-For.
    // They are exempt from the per-address connection limit (every client arrives through them).
    // Before run().
    void setTrustedProxies(const std::vector<std::string>& addresses, bool proxyProtocol);
    // Binds host:port (port 0: any free port); false with a reason.
    bool bind(const std::string& host, int port, std::string* why);
    int port() const { return m_port; }
    // Serves until stop(); false when it could not serve.
    bool run();
    // Any thread, also before run(): stops accepting, closes idle connections, lets answers being
    // prepared go out and cuts requests still arriving after limits.stopGrace.
    void stop();
    bool isRunning() const { return m_running; }
    // Open connections now (for tests and monitoring).
    int connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    std::atomic<bool> m_running{false};
};

// "Not Found" and the like for a status code.
const char* httpReason(int status);

}  // namespace kserver
