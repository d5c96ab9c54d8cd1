// The race scene as the program runs it: kestrun --race on the shipped level, headless.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

std::string kestrun() { return testsupport::binPath("kestrun"); }

std::vector<std::string> csvLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(RaceHeadless, TheFirstLevelLoadsStepsSixHundredFramesAndQuits) {
    testsupport::TempDir dir;
    std::string summary = dir.file("summary.json");
    auto r = runProcess({kestrun(), "--race", "countryside", "--no-gl", "--fixed-dt", "--frames", "600",
                         "--summary", summary, "--data-dir", dir.file("data")},
                        {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Assert failed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("cannot race"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("SVGParser"), std::string::npos) << r.output;
    Json::Value s = testsupport::readJson(summary);
    ASSERT_TRUE(s.isObject()) << testsupport::readFile(summary);
    EXPECT_EQ(s["map"].asString(), "countryside");
    EXPECT_EQ(s["car"].asString(), "jeep");
    EXPECT_EQ(s["state"].asString(), "ready");  // nobody touched: the race has not started
    EXPECT_EQ(s["race_time_s"].asDouble(), 0.0);
    for (const char* key :
         {"reason", "distance_m", "best_m", "coins_run", "coins_total", "flips", "air_bonuses", "fuel"})
        EXPECT_TRUE(s.isMember(key)) << key;
}

TEST(RaceHeadless, AFirstTouchStartsTheRaceWithTheCarGiven) {
    testsupport::TempDir dir;
    std::string script = dir.file("touches");
    testsupport::writeFile(
        script, "10, down, 1000, 300\n40, up, 1000, 300\n70, key, right, down\n80, key, right, up\n");
    std::string summary = dir.file("summary.json");
    auto r = runProcess({kestrun(), "--race", "countryside:buggy", "--no-gl", "--fixed-dt", "--frames", "120",
                         "--touch-script", script, "--summary", summary, "--data-dir", dir.file("data")},
                        {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Json::Value s = testsupport::readJson(summary);
    EXPECT_EQ(s["state"].asString(), "racing");
    EXPECT_EQ(s["car"].asString(), "buggy");
}

// The accelerator pressed before the race scene runs (held since the screen before) sends no press the
// scene can see; the scene's first frame reads the held keys, so the car drives off all the same.
TEST(RaceHeadless, AKeyHeldBeforeTheRaceStartsMovesTheCar) {
    testsupport::TempDir dir;
    std::string script = dir.file("keys");
    testsupport::writeFile(script, "0, key, right, down\n");
    std::string summary = dir.file("summary.json");
    auto r = runProcess({kestrun(), "--race", "countryside", "--no-gl", "--fixed-dt", "--frames", "300",
                         "--touch-script", script, "--summary", summary, "--data-dir", dir.file("data")},
                        {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Json::Value s = testsupport::readJson(summary);
    EXPECT_EQ(s["state"].asString(), "racing");
    EXPECT_GT(s["distance_m"].asFloat(), 20) << "5 s with the accelerator held";
}

TEST(RaceHeadless, AMapOutsideTheCatalogueGoesBackToTheFirstScreen) {
    testsupport::TempDir dir;
    std::string summary = dir.file("summary.json");
    auto r = runProcess({kestrun(), "--race", "nowhere", "--no-gl", "--fixed-dt", "--frames", "30",
                         "--summary", summary, "--data-dir", dir.file("data")},
                        {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Assert failed: GameNode::init -- error!"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("cannot race the map 'nowhere'"), std::string::npos) << r.output;
    // No race was built.
    EXPECT_EQ(testsupport::readFile(summary), "{}\n");
}

TEST(RaceHeadless, BadRaceOptionsGiveOneLineAndExitCode2) {
    testsupport::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--race"}, "option --race needs a value"},
        {{"--race", "../etc"}, "bad race '../etc'"},
        {{"--race", "countryside:"}, "bad race 'countryside:'"},
        {{"--summary", "/nonexistent-dir/s.json", "--no-gl", "--frames", "1"},
         "cannot write the summary file"},
        {{"--stats", "/nonexistent-dir/s.csv", "--no-gl", "--frames", "1"}, "cannot write the stats file"},
        {{"--stats"}, "option --stats needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kestrun(), "--data-dir", dir.file("data")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = runProcess(argv, {}, 30);
        EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        int lines = 0;
        for (char ch : r.output) lines += ch == '\n';
        EXPECT_EQ(lines, 1) << r.output;
    }
}

TEST(RaceHeadless, StatsGivePerSecondFiguresOfTheRunAsCsv) {
    testsupport::TempDir dir;
    std::string stats = dir.file("stats.csv");
    auto r = runProcess({kestrun(), "--race", "countryside", "--headless", "--fixed-dt", "--frames", "150",
                         "--frame-size", "480x270", "--stats", stats, "--data-dir", dir.file("data")},
                        {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines = csvLines(testsupport::readFile(stats));
    ASSERT_GE(lines.size(), 2u) << testsupport::readFile(stats);
    EXPECT_EQ(lines[0], "second,frames,fps,frame_ms_mean,frame_ms_p99,frame_ms_max,draw_calls,peak_rss_kb");
    long frames = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        int second = -1, n = 0;
        double fps = 0, mean = 0, p99 = 0, max = 0, draws = -1;
        long rss = 0;
        ASSERT_EQ(sscanf(lines[i].c_str(), "%d,%d,%lf,%lf,%lf,%lf,%lf,%ld", &second, &n, &fps, &mean, &p99,
                         &max, &draws, &rss),
                  8)
            << lines[i];
        EXPECT_EQ(second, int(i) - 1);
        EXPECT_TRUE(fps > 0 && mean > 0 && p99 >= mean * 0.5 && max >= p99) << lines[i];
        EXPECT_GT(rss, 0) << lines[i];
        if (r.output.find("running without drawing") == std::string::npos) {
            EXPECT_GT(draws, 5) << lines[i];
        }
        frames += n;
    }
    EXPECT_EQ(frames, 149);  // the first frame has no frame before it to be timed from
}

// Without a window the sound has nowhere to go unless a driver is asked for: no device, no mixer thread.
TEST(RaceHeadless, NoWindowOpensTheAudioDeviceOnlyWhenADriverIsChosen) {
    testsupport::TempDir dir;
    const std::vector<std::string> args = {kestrun(),   "--no-gl",    "--frames",      "2",
                                           "--verbose", "--data-dir", dir.file("data")};
    auto silent = runProcess(args, {"SDL_AUDIODRIVER="}, 60);
    ASSERT_EQ(silent.exitCode, 0) << silent.output;
    EXPECT_EQ(silent.output.find("AudioEngine: 44100 Hz"), std::string::npos) << silent.output;
    EXPECT_NE(silent.output.find("sound is off"), std::string::npos) << silent.output;
    auto chosen = runProcess(args, {"SDL_AUDIODRIVER=dummy"}, 60);
    ASSERT_EQ(chosen.exitCode, 0) << chosen.output;
    EXPECT_NE(chosen.output.find("AudioEngine: 44100 Hz"), std::string::npos) << chosen.output;
    EXPECT_NE(chosen.output.find("device left to the process's end"), std::string::npos) << chosen.output;
}

TEST(RaceHeadless, VerboseStartUpLogsEveryLaunchStepWithItsTime) {
    testsupport::TempDir dir;
    auto quiet = runProcess({kestrun(), "--no-gl", "--frames", "2", "--data-dir", dir.file("data")}, {}, 60);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("Start-up:"), std::string::npos) << quiet.output;
    auto r = runProcess({kestrun(), "--no-gl", "--frames", "2", "--verbose", "--data-dir", dir.file("data")},
                        {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t at = 0;
    for (const char* step : {"command line", "data directory and settings", "resources", "audio device",
                             "display", "car catalogue", "save database", "first scene", "first frame"}) {
        const size_t found = r.output.find(std::string("Start-up: ") + step + " ", at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << r.output;
        double took = -1, when = -1;
        const size_t numbers = found + std::string("Start-up: ").size() + std::string(step).size();
        ASSERT_EQ(sscanf(r.output.c_str() + numbers, " %lf ms (at %lf ms)", &took, &when), 2) << step;
        EXPECT_TRUE(took >= 0 && when >= took) << step;
        at = found;
    }
}
