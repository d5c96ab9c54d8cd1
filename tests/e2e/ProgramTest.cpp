#include <gtest/gtest.h>

#include <set>
#include <string>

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
