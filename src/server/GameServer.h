// The HTTP side of the game server on cpp-httplib: the routes under the path prefix "/kestrun/", the
// transport limits, the body encoding, and one structured log line per request
// ("time=... route=... id=... status=... result=... ms=..."). Handlers only read requests (RequestReader)
// and pass checked records to MatchService; a refusal is a plain HTTP answer, never a crash.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/BodyCodec.h"
#include "server/MatchService.h"
#include "server/RequestReader.h"

namespace httplib {
class Server;
}

namespace kserver {

class GameServer {
public:
    static constexpr size_t kMaxRequestBytes = 1024 * 1024;
    static constexpr int kPoolThreads = 128;

    // log: receives each request line (no newline); null writes to stdout.
    GameServer(MatchService& service, const std::string& bodyKey,
               std::function<void(const std::string&)> log);
    ~GameServer();

    // Binds host:port (port 0: any free port); false with a reason when it cannot.
    bool bind(const std::string& host, int port, std::string* why);
    int port() const { return m_port; }
    // Serves until stop(); returns false when serving failed.
    bool listen();
    void stop();
    bool isRunning() const;

private:
    void routes();

    MatchService& m_service;
    BodyCodec m_codec;
    RequestReader m_reader;
    std::function<void(const std::string&)> m_log;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    int m_listenFd = -1;
};

}  // namespace kserver
