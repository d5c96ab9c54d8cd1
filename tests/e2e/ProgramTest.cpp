#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>

#include "engine/render/Image.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {
std::string kestrun() { return testsupport::binPath("kestrun"); }
int countLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}
}  // namespace

TEST(Program, HeadlessScreenshotOfTheFirstScreen) {
    testsupport::TempDir dir;
    std::string shot = dir.file("shot.png");
    auto r = runProcess({kestrun(), "--headless", "--fixed-dt", "--frames", "60", "--screenshot", shot,
                         "--data-dir", dir.file("data")},
                        {"SDL_VIDEODRIVER=offscreen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    kengine::Image img;
    ASSERT_TRUE(img.initWithFile(shot)) << r.output;
    EXPECT_EQ(img.getWidth(), 1136);
    EXPECT_EQ(img.getHeight(), 640);
    std::set<uint32_t> colours;
    for (int y = 0; y < img.getHeight(); y += 8)
        for (int x = 0; x < img.getWidth(); x += 8) colours.insert(img.pixelAt(x, y));
    EXPECT_GT(colours.size(), 20u) << "the frame is (nearly) one flat colour";
}

TEST(Program, LetterboxedFrameKeepsTheDesignAreaVisible) {
    testsupport::TempDir dir;
    std::string shot = dir.file("shot.png");
    // 1024x768 is a 4:3 design; a 1280x720 frame shows it with bars left and right.
    auto r = runProcess({kestrun(), "--headless", "--fixed-dt", "--frames", "5", "--frame-size", "1024x768",
                         "--screenshot", shot, "--data-dir", dir.file("data")},
                        {"SDL_VIDEODRIVER=offscreen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    kengine::Image img;
    ASSERT_TRUE(img.initWithFile(shot));
    EXPECT_EQ(img.getWidth(), 1024);
    EXPECT_EQ(img.getHeight(), 768);
}

TEST(Program, NoGLRunsTheFramesAndQuits) {
    testsupport::TempDir dir;
    auto r =
        runProcess({kestrun(), "--no-gl", "--fixed-dt", "--frames", "120", "--data-dir", dir.file("data")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(Program, BadInputGivesOneClearLineAndExitCode2) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("bad.script"), "10, down, 100, 100\n12, wiggle, 1, 2\n");
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--frame-size", "0x640"}, "bad frame size"},
        {{"--frame-size", "wide"}, "bad frame size"},
        {{"--frames", "-3"}, "bad frame count"},
        {{"--data-dir", "/proc/kestrun-cannot-be-here"}, "data directory"},
        {{"--touch-script", dir.file("bad.script")}, "line 2: unknown event"},
        {{"--touch-script", dir.file("missing.script")}, "cannot read the touch script"},
        {{"--headless", "--no-gl"}, "exclude each other"},
        {{"--server", "ftp://example/"}, "bad server URL"},
        {{"--lobby", "jeep", "--race", "countryside"}, "exclude each other"},
        {{"--lobby", "../jeep"}, "bad car"},
        {{"--timedemo"}, "--timedemo needs --replay"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kestrun(), "--no-gl"};
        if (c.args[0] == "--headless") argv = {kestrun()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (c.args[0] != "--data-dir") {
            argv.push_back("--data-dir");
            argv.push_back(dir.file("data"));
        }
        auto r = runProcess(argv);
        EXPECT_EQ(r.exitCode, 2) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.fragment), std::string::npos) << r.output;
        EXPECT_EQ(countLines(r.output), 1) << r.output;
    }
}

TEST(Program, HelpListsEveryOption) {
    auto r = runProcess({kestrun(), "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* opt :
         {"--data-dir", "--resources",  "--frame-size",   "--headless",    "--no-gl",   "--frames",
          "--fixed-dt", "--screenshot", "--touch-script", "--race",        "--summary", "--autopilot",
          "--lobby",    "--replay",     "--timedemo",     "--save-replay", "--stats",   "--server",
          "--ca-file",  "--log",      "--verbose",    "--help",         "--version"})
        EXPECT_NE(r.output.find(opt), std::string::npos) << opt;
    auto v = runProcess({kestrun(), "--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.output.rfind("kestrun ", 0), 0u) << v.output;
}

TEST(Program, MissingResourcesAreLoggedAndTheGameGoesOn) {
    testsupport::TempDir dir;
    auto r = runProcess({kestrun(), "--no-gl", "--frames", "10", "--resources", dir.file("nothing-here"),
                         "--data-dir", dir.file("data")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Resources not found"), std::string::npos) << r.output;
}

TEST(Program, BackKeyThenExitOnTheFirstScreenEndsTheProgram) {
    testsupport::TempDir dir;
    // Back opens the exit confirmation; its exit button ends the program.
    testsupport::writeFile(dir.file("back.script"), "5, back\n30, down, 428, 224\n31, up, 428, 224\n");
    auto r = runProcess({kestrun(), "--no-gl", "--fixed-dt", "--verbose", "--frames", "600", "--touch-script",
                         dir.file("back.script"), "--data-dir", dir.file("data")},
                        {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("The game ended after"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Stopped at the frame limit"), std::string::npos) << r.output;
}

TEST(Program, ServerOptionHoldsForThatRunOnly) {
    testsupport::TempDir dir;
    std::string data = dir.file("data");
    auto first = runProcess({kestrun(), "--no-gl", "--frames", "5", "--data-dir", data});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    std::string before = testsupport::readFile(data + "/settings.json");
    auto r = runProcess({kestrun(), "--no-gl", "--frames", "5", "--server",
                         "http://127.0.0.1:9/only-this-run/", "--data-dir", data});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string after = testsupport::readFile(data + "/settings.json");
    EXPECT_EQ(after.find("only-this-run"), std::string::npos) << after;
    EXPECT_EQ(after, before);
}

namespace {

// A throwaway X server (Xvfb, no window manager) on a display it picks; empty name when there is none.
class VirtualDisplay {
public:
    // A display number well above the ones other X servers and "-displayfd" searches take first, picked
    // at random and tried again when taken, so parallel runs and other servers do not meet on one
    // display; ready once Xvfb writes its number, and checked by a connection of our own.
    VirtualDisplay() {
        std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
        for (int attempt = 0; attempt < 8 && m_name.empty(); ++attempt) start(200 + std::rand() % 3000);
    }
    ~VirtualDisplay() { stop(); }
    const std::string& name() const { return m_name; }

private:
    void start(int number) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::string display = ":" + std::to_string(number), fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen",
                   "0", "1280x720x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = m_pid > 0 ? read(fds[0], buf, sizeof buf - 1) : 0;
        close(fds[0]);
        if (n <= 0) {  // no Xvfb, or the display was taken: it exited without a word
            stop();
            return;
        }
        std::string name = ":" + std::string(buf, size_t(n - (buf[n - 1] == '\n' ? 1 : 0)));
        for (int i = 0; i < 40; ++i) {
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                m_name = name;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

// The top-level window of that title, as a window manager or xdotool would find it; 0 if none.
::Window findWindow(Display* d, const char* title) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name && std::string(name) == title) found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

// A window destroyed by another X client (xdotool windowclose) or killed with its connection (a window
// manager's kill, XKillClient) ends the game as a close does: exit status 0, the run settled, the summary
// and the statistics written.
TEST(Program, AWindowDestroyedFromOutsideEndsTheGameCleanly) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb to run a window on";
    VirtualDisplay x;
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start on any of the displays tried";
    Display* d = nullptr;
    for (int i = 0; i < 100 && !d; ++i) {
        d = XOpenDisplay(x.name().c_str());
        if (!d) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(d, nullptr) << x.name();
    // Should the game be gone already, the test's own request must not end the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct Case {
        const char* how;
        void (*end)(Display*, ::Window);
    } cases[] = {{"destroyed", [](Display* dpy, ::Window w) { XDestroyWindow(dpy, w); }},
                 {"killed", [](Display* dpy, ::Window w) { XKillClient(dpy, w); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        testsupport::TempDir dir;
        std::string summary = dir.file("summary.json"), stats = dir.file("stats.csv"),
                    log = dir.file("log.txt");
        testsupport::ProcessResult r;
        std::thread game([&] {
            r = runProcess({kestrun(), "--race", "countryside", "--autopilot", "--fixed-dt", "--summary",
                            summary, "--stats", stats, "--log", log, "--data-dir", dir.file("data")},
                           {"DISPLAY=" + x.name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, 90);
        });
        // The window goes once the race has run a second (the built-in driver logs each second of it).
        ::Window w = 0;
        for (int i = 0; i < 1200 && !w; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (testsupport::readFile(log).find("autopilot:   1 s") != std::string::npos)
                w = findWindow(d, "Kestrun");
        }
        EXPECT_NE(w, 0u) << "the game's race did not show in a window";
        if (w) {
            c.end(d, w);
            XSync(d, False);
        }
        game.join();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("X Error"), std::string::npos) << r.output;
        std::string json = testsupport::readFile(summary);
        EXPECT_NE(json.find("\"map\" : \"countryside\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"state\" : \"racing\""), std::string::npos) << json;
        EXPECT_GE(countLines(testsupport::readFile(stats)), 2) << "no per-second figures";
        EXPECT_NE(testsupport::readFile(log).find("settled"), std::string::npos)
            << testsupport::readFile(log);
    }
    XCloseDisplay(d);
}
