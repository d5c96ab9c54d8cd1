// kestrun-server's option table: the command line, the config file (each key, the command line winning,
// bad files refused with their line) and the texts made from the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "server/ServerOptions.h"
#include "support/TestSupport.h"

using kserver::ServerOptions;

namespace {

// Runs the real command line loader on a list of arguments, without the caller having to give
// argv[0]. The program name must go in before the pointers are collected, because inserting at the
// front moves the strings and would leave earlier c_str() results dangling. args is a copy that
// lives until the return, so the pointers hold for the whole call.
bool parseArgs(std::vector<std::string> args, ServerOptions* o, std::string* error) {
    args.insert(args.begin(), "kestrun-server");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return kserver::loadServerOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Every key of the file, with the field it sets: the same values as on the command line.
TEST(ServerOptionsTest, EachKeyOfTheConfigFileSetsWhatItsOptionSets) {
    // One key with a value as it would be typed, and a predicate that looks only at the field the
    // key should set.
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const ServerOptions&)> holds;
    };
    const std::vector<Case> cases = {
        {"listen", "0.0.0.0:4100",
         [](const ServerOptions& o) { return o.host == "0.0.0.0" && o.port == 4100; }},
        {"data", "/var/lib/k", [](const ServerOptions& o) { return o.dataDir == "/var/lib/k"; }},
        {"resources", "/usr/share/games/kestrun",
         [](const ServerOptions& o) { return o.resources == "/usr/share/games/kestrun"; }},
        {"house-runs", "/srv/house", [](const ServerOptions& o) { return o.houseRuns == "/srv/house"; }},
        {"house-after", "2.5", [](const ServerOptions& o) { return o.houseAfter == 2.5; }},
        {"db", "postgresql://k@db/kestrun",
         [](const ServerOptions& o) { return o.dbUrl == "postgresql://k@db/kestrun"; }},
        {"db-pool", "32", [](const ServerOptions& o) { return o.dbPool == 32; }},
        {"log", "/var/log/k.log", [](const ServerOptions& o) { return o.logFile == "/var/log/k.log"; }},
        {"tls-cert", "/etc/k/cert.pem",
         [](const ServerOptions& o) { return o.tlsCert == "/etc/k/cert.pem"; }},
        {"tls-key", "/etc/k/key.pem", [](const ServerOptions& o) { return o.tlsKey == "/etc/k/key.pem"; }},
        {"max-connections", "9000", [](const ServerOptions& o) { return o.maxConnections == 9000; }},
        {"max-connections-per-address", "40",
         [](const ServerOptions& o) { return o.maxConnectionsPerAddress == 40; }},
        {"request-timeout", "2.5", [](const ServerOptions& o) { return o.requestTimeout == 2.5; }},
        {"idle-timeout", "0.5", [](const ServerOptions& o) { return o.idleTimeout == 0.5; }},
        {"require-keys", "true", [](const ServerOptions& o) { return o.requireKeys; }},
        {"max-registrations-per-address", "5",
         [](const ServerOptions& o) { return o.maxRegistrationsPerAddress == 5; }},
        {"max-requests-per-player", "0", [](const ServerOptions& o) { return o.maxRequestsPerPlayer == 0; }},
        {"max-uploads-per-player", "12", [](const ServerOptions& o) { return o.maxUploadsPerPlayer == 12; }},
        {"max-levels-per-player", "3", [](const ServerOptions& o) { return o.maxLevelsPerPlayer == 3; }},
        {"max-stored-bytes-per-player", "1048576",
         [](const ServerOptions& o) { return o.maxStoredBytesPerPlayer == 1048576; }},
        {"trusted-proxies", "10.0.0.5, 10.1.0.0/16,fd00::/8",
         [](const ServerOptions& o) {
             // The value mixes ", " with a bare ",", so blanks around an entry must be dropped and
             // the order of the entries kept.
             return o.trustedProxies == std::vector<std::string>{"10.0.0.5", "10.1.0.0/16", "fd00::/8"};
         }},
        {"proxy-protocol", "true", [](const ServerOptions& o) { return o.proxyProtocol; }},
    };
    // Collects the keys that have a case, to be held against the table after the loop.
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Fresh objects for each case, so a field set by an earlier key can't make a later
        // predicate hold.
        ServerOptions fromFile, fromArgs;
        std::string error;
        // The padding is part of the test: db-pool becomes "  db-pool =   32  " and must still
        // give 32, so blanks around key and value don't count.
        ASSERT_TRUE(kserver::parseServerConfig(std::string("  ") + c.key + " =   " + c.value + "  \n", "f",
                                               &fromFile, &error))
            << error;
        EXPECT_TRUE(c.holds(fromFile));
        // A switch stands alone on the command line.
        bool isSwitch = false;
        // A null arg in the table marks a switch. Wrapping the key in std::string makes this a
        // comparison of text, not of pointers.
        for (const kserver::ServerOptionSpec& s : kserver::serverOptionTable())
            if (s.name == std::string(c.key)) isSwitch = !s.arg;
        // db-pool is passed as two arguments, "--db-pool" and "32", while require-keys, which
        // needs "true" in the file, is passed as "--require-keys" alone.
        std::vector<std::string> args = {std::string("--") + c.key};
        if (!isSwitch) args.push_back(c.value);
        ASSERT_TRUE(parseArgs(args, &fromArgs, &error)) << error;
        EXPECT_TRUE(c.holds(fromArgs));
        // Reached only when both parses succeeded, since a failed ASSERT_TRUE leaves the test at
        // once.
        covered.insert(c.key);
    }
    // A new row of the table needs its case here.
    for (const kserver::ServerOptionSpec& s : kserver::serverOptionTable())
        EXPECT_EQ(covered.count(s.name), s.inConfigFile ? 1u : 0u) << s.name;
}

// Three outcomes are told apart: a key given in both places, a key given only in the file, and one
// given in neither, which keeps its default.
TEST(ServerOptionsTest, TheCommandLineWinsOverTheFile) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("k.conf"),
                                       "# the service's file\n"
                                       "\n"
                                       "listen = 0.0.0.0:4000\n"
                                       "house-after = 30\n"
                                       "data = /var/lib/kestrun-server\n"));
    ServerOptions o;
    std::string error;
    // Before and after --config alike: the command line is applied over the whole file.
    ASSERT_TRUE(
        parseArgs({"--house-after", "5", "--config", dir.file("k.conf"), "--listen=127.0.0.1:0"}, &o, &error))
        << error;
    EXPECT_EQ(o.host, "127.0.0.1");
    // Port 0 has to replace the file's 4000 like any other number; it must not be taken for "not
    // given".
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.houseAfter, 5);
    // Only the file names the data directory, so its value stays where the command line is silent.
    EXPECT_EQ(o.dataDir, "/var/lib/kestrun-server");
    EXPECT_EQ(o.dbPool, 8);  // neither gave it
}

TEST(ServerOptionsTest, BadFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        // The message without the directory in front of the file name; the loop adds dir.path(),
        // which therefore has to end in a separator.
        const char* error;
    };
    const Case cases[] = {
        {"listen = 0.0.0.0:4000\nbogus = 1\n", "k.conf:2: unknown key 'bogus'"},
        {"# c\nlisten 0.0.0.0:4000\n", "k.conf:2: expected KEY = VALUE, got 'listen 0.0.0.0:4000'"},
        {"\n\nlisten = nowhere\n",
         "k.conf:3: bad listen 'nowhere' (expected HOST:PORT, e.g. 127.0.0.1:4000)"},
        {"db-pool = 0\n", "k.conf:1: bad db-pool '0' (a number of connections from 1 to 256)"},
        {"house-after = -1\n", "k.conf:1: bad house-after '-1' (seconds from 0 to 86400)"},
        {"db = mysql://x\n", "k.conf:1: bad db 'mysql://x' (expected a postgresql:// URI)"},
        {"data =\n", "k.conf:1: option data needs a value"},
        {"log = a\nlog = b\n", "k.conf:2: key 'log' given twice"},
        {"config = other.conf\n", "k.conf:1: unknown key 'config'"},
        {"help = 1\n", "k.conf:1: unknown key 'help'"},
        {"--listen = 0.0.0.0:1\n", "k.conf:1: unknown key '--listen'"},
        {"require-keys = maybe\n", "k.conf:1: bad require-keys 'maybe' (true or false)"},
        {"max-uploads-per-player = -1\n",
         "k.conf:1: bad max-uploads-per-player '-1' (a number from 0, no bound, to 1000000000)"},
        {"trusted-proxies = 10.0.0.0/33\n",
         "k.conf:1: bad trusted-proxies '10.0.0.0/33' (expected an IP address or ADDRESS/BITS)"},
        {"trusted-proxies = lb.example\n",
         "k.conf:1: bad trusted-proxies 'lb.example' (expected an IP address or ADDRESS/BITS)"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        // The same file is written again for each case, so writeFile has to replace the old text
        // and not append to it.
        ASSERT_TRUE(testsupport::writeFile(dir.file("k.conf"), c.text));
        ServerOptions o;
        std::string error;
        EXPECT_FALSE(parseArgs({"--config", dir.file("k.conf")}, &o, &error)) << c.text;
        EXPECT_EQ(error, dir.path() + c.error) << c.text;
    }
    // A file that can't be read has no line to report, so the message names only the path.
    ServerOptions o;
    std::string error;
    EXPECT_FALSE(parseArgs({"--config", dir.file("missing.conf")}, &o, &error));
    EXPECT_EQ(error, "cannot read the config file " + dir.file("missing.conf"));
    // On Linux a directory can often be opened and fails only when read, so a check of the open
    // alone would not be enough to give this message.
    EXPECT_FALSE(parseArgs({"--config", dir.path()}, &o, &error));
    EXPECT_EQ(error, "cannot read the config file " + dir.path());
}

// Each text is searched for each row of the table, so a new option that is absent from one of them
// fails here under its name.
TEST(ServerOptionsTest, HelpManPageAndConfigFileComeFromTheTable) {
    std::string help = kserver::serverHelp(), man = kserver::serverManOptions(),
                conf = kserver::serverConfigTemplate(),
                doc = testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/docs/server.md");
    for (const kserver::ServerOptionSpec& s : kserver::serverOptionTable()) {
        // The flag as the reader sees it, with its argument if it takes one. In the help it must
        // follow two blanks and be followed by another, so a longer option with the same beginning
        // doesn't count as a match.
        std::string flag = std::string("--") + s.name + (s.arg ? std::string(" ") + s.arg : "");
        EXPECT_NE(help.find("  " + flag + " "), std::string::npos) << s.name;
        // The operators' document is written by hand: it has to name each option at least.
        if (s.arg) {
            // Looks for a whole table cell, so the argument's name in the document must match the
            // table's too.
            EXPECT_NE(doc.find("| `" + flag + "` |"), std::string::npos) << s.name << " in docs/server.md";
        }
        // In roff a plain "-" may be set as a typographic hyphen, so the man page escapes it:
        // db-pool is searched for as \-\-db\-pool.
        std::string roffName;
        for (char c : std::string(s.name)) roffName += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find("\\-\\-" + roffName), std::string::npos) << s.name;
        // The file lists exactly the keys it accepts, commented out so that it changes nothing.
        EXPECT_EQ(conf.find("\n#" + std::string(s.name) + " = ") != std::string::npos, s.inConfigFile)
            << s.name;
    }
    // The template must itself be a valid file, and parsing it must leave these fields as in an
    // object that was never parsed into.
    ServerOptions fromTemplate, defaults;
    std::string error;
    ASSERT_TRUE(kserver::parseServerConfig(conf, "template", &fromTemplate, &error)) << error;
    EXPECT_EQ(fromTemplate.port, defaults.port);
    EXPECT_EQ(fromTemplate.dataDir, defaults.dataDir);
}

TEST(ServerOptionsTest, TheDataDirectoryDefaultsToSystemdsStateDirectory) {
    const char* xdg = getenv("XDG_DATA_HOME");
    // Copied because the setenv below may invalidate the pointer from getenv. After this, xdg only
    // tells whether the variable was set.
    std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_DATA_HOME", "/home/ann/.data", 1);
    // systemd separates several state directories with colons; the first is expected, and it wins
    // although XDG_DATA_HOME is set as well.
    setenv("STATE_DIRECTORY", "/var/lib/kestrun-server:/var/lib/other", 1);
    EXPECT_EQ(kserver::defaultServerDataDir(), "/var/lib/kestrun-server");
    // Without a state directory the default falls back to XDG_DATA_HOME with /kestrun-server
    // added.
    unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(kserver::defaultServerDataDir(), "/home/ann/.data/kestrun-server");
    // Set but empty and not set at all are different states, so each is put back as it was. The
    // checks above are EXPECT_EQ, which go on after a failure, so this runs either way.
    if (xdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
