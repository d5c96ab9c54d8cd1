// The command line of kestrun-server.
#pragma once

#include <string>

namespace kserver {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 4000;
    std::string dataDir;    // empty: $XDG_DATA_HOME/kestrun-server or ~/.local/share/kestrun-server
    std::string resources;  // empty: "Resources" next to the executable, then the install prefix
    std::string houseRuns;  // empty: "house" next to the executable
    double houseAfter = 10;
    std::string logFile;
    std::string dbUrl;  // postgresql://…: the shared store instead of the SQLite file
    int dbPool = 8;
    std::string tlsCert, tlsKey;  // both or neither: HTTPS with this PEM chain and key
    int maxConnections = 4096;
    int maxConnectionsPerAddress = 256;
    double requestTimeout = 10;  // seconds for a whole request, from its first byte
    double idleTimeout = 5;      // seconds a kept-alive connection may wait for its next request
    bool help = false;
    bool version = false;
};

// False with one line in *error for a bad argument.
bool parseServerOptions(int argc, const char* const* argv, ServerOptions* out, std::string* error);
std::string serverHelp();
// "HOST:PORT" with a port 0..65535 (0: any free port).
bool parseListen(const std::string& text, std::string* host, int* port);
std::string defaultServerDataDir();

}  // namespace kserver
