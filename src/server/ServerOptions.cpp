#include "server/ServerOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "server/AddressList.h"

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
    // systemd passes a colon-separated list when a unit names several state directories; ours is first.
    const char* state = getenv("STATE_DIRECTORY");
    if (state && *state == '/') return std::string(state).substr(0, std::string(state).find(':'));
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/kestrun-server";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/kestrun-server";
    return "./kestrun-server-data";
}

namespace {

// Setters of the table, by kind of value.
template <std::string ServerOptions::*field>
bool setPath(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    if (v.empty()) {
        *error = "option " + shown + " needs a value";
        return false;
    }
    o->*field = v;
    return true;
}

bool setListen(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    if (parseListen(v, &o->host, &o->port)) return true;
    *error = "bad " + shown + " '" + v + "' (expected HOST:PORT, e.g. 127.0.0.1:4000)";
    return false;
}

bool setDb(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    if (v.rfind("postgresql://", 0) == 0 || v.rfind("postgres://", 0) == 0) {
        o->dbUrl = v;
        return true;
    }
    *error = "bad " + shown + " '" + v + "' (expected a postgresql:// URI)";
    return false;
}

bool setDbPool(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    char* end = nullptr;
    long n = v.empty() ? -1 : strtol(v.c_str(), &end, 10);
    if (!end || *end || n < 1 || n > 256) {
        *error = "bad " + shown + " '" + v + "' (a number of connections from 1 to 256)";
        return false;
    }
    o->dbPool = static_cast<int>(n);
    return true;
}

bool setHouseAfter(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    char* end = nullptr;
    double s = v.empty() ? -1 : strtod(v.c_str(), &end);
    if (!end || *end || !std::isfinite(s) || s < 0 || s > 86400) {
        *error = "bad " + shown + " '" + v + "' (seconds from 0 to 86400)";
        return false;
    }
    o->houseAfter = s;
    return true;
}

template <int ServerOptions::*Field>
bool setConnections(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    char* end = nullptr;
    long n = v.empty() ? -1 : strtol(v.c_str(), &end, 10);
    if (!end || *end || n < 1 || n > 1000000) {
        *error = "bad " + shown + " '" + v + "' (a number of connections from 1 to 1000000)";
        return false;
    }
    o->*Field = static_cast<int>(n);
    return true;
}

template <double ServerOptions::*Field>
bool setTimeout(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    char* end = nullptr;
    double s = v.empty() ? -1 : strtod(v.c_str(), &end);
    if (!end || *end || !std::isfinite(s) || s < 0.1 || s > 3600) {
        *error = "bad " + shown + " '" + v + "' (seconds from 0.1 to 3600)";
        return false;
    }
    o->*Field = s;
    return true;
}

// A switch: on by itself on the command line; "true" or "false" in the config file.
template <bool ServerOptions::*Field>
bool setSwitch(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    if (v.empty() || v == "true" || v == "yes" || v == "1") return o->*Field = true, true;
    if (v == "false" || v == "no" || v == "0") return o->*Field = false, true;
    *error = "bad " + shown + " '" + v + "' (true or false)";
    return false;
}

template <class T, T ServerOptions::*Field, long long Max>
bool setCount(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    char* end = nullptr;
    long long n = v.empty() ? -1 : strtoll(v.c_str(), &end, 10);
    if (!end || *end || n < 0 || n > Max) {
        *error = "bad " + shown + " '" + v + "' (a number from 0, no bound, to " + std::to_string(Max) + ")";
        return false;
    }
    o->*Field = static_cast<T>(n);
    return true;
}

bool setTrustedProxies(ServerOptions* o, const std::string& v, const std::string& shown, std::string* error) {
    std::vector<std::string> list;
    std::string why;
    std::stringstream in(v);
    for (std::string item; std::getline(in, item, ',');) {
        item.erase(0, item.find_first_not_of(" \t"));
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        if (item.empty()) continue;
        if (!AddressList::valid(item, &why)) {
            *error = "bad " + shown + " '" + item + "' (" + why + ")";
            return false;
        }
        list.push_back(item);
    }
    if (list.empty()) {
        *error = "option " + shown + " needs addresses (e.g. 10.0.0.5,10.1.0.0/16)";
        return false;
    }
    o->trustedProxies = list;
    return true;
}

bool setHelp(ServerOptions* o, const std::string&, const std::string&, std::string*) {
    o->help = true;
    return true;
}

bool setVersion(ServerOptions* o, const std::string&, const std::string&, std::string*) {
    o->version = true;
    return true;
}

const ServerOptionSpec* findOption(const std::string& name) {
    for (const ServerOptionSpec& s : serverOptionTable())
        if (name == s.name) return &s;
    return nullptr;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> helpLines(const ServerOptionSpec& s) {
    std::vector<std::string> lines;
    std::istringstream in(s.help);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string flagText(const ServerOptionSpec& s) {
    return std::string("--") + s.name + (s.arg ? std::string(" ") + s.arg : "");
}

// roff: a leading dot or quote would be a request, and '-' must be \- to stay a hyphen-minus.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

}  // namespace

const std::vector<ServerOptionSpec>& serverOptionTable() {
    static const std::vector<ServerOptionSpec> table = {
        {"listen", "HOST:PORT", "address to serve (default 127.0.0.1:4000; port 0 picks a free one)", true,
         setListen},
        {"data", "DIR",
         "directory of the database and settings.json\n"
         "(default $STATE_DIRECTORY under systemd, else $XDG_DATA_HOME/kestrun-server,\n"
         "i.e. ~/.local/share/kestrun-server)",
         true, setPath<&ServerOptions::dataDir>},
        {"resources", "DIR",
         "the game's resource tree, for the map catalogue (default: Resources\n"
         "next to the executable, then ../share/games/kestrun, then the install prefix)",
         true, setPath<&ServerOptions::resources>},
        {"house-runs", "DIR",
         "the house player's replays, one <map>.rep per PvP map (default: house\n"
         "next to the executable, then ../share/kestrun-server/house);\n"
         "without them there is no house",
         true, setPath<&ServerOptions::houseRuns>},
        {"house-after", "SECONDS", "a player waiting alone this long is paired with the house (default 10)",
         true, setHouseAfter},
        {"db", "URI",
         "a PostgreSQL database (postgresql://user@host:port/name) instead of\n"
         "the SQLite file in DIR; several servers may share it. libpq's PG*\n"
         "environment variables fill in what the URI leaves out",
         true, setDb},
        {"db-pool", "N", "PostgreSQL connections of this server (default 8, 1 to 256)", true, setDbPool},
        {"log", "FILE", "append the request log to FILE instead of stdout", true,
         setPath<&ServerOptions::logFile>},
        {"tls-cert", "FILE", "serve HTTPS with this PEM certificate chain (needs --tls-key)", true,
         setPath<&ServerOptions::tlsCert>},
        {"tls-key", "FILE", "the PEM private key of --tls-cert", true, setPath<&ServerOptions::tlsKey>},
        {"max-connections", "N", "open connections in total (default 4096)", true,
         setConnections<&ServerOptions::maxConnections>},
        {"max-connections-per-address", "N", "open connections of one client address (default 256)", true,
         setConnections<&ServerOptions::maxConnectionsPerAddress>},
        {"request-timeout", "SECONDS", "a request must arrive whole within this time (default 10)", true,
         setTimeout<&ServerOptions::requestTimeout>},
        {"idle-timeout", "SECONDS", "a kept-alive connection is closed after this idle time (default 5)",
         true, setTimeout<&ServerOptions::idleTimeout>},
        {"require-keys", nullptr,
         "refuse registrations that do not ask for a player key (Kestrun-Key: new);\n"
         "off by default, so clients that know nothing of keys still register",
         true, setSwitch<&ServerOptions::requireKeys>},
        {"max-registrations-per-address", "N",
         "name registrations of one client address per hour (default 60; 0: no bound)", true,
         setCount<int, &ServerOptions::maxRegistrationsPerAddress, 1000000000>},
        {"max-requests-per-player", "N", "requests of one player per minute (default 600; 0: no bound)", true,
         setCount<int, &ServerOptions::maxRequestsPerPlayer, 1000000000>},
        {"max-uploads-per-player", "N", "replay uploads of one player per hour (default 240; 0: no bound)",
         true, setCount<int, &ServerOptions::maxUploadsPerPlayer, 1000000000>},
        {"max-levels-per-player", "N", "new levels one player may share per day (default 20; 0: no bound)",
         true, setCount<int, &ServerOptions::maxLevelsPerPlayer, 1000000000>},
        {"max-stored-bytes-per-player", "BYTES",
         "bytes of one player's runs that can be downloaded (default 268435456,\n"
         "i.e. 256 MiB; 0: no bound)",
         true, setCount<long long, &ServerOptions::maxStoredBytesPerPlayer, 1LL << 50>},
        {"trusted-proxies", "ADDRESSES",
         "comma-separated addresses or CIDR ranges of proxies or load balancers\n"
         "whose client address is believed (X-Forwarded-For, or PROXY with\n"
         "--proxy-protocol); from any other peer those are ignored",
         true, setTrustedProxies},
        {"proxy-protocol", nullptr,
         "the trusted proxies open each connection with a PROXY protocol header\n"
         "(version 1 or 2), which gives the client address instead of X-Forwarded-For",
         true, setSwitch<&ServerOptions::proxyProtocol>},
        {"config", "FILE", "read options from FILE first (see below); the command line wins", false,
         setPath<&ServerOptions::config>},
        {"help", nullptr, "show this help and exit", false, setHelp},
        {"version", nullptr, "show the version and exit", false, setVersion},
    };
    return table;
}

std::string serverHelp() {
    std::string text =
        "Usage: kestrun-server [options]\n"
        "\n"
        "The game server of Kestrun's head-to-head races (HTTP, path prefix /kestrun/).\n"
        "\n"
        "Options:\n";
    for (const ServerOptionSpec& s : serverOptionTable()) {
        std::vector<std::string> lines = helpLines(s);
        std::string flag = flagText(s);
        flag.resize(std::max<size_t>(flag.size(), 21), ' ');
        for (size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? "  " + flag + " " : std::string(24, ' ')) + lines[i] + "\n";
    }
    text +=
        "\n"
        "The config file holds \"KEY = VALUE\" lines, KEY an option's name without the dashes\n"
        "(listen = 0.0.0.0:4000), and '#' comment lines; every option but config, help and version.\n"
        "Settings in DIR/settings.json: \"pvp_body_key\" and \"config_file_key\" (defaults: the game's).\n"
        "SIGINT or SIGTERM stops the server cleanly.\n";
    return text;
}

std::string serverManOptions() {
    std::string text;
    for (const ServerOptionSpec& s : serverOptionTable()) {
        text += ".TP\n";
        text += s.arg ? ".BI \\-\\-" + roff(s.name) + " \" " + roff(s.arg) + "\"\n"
                      : ".B \\-\\-" + roff(s.name) + "\n";
        std::string body;
        for (const std::string& line : helpLines(s)) body += (body.empty() ? "" : " ") + line;
        text += roff(body) + "\n";
        if (s.inConfigFile) text += ".br\nConfig file key: \\fB" + roff(s.name) + "\\fR\n";
    }
    return text;
}

std::string serverConfigTemplate() {
    std::string text =
        "# kestrun-server's options, read with --config FILE. One \"KEY = VALUE\" per line, KEY an option's\n"
        "# name without the dashes; lines starting with '#' are comments. The command line wins.\n";
    for (const ServerOptionSpec& s : serverOptionTable()) {
        if (!s.inConfigFile) continue;
        text += "\n";
        for (const std::string& line : helpLines(s)) text += "# " + line + "\n";
        text += "#" + std::string(s.name) + " = " + (s.arg ? s.arg : "true") + "\n";
    }
    return text;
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
        const ServerOptionSpec* s = a == "-h"               ? findOption("help")
                                    : a.rfind("--", 0) == 0 ? findOption(a.substr(2))
                                                            : nullptr;
        if (!s) {
            *error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
            return false;
        }
        // A missing value reads as an empty one, which every valued option refuses.
        if (s->arg && !inline_ && i + 1 < argc) value = argv[++i];
        if (!s->apply(o, value, a, error)) return false;
    }
    return true;
}

bool parseServerConfig(const std::string& text, const std::string& name, ServerOptions* o,
                       std::string* error) {
    std::istringstream in(text);
    std::set<std::string> seen;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::string where = name + ":" + std::to_string(number) + ": ";
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *error = where + "expected KEY = VALUE, got '" + line + "'";
            return false;
        }
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        const ServerOptionSpec* s = findOption(key);
        if (!s || !s->inConfigFile) {
            *error = where + "unknown key '" + key + "'";
            return false;
        }
        // A repeated key is a mistake whichever copy was meant: say so rather than pick one.
        if (!seen.insert(key).second) {
            *error = where + "key '" + key + "' given twice";
            return false;
        }
        std::string why;
        if (!s->apply(o, value, key, &why)) {
            *error = where + why;
            return false;
        }
    }
    return true;
}

bool loadServerOptions(int argc, const char* const* argv, ServerOptions* out, std::string* error) {
    ServerOptions cli;
    if (!parseServerOptions(argc, argv, &cli, error)) return false;
    if (cli.config.empty() || cli.help || cli.version) {
        *out = cli;
        return true;
    }
    // Plain stdio: a directory opens but fails its first read, which a stream would take for an empty file.
    std::string text;
    FILE* file = fopen(cli.config.c_str(), "rb");
    bool readOk = file != nullptr;
    if (file) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
        readOk = !ferror(file);
        fclose(file);
    }
    if (!readOk) {
        *error = "cannot read the config file " + cli.config;
        return false;
    }
    ServerOptions merged;
    if (!parseServerConfig(text, cli.config, &merged, error)) return false;
    // The file sets the base; the command line is applied over it, so whatever it gives wins.
    if (!parseServerOptions(argc, argv, &merged, error)) return false;
    *out = merged;
    return true;
}

}  // namespace kserver
