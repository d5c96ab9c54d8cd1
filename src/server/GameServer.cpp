#include "server/GameServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace kserver {

namespace {

// What the handler learnt, for the log line written once the answer is out (same thread).
struct RequestNote {
    std::chrono::steady_clock::time_point start;
    std::string route;
    int id = 0;
    std::string result;
};
thread_local RequestNote t_note;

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

}  // namespace

GameServer::GameServer(MatchService& service, const std::string& bodyKey,
                       std::function<void(const std::string&)> log)
    : m_service(service),
      m_codec(bodyKey),
      m_reader(m_codec),
      m_log(std::move(log)),
      m_server(new httplib::Server()) {
    if (!m_log) {
        static std::mutex s_out;
        m_log = [](const std::string& line) {
            std::lock_guard<std::mutex> lock(s_out);
            fprintf(stdout, "%s\n", line.c_str());
            fflush(stdout);
        };
    }
    routes();
}

GameServer::~GameServer() { stop(); }

bool GameServer::bind(const std::string& host, int port, std::string* why) {
    bool ok = port == 0 ? (m_port = m_server->bind_to_any_port(host.c_str())) > 0
                        : m_server->bind_to_port(host.c_str(), port) && (m_port = port) > 0;
    if (!ok) *why = "cannot listen on " + host + ":" + std::to_string(port);
    // The library listens with a backlog of 5; a burst of clients connecting at once would wait for
    // their connection attempts to be retried (a second each). Listening again raises the backlog.
    if (ok && m_listenFd >= 0) ::listen(m_listenFd, SOMAXCONN);
    return ok;
}

bool GameServer::listen() { return m_server->listen_after_bind(); }
void GameServer::stop() {
    if (m_server->is_running()) m_server->stop();
}
bool GameServer::isRunning() const { return m_server->is_running(); }

void GameServer::routes() {
    httplib::Server& s = *m_server;
    s.set_payload_max_length(kMaxRequestBytes);
    // The library's default options, minus SO_REUSEPORT: a second server must not share the port.
    s.set_socket_options([this](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenFd = sock;
    });
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    // A connection holds one pool thread while it lives, so the pool is sized for many clients at once
    // and kept-alive connections are reused for many requests instead of reconnecting every few.
    s.set_keep_alive_timeout(2);
    s.set_keep_alive_max_count(1000);
    s.new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };

    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        t_note = RequestNote();
        t_note.start = std::chrono::steady_clock::now();
        t_note.route = req.method + ":" + req.path;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_logger([this](const httplib::Request&, const httplib::Response& res) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_note.start)
                        .count();
        char buf[64];
        snprintf(buf, sizeof buf, "%.2f", ms);
        std::string result = t_note.result.empty() ? (res.status == 200 ? "ok" : "refused") : t_note.result;
        m_log("time=" + utcNow() + " route=" + logSafe(t_note.route, false) +
              " id=" + std::to_string(t_note.id) + " status=" + std::to_string(res.status) + " result=\"" +
              logSafe(result, true) + "\" ms=" + buf);
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        t_note.result = "internal error";
        res.status = 500;
        res.set_content("internal error\n", "text/plain");
    });

    auto send = [this](httplib::Response& res, const Reply& r) {
        res.status = r.status;
        t_note.result = r.result;
        res.set_content(r.encipher && r.status == 200 ? m_codec.encode(r.body) : r.body,
                        r.contentType.c_str());
    };
    auto bad = [send](httplib::Response& res, const std::string& why) {
        Reply r;
        r.status = 400;
        r.body = why + "\n";
        r.encipher = false;
        r.result = "refused: " + why;
        send(res, r);
    };

    s.Post("/kestrun/pvp", [this, send, bad](const httplib::Request& req, httplib::Response& res) {
        std::string why;
        if (req.get_param_value("upload") == "true") {
            t_note.route = "upload";
            if (!req.is_multipart_form_data() || !req.has_file("file") || !req.has_file("data"))
                return bad(res, "an upload needs the parts \"file\" and \"data\"");
            UploadRequest up;
            if (!m_reader.readUpload(req.get_file_value("data").content, &up, &why)) return bad(res, why);
            t_note.id = up.userId;
            const httplib::MultipartFormData& file = req.get_file_value("file");
            std::vector<unsigned char> bytes(file.content.begin(), file.content.end());
            return send(res, m_service.upload(up, file.filename, bytes));
        }
        std::string data = req.get_param_value("data");
        if (req.get_param_value("query") == "true") {
            t_note.route = "query";
            QueryRequest q;
            if (!m_reader.readQuery(data, &q, &why)) return bad(res, why);
            t_note.id = q.id;
            return send(res, m_service.query(q));
        }
        if (req.get_param_value("match") == "true") {
            t_note.route = "match";
            MatchRequest m;
            if (!m_reader.readMatch(data, &m, &why)) return bad(res, why);
            t_note.id = m.id;
            return send(res, m_service.match(m));
        }
        bad(res, "unknown request");
    });
    s.Get("/kestrun/pvp", [this, send, bad](const httplib::Request& req, httplib::Response& res) {
        t_note.route = "download";
        if (req.get_param_value("download") != "true") return bad(res, "unknown request");
        DownloadRequest d;
        std::string why;
        if (!m_reader.readDownload(req.get_param_value("data"), &d, &why)) return bad(res, why);
        t_note.id = d.userId;
        send(res, m_service.download(d));
    });
    s.Post("/kestrun/updateName", [this, send, bad](const httplib::Request& req, httplib::Response& res) {
        t_note.route = "name";
        NameRequest n;
        std::string why;
        if (!m_reader.readName(req.get_param_value("data"), &n, &why)) return bad(res, why);
        Reply r = m_service.registerName(n);
        if (r.status == 200 && r.body != "0" && r.body[0] != '-') t_note.id = std::stoi(r.body);
        send(res, r);
    });
}

}  // namespace kserver
