// The options of kestrun-server. One table (serverOptionTable) drives the command line, the config file
// (--config FILE: "KEY = VALUE" lines, KEY an option's name without the dashes), --help and the man page,
// so an option is added in one place. The command line wins over the file.
#pragma once

#include <string>
#include <vector>

namespace kserver {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 4000;
    std::string dataDir;    // empty: defaultServerDataDir()
    std::string resources;  // empty: "Resources" next to the executable, then ../share/games/kestrun
    std::string houseRuns;  // empty: "house" next to the executable, then ../share/kestrun-server/house
    double houseAfter = 10;
    std::string logFile;
    std::string dbUrl;  // postgresql://…: the shared store instead of the SQLite file
    int dbPool = 8;
    std::string config;  // the config file read before the command line
    std::string tlsCert, tlsKey;  // both or neither: HTTPS with this PEM chain and key
    int maxConnections = 4096;
    int maxConnectionsPerAddress = 256;
    double requestTimeout = 10;  // seconds for a whole request, from its first byte
    double idleTimeout = 5;      // seconds a kept-alive connection may wait for its next request
    bool requireKeys = false;    // refuse registrations that do not ask for a key
    int maxRegistrationsPerAddress = 60;                      // per client address per hour (0: no bound)
    int maxRequestsPerPlayer = 600;                           // per player per minute
    int maxUploadsPerPlayer = 240;                            // per player per hour
    int maxLevelsPerPlayer = 20;                              // new shared levels per player per day
    long long maxStoredBytesPerPlayer = 256LL * 1024 * 1024;  // the player's downloadable runs
    std::vector<std::string> trustedProxies;  // addresses or CIDR ranges whose forwarding is believed
    bool proxyProtocol = false;               // trusted proxies open each connection with a PROXY header
    bool help = false;
    bool version = false;
};

// One row of the table. `shown` is the option as the user wrote it ("--listen" on the command line,
// "listen" in the file), so an error names what to fix.
struct ServerOptionSpec {
    const char* name;  // without the dashes; also the config file's key
    const char* arg;   // the value's placeholder ("HOST:PORT"); nullptr for a switch
    const char* help;  // one or more lines, '\n'-separated, as --help prints them
    bool inConfigFile;
    bool (*apply)(ServerOptions* o, const std::string& value, const std::string& shown, std::string* error);
};
const std::vector<ServerOptionSpec>& serverOptionTable();

// The command line alone. False with one line in *error for a bad argument.
bool parseServerOptions(int argc, const char* const* argv, ServerOptions* out, std::string* error);
// Config file text (its name for errors): "KEY = VALUE" lines, '#' comments, blank lines. False with
// "NAME:LINE: what" in *error for an unknown or repeated key, a line without '=' or a bad value.
bool parseServerConfig(const std::string& text, const std::string& name, ServerOptions* out,
                       std::string* error);
// The command line, and the file it names with --config under it. False with one line in *error.
bool loadServerOptions(int argc, const char* const* argv, ServerOptions* out, std::string* error);

std::string serverHelp();
// The OPTIONS section of the man page (roff) and a config file with every key commented out.
std::string serverManOptions();
std::string serverConfigTemplate();
// "HOST:PORT" with a port 0..65535 (0: any free port).
bool parseListen(const std::string& text, std::string* host, int* port);
// $STATE_DIRECTORY (systemd's StateDirectory=), else $XDG_DATA_HOME/kestrun-server, else
// ~/.local/share/kestrun-server.
std::string defaultServerDataDir();

}  // namespace kserver
