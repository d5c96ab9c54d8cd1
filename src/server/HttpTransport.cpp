/*
 * Serves HTTP/1.1 over plain TCP or TLS on Boost.Asio and Beast. run() drives one event loop per
 * I/O thread; the acceptor lives on the first loop and passes accepted sockets to admit(), which
 * applies the connection limits and starts a Session on a strand of the loop whose turn it is. A
 * Session reads an optional PROXY header, does the TLS handshake if there is one, then repeats
 * header, body, handler and answer until it closes. It stays alive through the shared pointers in
 * its pending callbacks, while Impl holds what sessions share. The setters and a successful bind()
 * come before run(); stop() makes run() return.
 */
#include "server/HttpTransport.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

#include "server/AddressList.h"

namespace kserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using TlsStream = ssl::stream<tcp::socket>;
// These two overloads give the session template one way to reach the TCP socket, for its executor,
// shutdown and close, whether or not TLS lies on top.
tcp::socket& raw(tcp::socket& s) { return s; }
tcp::socket& raw(TlsStream& s) { return s.next_layer(); }

// Limits are given in fractional seconds; the cast truncates to clock ticks, so 1.5 becomes 1500
// ms exactly.
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// %g drops trailing zeros, so 30.0 reads "30 s" and 2.5 reads "2.5 s".
std::string secondsText(double s) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

// Content-Length is the body's size even when head is true and the body is left out: a HEAD answer
// announces the length a GET would have. The length and the Connection line are what let the
// client find the end of the answer and know whether it may send another request.
std::string serialize(const HttpResponse& r, bool keepAlive, bool head) {
    std::string out;
    out.reserve(160 + r.body.size());
    out += "HTTP/1.1 " + std::to_string(r.status) + " " + httpReason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (const auto& h : r.headers) out += h.first + ": " + h.second + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head) out += r.body;
    return out;
}

}  // namespace

const char* httpReason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // The status line needs some text here, but clients act on the number, so an unlisted
        // status still makes a valid answer.
        default: return "Status";
    }
}

// lowerName must already be lower case, as describe() stores names that way and the comparison is
// exact. The first of repeated headers is returned, or null when there is none; the pointer is
// into this request and is valid only while its headers are unchanged.
const std::string* HttpRequest::header(const std::string& lowerName) const {
    for (const auto& h : headers)
        if (h.first == lowerName) return &h.second;
    return nullptr;
}

// A connection, whatever its stream: the server reaches it only through stop notices.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Both post to the connection's own strand, where everything it does runs.
    virtual void launch() = 0;
    virtual void notifyStop() = 0;
};

// State shared by the acceptor, the sessions and the public methods. Sessions keep a plain
// reference to it, so it must outlive them; the order of its members is part of that, since they
// are destroyed from the last to the first.
struct HttpTransport::Impl {
    Impl(TransportLimits l, Handler h, Refusal r)
        : limits(l),
          handler(std::move(h)),
          refusal(std::move(r)),
          workers(static_cast<size_t>(l.workerThreads > 0 ? l.workerThreads : 1)) {}

    TransportLimits limits;
    Handler handler;
    Refusal refusal;
    HttpTransport::HeaderCheck headerCheck;
    HttpTransport::BodyLimit bodyLimit;
    HttpTransport::InlineHandler inlineHandler;
    // The registry and counts outlive the I/O objects below: a connection's last handler may run as
    // the io_context is torn down.
    std::mutex mutex;  // guards the counts and the registry
    // Counts admitted connections until their Session is destroyed, so one that is lingering after
    // its answer still takes a place.
    int total = 0;
    std::map<std::string, int> perAddress;
    // Weak pointers: the registry lets stop() find the sessions without keeping any of them alive.
    std::map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    std::atomic<bool> stopCalled{false}, stopping{false};
    Clock::time_point stopDeadline;  // written once, before stopping is set
    std::unique_ptr<ssl::context> tls;
    net::io_context ioc;  // the acceptor's, and the first I/O thread's connections
    // One event loop per further I/O thread, each with its own connections: no queue or wake-up shared
    // between the threads, so a request answered where it arrives never waits for another thread.
    std::vector<std::unique_ptr<net::io_context>> loops;
    // 0 stands for ioc and i for loops[i - 1]. With three I/O threads it runs 0, 1, 2, 0. Only
    // accept() touches it, first from run() and then on the first loop, so it needs no lock.
    size_t nextLoop = 0;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    net::thread_pool workers;

    AddressList trusted;
    bool proxyProtocol = false;

    void refuse(const std::string& address, int status, const std::string& why) {
        if (refusal) refusal(address, status, why);
    }
    // The client behind a trusted proxy: from its PROXY header, or the rightmost X-Forwarded-For entry
    // that is not itself a trusted proxy (entries further left were written by the client, who may lie).
    std::string clientOf(const std::string& peer, const std::string& proxied,
                         const std::string& forwarded) const {
        // A peer that is not a trusted proxy is taken as the client itself, whatever it claims in
        // its headers.
        if (trusted.empty() || !trusted.contains(peer)) return peer;
        // With the PROXY protocol on, X-Forwarded-For is ignored altogether; an empty proxied
        // means the header named no usable client.
        if (proxyProtocol) return proxied.empty() ? peer : proxied;
        // Walks the list from the right. For "x, c, p" with p trusted and c not, p is taken and
        // passed over, c is taken and ends the walk, and x is never looked at. If every entry is
        // trusted, the leftmost one is the result.
        std::string client = peer;
        size_t end = forwarded.size();
        while (end > 0) {
            size_t comma = forwarded.rfind(',', end - 1);
            size_t begin = comma == std::string::npos ? 0 : comma + 1;
            std::string item = forwarded.substr(begin, end - begin);
            // For an item of blanks alone find_first_not_of gives npos, and the erase then empties
            // it.
            item.erase(0, item.find_first_not_of(" \t"));
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
            std::string address = AddressList::canonical(item);
            // An entry that is no address ends the walk, leaving the last good one, or the peer if
            // there was none.
            if (address.empty()) break;
            client = address;
            if (!trusted.contains(address)) break;
            if (comma == std::string::npos) break;
            end = comma;
        }
        return client;
    }
    void accept();
    void admit(tcp::socket socket, net::io_context& loop);
    // Called from the Session destructor, on whatever thread drops the last reference. It takes
    // the mutex, so no one may release a session while holding it.
    void forget(SessionBase* s, const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex);
        sessions.erase(s);
        --total;
        // Entries are removed at zero, so the map holds only addresses that are connected now.
        if (--perAddress[address] <= 0) perAddress.erase(address);
    }
};

namespace {

// One connection from its first byte to its close. Everything after construction runs on the
// strand that is the socket's executor, so its fields need no lock; the worker pool touches only
// the request it was given and posts the answer back.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    // args build the stream: a socket alone for plain TCP, a socket and the TLS context for TLS.
    // m_timer takes its executor from m_stream, so m_stream must stay declared before it. The
    // buffer is bounded, and reading a header that would outgrow it fails with buffer_overflow.
    template <class... Args>
    Session(HttpTransport::Impl& server, net::io_context& loop, std::string address, Args&&... args)
        : m_server(server),
          m_loop(loop),
          m_limits(server.limits),
          m_address(std::move(address)),
          m_stream(std::forward<Args>(args)...),
          m_timer(raw(m_stream).get_executor()),
          m_buffer(server.limits.maxHeaderBytes + 64 * 1024) {}
    ~Session() override { m_server.forget(this, m_address); }

    void start() {
        // A trusted proxy's PROXY header comes first, before TLS and HTTP alike.
        if (m_server.proxyProtocol && m_server.trusted.contains(m_address)) {
            // Reading rather than Idle, so that a stop gives this phase the grace and a timeout is
            // reported.
            m_state = State::Reading;
            arm(Clock::now() + seconds(m_limits.requestTimeout));
            // Six bytes are enough to tell version 1 from version 2, and no valid header of either
            // is shorter.
            m_proxyLength = 6;
            return readProxy(0);
        }
        afterProxy();
    }

    // Reads the PROXY header exactly, never a byte beyond it (those belong to TLS or HTTP): version 1
    // byte by byte up to its CRLF (at most 107 bytes), version 2 by its length field.
    void readProxy(size_t have) {
        // have bytes are already in m_proxy; the read completes only when m_proxyLength are there,
        // or with an error.
        net::async_read(raw(m_stream), net::buffer(m_proxy + have, m_proxyLength - have),
                        [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                            if (ec || self->m_state == State::Closed) return self->close();
                            self->onProxyBytes();
                        });
    }

    // Called again after each read, with all bytes so far. Version 1 grows one byte at a time: 6,
    // 7, 8 and on until CRLF. Version 2 goes from 6 to 16 bytes, then to the full length its
    // header declares.
    void onProxyBytes() {
        static const unsigned char kV2[12] = {0x0d, 0x0a, 0x0d, 0x0a, 0x00, 0x0d,
                                              0x0a, 0x51, 0x55, 0x49, 0x54, 0x0a};
        size_t n = m_proxyLength;
        if (memcmp(m_proxy, "PROXY ", 6) == 0) {
            if (n >= 2 && m_proxy[n - 2] == '\r' && m_proxy[n - 1] == '\n') {
                std::string line(reinterpret_cast<char*>(m_proxy), n - 2);
                std::istringstream in(line);
                std::string word, proto, src;
                in >> word >> proto >> src;
                // For other protocols, such as UNKNOWN, m_client stays empty and the connection
                // counts as the proxy's own.
                if (proto == "TCP4" || proto == "TCP6") m_client = AddressList::canonical(src);
                if ((proto == "TCP4" || proto == "TCP6") && m_client.empty())
                    return refuse(400, "malformed PROXY header");
                return afterProxy();
            }
            if (n >= 107) return refuse(400, "malformed PROXY header");
            m_proxyLength = n + 1;
            return readProxy(n);
        }
        // Compares only as many signature bytes as have arrived: 6 at the first call, all 12
        // later.
        if (memcmp(m_proxy, kV2, n < 12 ? n : 12) != 0) return refuse(400, "expected a PROXY header");
        if (n < 16) {
            m_proxyLength = 16;
            return readProxy(n);
        }
        // The length field is big-endian and counts what follows the first 16 bytes: bytes 0 and
        // 12 give 16 + 12 = 28, just enough for the IPv4 addresses and ports. It is checked
        // against the size of m_proxy before anything more is read into it.
        size_t length = 16 + (static_cast<size_t>(m_proxy[14]) << 8 | m_proxy[15]);
        if (length > sizeof m_proxy) return refuse(400, "PROXY header too long");
        if (n < length) {
            m_proxyLength = length;
            return readProxy(n);
        }
        // Each byte holds two values: 0x21 is version 2 with command 1, and 0x11 has family 1 in
        // its upper half.
        unsigned command = m_proxy[12] & 0x0f, family = m_proxy[13] >> 4;
        if ((m_proxy[12] >> 4) != 2) return refuse(400, "malformed PROXY header");
        // LOCAL (the proxy's own health check) and unknown families keep the proxy's address.
        if (command == 1 && family == 1 && length >= 16 + 12) {
            net::ip::address_v4::bytes_type b;
            memcpy(b.data(), m_proxy + 16, 4);
            m_client = net::ip::address_v4(b).to_string();
        } else if (command == 1 && family == 2 && length >= 16 + 36) {
            net::ip::address_v6::bytes_type b;
            memcpy(b.data(), m_proxy + 16, 16);
            m_client = AddressList::canonical(net::ip::address_v6(b).to_string());
        }
        afterProxy();
    }

    void afterProxy() {
        // if constexpr, because async_handshake does not exist on a plain socket and this branch
        // must not be compiled for it.
        if constexpr (std::is_same<Stream, TlsStream>::value) {
            m_state = State::Reading;
            arm(Clock::now() + seconds(m_limits.requestTimeout));
            m_stream.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](
                                                                   const beast::error_code& ec) {
                if (ec) return self->close();
                self->waitRequest();
            });
        } else {
            waitRequest();
        }
    }

    // Posted because the caller runs on the first loop while this connection may belong to another
    // thread's loop. Launch is posted before any stop notice, so start() runs first.
    void launch() override {
        net::post(raw(m_stream).get_executor(), [self = this->shared_from_this()] { self->start(); });
    }
    void notifyStop() override {
        net::post(raw(m_stream).get_executor(), [self = this->shared_from_this()] { self->onStop(); });
    }

private:
    // Idle waits for a request's first byte and may be closed without loss. Reading covers the
    // PROXY header, the handshake, and a request's header and body. Handling has no deadline, as
    // the handler may take its time. Writing lasts until the answer is sent. Closed includes
    // lingering, and callbacks that find it start nothing new.
    enum class State { Idle, Reading, Handling, Writing, Closed };

    // One deadline at a time; a later arm() replaces the earlier one.
    void arm(Clock::time_point when) {
        m_deadline = when;
        // Moving the expiry cancels the earlier wait, whose callback then sees an error. One that
        // was already queued as expired is caught by the expiry() check, since the timer now
        // points to the future.
        m_timer.expires_at(when);
        m_timer.async_wait([self = this->shared_from_this()](const beast::error_code& ec) {
            if (ec || self->m_state == State::Closed || self->m_timer.expiry() > Clock::now()) return;
            self->onTimeout();
        });
    }

    // Only a request that was begun is reported; an idle connection or a stalled write is just
    // closed.
    void onTimeout() {
        if (m_state == State::Reading)
            m_server.refuse(m_address, 408, "request not complete within " + secondsText(m_limits.requestTimeout));
        close();
    }

    void onStop() {
        if (m_state == State::Idle) return close();
        // A request still arriving gets the grace, no more; an answer being prepared still goes out,
        // and one being written gets the grace too (a second at least).
        if (m_state == State::Reading && m_server.stopDeadline < m_deadline) arm(m_server.stopDeadline);
        if (m_state == State::Writing && writeDeadline() < m_deadline) arm(writeDeadline());
    }
    // Without a stop this is requestTimeout from now. During one, with a timeout of 30 s: a grace
    // ending in 5 s gives 5 s, and one ending in 0.2 s or already over gives 1 s.
    Clock::time_point writeDeadline() const {
        Clock::time_point d = Clock::now() + seconds(m_limits.requestTimeout);
        if (!m_server.stopping) return d;
        return std::min(d, std::max(m_server.stopDeadline, Clock::now() + std::chrono::seconds(1)));
    }

    void waitRequest() {
        if (m_state == State::Closed) return;
        if (m_server.stopping) return close();
        m_state = State::Idle;
        // Bytes of the next request may have come along with the last one. Waiting for the socket
        // here could hang, as the client may have nothing more to send.
        if (m_buffer.size() > 0) return beginRequest();  // pipelined
        arm(Clock::now() + seconds(m_limits.idleTimeout));
        m_stream.async_read_some(m_buffer.prepare(4096), [self = this->shared_from_this()](
                                                             const beast::error_code& ec, size_t n) {
            if (ec || self->m_state == State::Closed) return self->close();
            self->m_buffer.commit(n);
            self->beginRequest();
        });
    }

    // From the request's first byte: one deadline for its header and body together.
    void beginRequest() {
        m_state = State::Reading;
        Clock::time_point deadline = Clock::now() + seconds(m_limits.requestTimeout);
        if (m_server.stopping && m_server.stopDeadline < deadline) deadline = m_server.stopDeadline;
        arm(deadline);
        // A Beast parser reads one message only, so each request gets a new one. It first consumes
        // what is already in m_buffer.
        m_parser.emplace();
        m_bodyLimit = m_limits.maxBodyBytes;
        m_parser->header_limit(static_cast<uint32_t>(m_limits.maxHeaderBytes));
        m_parser->body_limit(m_limits.maxBodyBytes);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(const beast::error_code& ec) {
        if (ec) return failed(ec);
        const auto& req = m_parser->get();
        // Many tiny fields can fit within the byte limit, so their number is bounded separately.
        size_t fields = static_cast<size_t>(std::distance(req.begin(), req.end()));
        if (fields > m_limits.maxHeaderFields)
            return refuse(431, "more than " + std::to_string(m_limits.maxHeaderFields) + " header fields");
        // The checks run on the header alone, before any of the body is asked for; head.body is
        // empty here.
        if (m_server.headerCheck || m_server.bodyLimit) {
            HttpRequest head;
            describe(req, &head);
            HttpResponse answer;
            if (m_server.headerCheck && !m_server.headerCheck(head, &answer)) {
                // The body is still unread, and on a kept connection its bytes would be taken for
                // the next request.
                answer.close = true;
                return write(std::move(answer));
            }
            // A route's limit can lower the general one but never raise it.
            if (m_server.bodyLimit) m_bodyLimit = std::min(m_limits.maxBodyBytes, m_server.bodyLimit(head));
            m_parser->body_limit(m_bodyLimit);
        }
        // Sent only after the checks have passed: a client that waits for it gets the refusal
        // without sending its body. The text is static because async_write needs it to live until
        // the write is done.
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            return net::async_write(m_stream, net::buffer(kContinue),
                                    [self = this->shared_from_this()](const beast::error_code& e, size_t) {
                                        if (e) return self->close();
                                        self->readBody();
                                    });
        }
        readBody();
    }

    // Everything of the request but its body.
    template <class Message>
    void describe(const Message& msg, HttpRequest* req) const {
        req->method = std::string(msg.method_string());
        req->target = std::string(msg.target());
        // "/a?b=1" gives the path "/a" and the query "b=1". Without a '?' the position is npos,
        // and the path is the whole target.
        size_t q = req->target.find('?');
        req->path = req->target.substr(0, q);
        if (q != std::string::npos) req->query = req->target.substr(q + 1);
        std::string forwarded;
        for (const auto& f : msg) {
            std::string name(f.name_string());
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values.
            for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // Repeated headers are joined in order of arrival, so "a" and then "b" become "a,b"
            // and the rightmost entry is still the one added last.
            if (name == "x-forwarded-for")
                forwarded += (forwarded.empty() ? "" : ",") + std::string(f.value());
            req->headers.emplace_back(std::move(name), std::string(f.value()));
        }
        req->peerAddress = m_address;
        req->clientAddress = m_server.clientOf(m_address, m_client, forwarded);
    }

    void readBody() {
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                             self->onRequest(ec);
                         });
    }

    // Sorts read errors into three kinds: a limit was passed (431 or 413), the other side went
    // away or the socket was closed (no one to answer, so it just closes), and anything else,
    // which is answered as malformed.
    void failed(const beast::error_code& ec) {
        if (m_state == State::Closed) return;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return refuse(431, "header above " + std::to_string(m_limits.maxHeaderBytes) + " bytes");
        if (ec == http::error::body_limit)
            return refuse(413, "body above " + std::to_string(m_bodyLimit) + " bytes");
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted ||
            ec.category() == net::error::get_ssl_category() || ec == net::ssl::error::stream_truncated)
            return close();
        refuse(400, "malformed request (" + ec.message() + ")");
    }

    // Reports the refusal under the peer's address, then answers it. The connection always closes,
    // since the rest of the input can no longer be split into requests reliably.
    void refuse(int status, const std::string& why) {
        m_server.refuse(m_address, status, why);
        HttpResponse r;
        r.status = status;
        r.body = why + "\n";
        r.close = true;
        write(std::move(r));
    }

    void onRequest(const beast::error_code& ec) {
        if (ec) return failed(ec);
        // The parser may have judged a declared length by the bound in force when the header arrived.
        if (m_parser->get().body().size() > m_bodyLimit)
            return refuse(413, "body above " + std::to_string(m_bodyLimit) + " bytes");
        m_state = State::Handling;
        m_timer.cancel();
        http::request<http::string_body> msg = m_parser->release();
        // Both are read before the body is moved out of msg; write() needs them after msg is gone.
        m_keepAlive = msg.keep_alive();
        m_head = msg.method() == http::verb::head;
        HttpRequest req;
        describe(msg, &req);
        req.body = std::move(msg.body());
        // Runs on the I/O thread, so it holds up every connection of this loop while it works.
        // Returning false drops res and passes the request on to the worker pool.
        if (m_server.inlineHandler) {
            HttpResponse res;
            bool answered;
            try {
                answered = m_server.inlineHandler(req, &res);
            } catch (const std::exception&) {
                answered = true;
                res = HttpResponse();
                res.status = 500;
                res.body = "internal error\n";
            }
            if (answered) return write(std::move(res));
        }
        // The handler may wait on the store: it runs on the worker pool, and the work guard keeps the
        // I/O threads serving until its answer is back on this connection's strand.
        auto work = net::make_work_guard(m_loop);
        net::post(m_server.workers, [self = this->shared_from_this(), req = std::move(req), work]() mutable {
            HttpResponse res;
            // An exception leaving a pool thread would end the process, and without an answer the
            // client would wait for nothing; so it becomes a 500.
            try {
                res = self->m_server.handler(req);
            } catch (const std::exception&) {
                res = HttpResponse();
                res.status = 500;
                res.body = "internal error\n";
            }
            net::post(raw(self->m_stream).get_executor(),
                      [self, res = std::move(res), work]() mutable { self->write(std::move(res)); });
        });
    }

    // The whole answer in one buffer: one send for the header and the body.
    void write(HttpResponse res) {
        if (m_state == State::Closed) return;
        m_state = State::Writing;
        // Decided once and captured below, so that what is done after the write matches the
        // Connection header that was sent.
        bool keep = m_keepAlive && !res.close && !m_server.stopping;
        m_out = serialize(res, keep, m_head);
        m_head = false;
        arm(writeDeadline());
        net::async_write(m_stream, net::buffer(m_out),
                         [self = this->shared_from_this(), keep](const beast::error_code& ec, size_t) {
                             if (ec) return self->close();
                             self->m_out.clear();
                             if (keep) return self->waitRequest();
                             self->linger();
                         });
    }

    // Closing with unread bytes would reset the connection and could lose the answer just sent: the
    // sending side is shut, and what still arrives is read and dropped: for a second and 256 KB at most.
    void linger() {
        m_state = State::Closed;
        beast::error_code e;
        raw(m_stream).shutdown(tcp::socket::shutdown_send, e);
        m_lingerUntil = Clock::now() + std::chrono::seconds(1);
        // The timer is used directly from here on, because the callback of arm() does nothing once
        // the state is Closed.
        m_timer.cancel();
        drain();
    }
    // Each round waits for the same m_lingerUntil, so a slow trickle of bytes cannot stretch the
    // second. The raw socket is read even under TLS, as the bytes are thrown away undecrypted.
    // With full reads of 4096 bytes, 64 make exactly 256 KB and the 65th ends it.
    void drain() {
        m_timer.expires_at(m_lingerUntil);
        m_timer.async_wait([self = this->shared_from_this()](const beast::error_code& ec) {
            if (!ec) self->shut();
        });
        raw(m_stream).async_read_some(net::buffer(m_drain), [self = this->shared_from_this()](
                                                                const beast::error_code& ec, size_t n) {
            self->m_drained += n;
            if (ec || Clock::now() >= self->m_lingerUntil || self->m_drained > 256 * 1024) return self->shut();
            self->m_timer.cancel();
            self->drain();
        });
    }

    void close() {
        m_state = State::Closed;
        shut();
    }
    // May run more than once: the errors go to e and are ignored. Cancelling the timer and closing
    // the socket completes the pending callbacks, which releases their references and lets the
    // session be destroyed.
    void shut() {
        beast::error_code e;
        m_timer.cancel();
        raw(m_stream).shutdown(tcp::socket::shutdown_both, e);
        raw(m_stream).close(e);
    }

    HttpTransport::Impl& m_server;
    net::io_context& m_loop;  // the I/O thread's loop this connection runs on
    const TransportLimits& m_limits;
    std::string m_address;
    std::string m_client;  // from a trusted proxy's PROXY header
    unsigned char m_proxy[536];
    size_t m_proxyLength = 0;
    size_t m_bodyLimit = 0;  // of the request being read
    Stream m_stream;
    net::steady_timer m_timer;
    Clock::time_point m_deadline, m_lingerUntil;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    State m_state = State::Idle;
    bool m_keepAlive = false, m_head = false;
    std::string m_out;
    char m_drain[4096];
    size_t m_drained = 0;
};

}  // namespace

void HttpTransport::Impl::accept() {
    // The loops take connections in turn.
    net::io_context& loop = nextLoop == 0 ? ioc : *loops[nextLoop - 1];
    nextLoop = (nextLoop + 1) % (loops.size() + 1);
    // The strand becomes the new socket's executor, which is what keeps a session's callbacks from
    // overlapping. The callback itself runs on the acceptor's loop, and only one accept is pending
    // at a time.
    acceptor.async_accept(net::make_strand(loop), [this, &loop](const beast::error_code& ec,
                                                                tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            admit(std::move(socket), loop);
            return accept();
        }
        // Out of descriptors or the like: try again shortly instead of spinning.
        acceptPause.expires_after(std::chrono::milliseconds(50));
        acceptPause.async_wait([this](const beast::error_code& e) {
            if (!e && acceptor.is_open()) accept();
        });
    });
}

void HttpTransport::Impl::admit(tcp::socket socket, net::io_context& loop) {
    beast::error_code e;
    tcp::endpoint peer = socket.remote_endpoint(e);
    // The peer is already gone; nothing has been counted yet, so there is nothing to undo.
    if (e) return;
    std::string address = peer.address().to_string();
    socket.set_option(tcp::no_delay(true), e);
    int status = 0;
    std::string why;
    {
        // Checking and counting happen under one lock, so the limits hold while other threads
        // destroy sessions. Trusted proxies are exempt from the limit per address, as many clients
        // share theirs.
        std::lock_guard<std::mutex> lock(mutex);
        if (total >= limits.maxConnections) {
            status = 503;
            why = "more than " + std::to_string(limits.maxConnections) + " connections";
        } else if (perAddress[address] >= limits.maxConnectionsPerAddress && !trusted.contains(address)) {
            status = 429;
            why = "more than " + std::to_string(limits.maxConnectionsPerAddress) + " connections from " +
                  address;
        } else {
            ++total;
            ++perAddress[address];
        }
        // Looking up an address with operator[] creates an entry of 0, which must not stay behind
        // for a refused connection.
        if (status && perAddress[address] == 0) perAddress.erase(address);
    }
    if (status) {
        refuse(address, status, why);
        // A short answer on a fresh socket, never waiting for it (a TLS client only sees the close).
        if (!tls) {
            HttpResponse r;
            r.status = status;
            r.body = why + "\n";
            r.headers.emplace_back("Retry-After", "1");
            std::string out = serialize(r, false, false);
            // Non-blocking, since this runs on the acceptor's loop and a client that does not read
            // would hold up all new connections.
            socket.non_blocking(true, e);
            socket.write_some(net::buffer(out), e);
        }
        socket.shutdown(tcp::socket::shutdown_both, e);
        socket.close(e);
        return;
    }
    std::shared_ptr<SessionBase> session;
    if (tls)
        session = std::make_shared<Session<TlsStream>>(*this, loop, address, std::move(socket), *tls);
    else
        session = std::make_shared<Session<tcp::socket>>(*this, loop, address, std::move(socket));
    {
        std::lock_guard<std::mutex> lock(mutex);
        sessions[session.get()] = session;
    }
    session->launch();
    // A stop may have begun since this connection was accepted. A second notice from stop() itself
    // does no harm.
    if (stopping) session->notifyStop();
}

HttpTransport::HttpTransport(TransportLimits limits, Handler handler, Refusal refusal)
    : m_impl(new Impl(limits, std::move(handler), std::move(refusal))) {}

// run() must have returned by now, as it works on m_impl. The join waits for handlers still on the
// pool, which refer to Impl.
HttpTransport::~HttpTransport() {
    stop();
    m_impl->workers.join();
}

bool HttpTransport::useTls(const std::string& certFile, const std::string& keyFile, std::string* why) {
    try {
        // Built aside and installed only when both files have loaded, so a failure leaves the
        // transport as it was. With the options below, TLS 1.2 is the oldest version accepted.
        auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
        ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        ctx->use_certificate_chain_file(certFile);
        ctx->use_private_key_file(keyFile, ssl::context::pem);
        m_impl->tls = std::move(ctx);
        return true;
    } catch (const boost::system::system_error& e) {
        *why = "cannot use the TLS certificate " + certFile + " and key " + keyFile + ": " + e.code().message();
        return false;
    }
}

bool HttpTransport::tls() const { return m_impl->tls != nullptr; }
// These setters take no lock and the I/O threads read the values without one, so they belong
// before run().
void HttpTransport::setHeaderCheck(HeaderCheck check) { m_impl->headerCheck = std::move(check); }
void HttpTransport::setBodyLimit(BodyLimit limit) { m_impl->bodyLimit = std::move(limit); }
void HttpTransport::setInlineHandler(InlineHandler handler) { m_impl->inlineHandler = std::move(handler); }

void HttpTransport::setTrustedProxies(const std::vector<std::string>& addresses, bool proxyProtocol) {
    m_impl->trusted = AddressList(addresses);
    // Without any trusted proxy there is no one to expect the header from, so the flag is dropped.
    m_impl->proxyProtocol = proxyProtocol && !m_impl->trusted.empty();
}

bool HttpTransport::bind(const std::string& host, int port, std::string* why) {
    beast::error_code e;
    // "[::1]" becomes "::1", since make_address takes IPv6 without brackets. Apart from
    // "localhost", only literal addresses work; no name is looked up.
    std::string h = host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    net::ip::address address = net::ip::make_address(h == "localhost" ? "127.0.0.1" : h, e);
    if (e) return *why = "cannot listen on " + host + ":" + std::to_string(port) + ": " + e.message(), false;
    tcp::endpoint ep(address, static_cast<unsigned short>(port));
    tcp::acceptor& a = m_impl->acceptor;
    a.open(ep.protocol(), e);
    if (!e) a.set_option(tcp::acceptor::reuse_address(true), e);
    if (!e) a.bind(ep, e);
    if (!e) a.listen(SOMAXCONN, e);
    if (e) {
        // Leaves the acceptor closed, which is how run() knows there is nothing to serve.
        a.close();
        *why = "cannot listen on " + host + ":" + std::to_string(port) + ": " + e.message();
        return false;
    }
    // Asked of the socket rather than copied from port, because port 0 lets the system choose one.
    m_port = a.local_endpoint().port();
    return true;
}

// Blocks until stop() has taken effect and the last connection has ended. The calling thread
// serves the first loop, so ioThreads = 4 starts three more.
bool HttpTransport::run() {
    if (!m_impl->acceptor.is_open()) return false;
    m_running = true;
    using Guard = net::executor_work_guard<net::io_context::executor_type>;
    std::vector<Guard> guards;
    for (int i = 1; i < m_impl->limits.ioThreads; ++i) {
        m_impl->loops.push_back(std::make_unique<net::io_context>(1));
        // A loop without work returns from run() at once; the guard holds it open until its first
        // connection, and between connections.
        guards.push_back(net::make_work_guard(*m_impl->loops.back()));
    }
    m_impl->accept();
    auto serve = [](net::io_context& loop) {
        for (;;) {
            try {
                // After an exception run() can simply be called again, as the loop was not
                // stopped.
                loop.run();
                return;
            } catch (const std::exception&) {
                // A handler threw: that connection is gone, the others go on.
            }
        }
    };
    std::vector<std::thread> threads;
    for (auto& loop : m_impl->loops) threads.emplace_back([&serve, &loop] { serve(*loop); });
    // The first loop ends once the acceptor is closed and its connections are gone; the others then end
    // with their last connection.
    serve(m_impl->ioc);
    // Only now, when no more connections can be handed out, may the other loops end.
    guards.clear();
    for (std::thread& t : threads) t.join();
    m_running = false;
    return true;
}

void HttpTransport::stop() {
    Impl& s = *m_impl;
    // Only the first call acts. The deadline is stored before stopping is set, so a thread that
    // sees stopping also sees a valid deadline.
    if (s.stopCalled.exchange(true)) return;
    s.stopDeadline = Clock::now() + seconds(s.limits.stopGrace);
    s.stopping = true;
    // The acceptor belongs to the first loop and is not thread-safe, so it is closed there,
    // whichever thread calls stop().
    net::post(s.ioc, [&s] {
        beast::error_code e;
        s.acceptor.close(e);
        s.acceptPause.cancel();
        // Declared outside the locked block on purpose: one of these may turn out to be the last
        // reference, and the session's destructor takes the same mutex.
        std::vector<std::shared_ptr<SessionBase>> open;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            for (auto& entry : s.sessions)
                if (auto p = entry.second.lock()) open.push_back(p);
        }
        for (auto& p : open) p->notifyStop();
    });
}

int HttpTransport::connections() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->total;
}

}  // namespace kserver
