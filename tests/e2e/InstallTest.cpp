// The installed game and server: the build's install rules (what `make install` runs) staged under
// DESTDIR into a temporary folder, then the staged programs run from there, from another working
// directory and without --resources, and write nothing into the install.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "engine/render/Image.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::runProcess;

namespace {

// Every file of a tree with its size and modification time: what a program could change in it.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        files[e.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) +
                                   "." + std::to_string(st.st_mtim.tv_nsec) + "/" +
                                   std::to_string(st.st_mode);
    }
    return files;
}

// One staged install for the whole suite: copying it takes a fraction of a second, the runs the time.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dest = new testsupport::TempDir;
        s_install = runProcess({"/usr/bin/env", "cmake", "--install", KESTRUN_BUILD_DIR},
                               {"DESTDIR=" + s_dest->path()});
        s_root = s_dest->path() + KESTRUN_INSTALL_PREFIX;
    }
    static void TearDownTestSuite() {
        delete s_dest;
        s_dest = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_install.exitCode, 0) << s_install.output; }
    static std::string staged(const std::string& path) {
        return path[0] == '/' ? s_dest->path() + path.substr(1) : s_root + "/" + path;
    }

    static testsupport::TempDir* s_dest;
    static testsupport::ProcessResult s_install;
    static std::string s_root;
};
testsupport::TempDir* InstallTest::s_dest = nullptr;
testsupport::ProcessResult InstallTest::s_install;
std::string InstallTest::s_root;

TEST_F(InstallTest, LaysTheGameOutAsDebianGames) {
    for (const std::string& path : {
             std::string(KESTRUN_INSTALL_GAMESDIR "/kestrun"),
             std::string(KESTRUN_INSTALL_BINDIR "/kestrun-server"),
             std::string(KESTRUN_INSTALL_BINDIR "/kestrun-rep"),
             std::string(KESTRUN_INSTALL_BINDIR "/kestrun-savedb"),
             std::string(KESTRUN_INSTALL_BINDIR "/kestrun-pack"),
             std::string(KESTRUN_INSTALL_BINDIR "/kestrun-levelcheck"),
             std::string(KESTRUN_INSTALL_GAMEDATADIR "/decode/MapInfo.ab"),
             std::string(KESTRUN_INSTALL_GAMEDATADIR "/replays/countryside.rep"),
             std::string(KESTRUN_INSTALL_SERVERDATADIR "/house"),
             std::string(KESTRUN_INSTALL_MANDIR "/man6/kestrun.6"),
             std::string(KESTRUN_INSTALL_MANDIR "/man8/kestrun-server.8"),
             std::string(KESTRUN_INSTALL_MANDIR "/man1/kestrun-rep.1"),
             std::string(KESTRUN_INSTALL_DATADIR "/applications/kestrun.desktop"),
             std::string(KESTRUN_INSTALL_DATADIR "/metainfo/kestrun.metainfo.xml"),
             std::string(KESTRUN_INSTALL_DATADIR "/icons/hicolor/48x48/apps/kestrun.png"),
             std::string(KESTRUN_INSTALL_DATADIR "/icons/hicolor/scalable/apps/kestrun.svg"),
             std::string(KESTRUN_INSTALL_SYSCONFFILE),
             std::string(KESTRUN_INSTALL_UNITFILE),
         })
        EXPECT_TRUE(fs::exists(staged(path))) << path;
    EXPECT_FALSE(fs::exists(staged(KESTRUN_INSTALL_BINDIR "/house"))) << "the house runs belong to the data";
    EXPECT_FALSE(fs::exists(staged(KESTRUN_INSTALL_BINDIR "/kestrun")));
    kengine::Image icon;
    ASSERT_TRUE(icon.initWithFile(staged(KESTRUN_INSTALL_DATADIR "/icons/hicolor/48x48/apps/kestrun.png")));
    EXPECT_EQ(icon.getWidth(), 48);
    EXPECT_EQ(icon.getHeight(), 48);
}

TEST_F(InstallTest, TheStagedGameAndServerRunWithoutWritingIntoTheInstall) {
    std::map<std::string, std::string> before = snapshot(s_dest->path());
    testsupport::TempDir home;

    // The game: a headless race from another working directory, its resources found from the program.
    // Run as root, the test plays it as an unprivileged user, to whom the install is read-only.
    std::vector<std::string> asUser;
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        chmod(s_dest->path().c_str(), 0755);
        chmod(home.path().c_str(), 0777);
    }
    std::string summary = home.file("run.json"), shot = home.file("shot.png");
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                        home.path()};
    command.insert(command.end(), asUser.begin(), asUser.end());
    for (const std::string& a : {staged(KESTRUN_INSTALL_GAMESDIR "/kestrun"), std::string("--headless"),
                                 std::string("--fixed-dt"), std::string("--race"), std::string("countryside"),
                                 std::string("--autopilot"), std::string("--frames"), std::string("240"),
                                 std::string("--summary"), summary, std::string("--screenshot"), shot})
        command.push_back(a);
    testsupport::ProcessResult race =
        runProcess(command, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "HOME=" + home.path(),
                             "XDG_DATA_HOME=" + home.file("data")});
    ASSERT_EQ(race.exitCode, 0) << race.output;
    EXPECT_EQ(race.output.find("Resources not found"), std::string::npos) << race.output;
    Json::Value run;
    ASSERT_TRUE(Json::Reader().parse(testsupport::readFile(summary), run)) << race.output;
    EXPECT_EQ(run["map"].asString(), "countryside");
    EXPECT_EQ(run["state"].asString(), "racing");
    EXPECT_GT(run["distance_m"].asDouble(), 5);
    struct stat save {};
    EXPECT_EQ(stat(home.file("data/kestrun/data.db").c_str(), &save), 0);
    if (!asUser.empty()) {
        EXPECT_EQ(save.st_uid, 65534u) << "the race did not run as the unprivileged user";
    }
    kengine::Image frame;
    ASSERT_TRUE(frame.initWithFile(shot));
    EXPECT_EQ(frame.getWidth(), 1136);

    // The server as its unit starts it: the staged unit's command line (with the staged paths), its
    // config file, the data directory from systemd's StateDirectory=; only the address is this test's.
    std::string unit = testsupport::readFile(staged(KESTRUN_INSTALL_UNITFILE));
    size_t at = unit.find("\nExecStart=");
    ASSERT_NE(at, std::string::npos);
    std::string exec = unit.substr(at + 11, unit.find('\n', at + 1) - at - 11);
    EXPECT_EQ(exec, std::string(KESTRUN_INSTALL_FULL_BINDIR "/kestrun-server --config ") +
                        KESTRUN_INSTALL_SYSCONFFILE);
    ChildProcess server("/usr/bin/env", {"STATE_DIRECTORY=" + home.file("state"),
                                         staged(KESTRUN_INSTALL_FULL_BINDIR "/kestrun-server"), "--config",
                                         staged(KESTRUN_INSTALL_SYSCONFFILE), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    EXPECT_NE(server.output().find("(data " + home.file("state") + "/,"), std::string::npos)
        << server.output();
    EXPECT_NE(server.output().find("4 PvP maps, house on"), std::string::npos) << server.output();
    httplib::Client http("127.0.0.1", server.port());
    auto health = http.Get("/kestrun/health");
    ASSERT_TRUE(health) << server.output();
    EXPECT_EQ(health->status, 200) << health->body;
    EXPECT_TRUE(server.waitFor("route=health")) << "the request log goes to stdout, for the journal";
    EXPECT_EQ(server.stopWith(SIGTERM), 0) << server.output();
    EXPECT_TRUE(fs::exists(home.file("state/kestrun-server.db")));

    EXPECT_EQ(snapshot(s_dest->path()), before) << "a program wrote into its install";
}

// Every option a program's --help names is in its man page, and the page names no other (but --help,
// which some programs' usage leaves out).
std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> found;
    std::regex option("--[a-z][a-z0-9-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST_F(InstallTest, EachManPageMatchesItsProgramsHelp) {
    const std::pair<const char*, const char*> pages[] = {
        {KESTRUN_INSTALL_GAMESDIR "/kestrun", "man6/kestrun.6"},
        {KESTRUN_INSTALL_BINDIR "/kestrun-server", "man8/kestrun-server.8"},
        {KESTRUN_INSTALL_BINDIR "/kestrun-pack", "man1/kestrun-pack.1"},
        {KESTRUN_INSTALL_BINDIR "/kestrun-rep", "man1/kestrun-rep.1"},
        {KESTRUN_INSTALL_BINDIR "/kestrun-savedb", "man1/kestrun-savedb.1"},
        {KESTRUN_INSTALL_BINDIR "/kestrun-levelcheck", "man1/kestrun-levelcheck.1"},
    };
    for (const auto& [program, page] : pages) {
        SCOPED_TRACE(program);
        testsupport::ProcessResult help = runProcess({staged(program), "--help"});
        ASSERT_EQ(help.exitCode, 0) << help.output;
        // roff's hyphen-minus and font changes, undone.
        std::string man = std::regex_replace(testsupport::readFile(staged(KESTRUN_INSTALL_MANDIR "/") + page),
                                             std::regex(R"(\\-)"), "-");
        man = std::regex_replace(man, std::regex(R"(\\f[BIRP])"), "");
        ASSERT_FALSE(man.empty()) << page;
        std::set<std::string> inHelp = optionsIn(help.output), inMan = optionsIn(man);
        for (const std::string& o : inHelp) EXPECT_EQ(inMan.count(o), 1u) << o << " is not in " << page;
        inHelp.insert("--help");
        for (const std::string& o : inMan) EXPECT_EQ(inHelp.count(o), 1u) << page << " names " << o;
    }
}

TEST_F(InstallTest, TheUnitFileVerifies) {
    if (runProcess({"/bin/sh", "-c", "command -v systemd-analyze"}).exitCode != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    // The unit as installed, its program pointed at the staged one (verify checks that it exists); the
    // man page is only in the staged tree, so that check is left to the installed package.
    testsupport::TempDir dir;
    std::string unit = testsupport::readFile(staged(KESTRUN_INSTALL_UNITFILE));
    std::string exe = KESTRUN_INSTALL_FULL_BINDIR "/kestrun-server";
    unit.replace(unit.find(exe), exe.size(), staged(exe));
    ASSERT_TRUE(testsupport::writeFile(dir.file("kestrun-server.service"), unit));
    testsupport::ProcessResult verify = runProcess(
        {"/usr/bin/env", "systemd-analyze", "verify", "--man=no", dir.file("kestrun-server.service")});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

}  // namespace
