#include "server/ServerOptions.h"

#include <cmath>
#include <cstdlib>

namespace kserver {

bool parseListen(const std::string& text, std::string* host, int* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon > 6)
        return false;
    std::string h = text.substr(0, colon), p = text.substr(colon + 1);
    for (char c : p)
        if (c < '0' || c > '9') return false;
    long v = strtol(p.c_str(), nullptr, 10);
    if (v < 0 || v > 65535) return false;
    for (char c : h)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
              c == ']'))
            return false;
    *host = h;
    *port = static_cast<int>(v);
    return true;
}

std::string defaultServerDataDir() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/kestrun-server";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/kestrun-server";
    return "./kestrun-server-data";
}

std::string serverHelp() {
    return "Usage: kestrun-server [options]\n"
           "\n"
           "The game server of Kestrun's head-to-head races (HTTP, path prefix /kestrun/).\n"
           "\n"
           "Options:\n"
           "  --listen HOST:PORT    address to serve (default 127.0.0.1:4000; port 0 picks a free one)\n"
           "  --data DIR            directory of the database and settings.json\n"
           "                        (default $XDG_DATA_HOME/kestrun-server, i.e. "
           "~/.local/share/kestrun-server)\n"
           "  --resources DIR       the game's resource tree, for the map catalogue\n"
           "                        (default: Resources next to the executable, then the install prefix)\n"
           "  --house-runs DIR      the house player's replays, one <map>.rep per PvP map\n"
           "                        (default: house next to the executable); without them there is no house\n"
           "  --house-after SECONDS a player waiting alone this long is paired with the house (default 10)\n"
           "  --db URI              a PostgreSQL database (postgresql://user@host:port/name) instead of\n"
           "                        the SQLite file in DIR; several servers may share it. libpq's PG*\n"
           "                        environment variables fill in what the URI leaves out\n"
           "  --db-pool N           PostgreSQL connections of this server (default 8, 1 to 256)\n"
           "  --log FILE            append the request log to FILE instead of stdout\n"
           "  --tls-cert FILE       serve HTTPS with this PEM certificate chain (needs --tls-key)\n"
           "  --tls-key FILE        the PEM private key of --tls-cert\n"
           "  --max-connections N   open connections in total (default 4096)\n"
           "  --max-connections-per-address N\n"
           "                        open connections of one client address (default 256)\n"
           "  --request-timeout SECONDS\n"
           "                        a request must arrive whole within this time (default 10)\n"
           "  --idle-timeout SECONDS\n"
           "                        a kept-alive connection is closed after this idle time (default 5)\n"
           "  --help                show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "Settings in DIR/settings.json: \"pvp_body_key\" and \"config_file_key\" (defaults: the game's).\n"
           "SIGINT or SIGTERM stops the server cleanly.\n";
}

bool parseServerOptions(int argc, const char* const* argv, ServerOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], value;
        bool inline_ = false;
        size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inline_ = true;
        }
        auto need = [&](std::string* out) {
            if (!inline_) {
                if (i + 1 >= argc) return false;
                value = argv[++i];
            }
            *out = value;
            return !out->empty();
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--listen") {
            if (!need(&v) || !parseListen(v, &o->host, &o->port)) {
                *error = "bad --listen '" + v + "' (expected HOST:PORT, e.g. 127.0.0.1:4000)";
                return false;
            }
        } else if (a == "--data" || a == "--resources" || a == "--house-runs" || a == "--log" ||
                   a == "--tls-cert" || a == "--tls-key") {
            std::string* out = a == "--data"         ? &o->dataDir
                               : a == "--resources"  ? &o->resources
                               : a == "--house-runs" ? &o->houseRuns
                               : a == "--tls-cert"   ? &o->tlsCert
                               : a == "--tls-key"    ? &o->tlsKey
                                                     : &o->logFile;
            if (!need(out)) {
                *error = "option " + a + " needs a value";
                return false;
            }
        } else if (a == "--db") {
            if (!need(&v) || !(v.rfind("postgresql://", 0) == 0 || v.rfind("postgres://", 0) == 0)) {
                *error = "bad --db '" + v + "' (expected a postgresql:// URI)";
                return false;
            }
            o->dbUrl = v;
        } else if (a == "--db-pool") {
            char* end = nullptr;
            long n = need(&v) ? strtol(v.c_str(), &end, 10) : -1;
            if (!end || *end || n < 1 || n > 256) {
                *error = "bad --db-pool '" + v + "' (a number of connections from 1 to 256)";
                return false;
            }
            o->dbPool = static_cast<int>(n);
        } else if (a == "--max-connections" || a == "--max-connections-per-address") {
            char* end = nullptr;
            long n = need(&v) ? strtol(v.c_str(), &end, 10) : -1;
            if (!end || *end || n < 1 || n > 1000000) {
                *error = "bad " + a + " '" + v + "' (a number of connections from 1 to 1000000)";
                return false;
            }
            (a == "--max-connections" ? o->maxConnections : o->maxConnectionsPerAddress) = static_cast<int>(n);
        } else if (a == "--request-timeout" || a == "--idle-timeout") {
            char* end = nullptr;
            double s = need(&v) ? strtod(v.c_str(), &end) : -1;
            if (!end || *end || !std::isfinite(s) || s < 0.1 || s > 3600) {
                *error = "bad " + a + " '" + v + "' (seconds from 0.1 to 3600)";
                return false;
            }
            (a == "--request-timeout" ? o->requestTimeout : o->idleTimeout) = s;
        } else if (a == "--house-after") {
            char* end = nullptr;
            double s = need(&v) ? strtod(v.c_str(), &end) : -1;
            if (!end || *end || !std::isfinite(s) || s < 0 || s > 86400) {
                *error = "bad --house-after '" + v + "' (seconds from 0 to 86400)";
                return false;
            }
            o->houseAfter = s;
        } else {
            *error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
            return false;
        }
    }
    return true;
}

}  // namespace kserver
