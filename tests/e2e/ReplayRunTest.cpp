// Replays as the programs make and show them: a run recorded by the built-in driver becomes the map's
// own-best ghost, the next race shows it beside the car, the viewer and the timedemo play a replay, and
// kestrun-rep reads it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/render/Image.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

std::string kestrun() { return testsupport::binPath("kestrun"); }

// The JSON on stdout of kestrun-rep (its stderr is empty for a valid file).
Json::Value inspect(const std::string& file) {
    auto r = runProcess({testsupport::binPath("kestrun-rep"), file});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return testsupport::parseJson(r.output);
}

}  // namespace

TEST(ReplayRun, TheDriversBestRunBecomesTheGhostOfTheNextRace) {
    testsupport::TempDir dir;
    std::string data = dir.file("data"), summary = dir.file("summary.json");
    auto run = runProcess({kestrun(), "--race", "countryside:jeep", "--autopilot", "--no-gl", "--fixed-dt",
                           "--data-dir", data, "--summary", summary},
                          {}, 120);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Json::Value s = testsupport::parseJson(testsupport::readFile(summary));
    std::string ghost = data + "/countryside.rep";
    Json::Value rep = inspect(ghost);
    ASSERT_TRUE(rep.isObject()) << testsupport::readFile(ghost).size();
    EXPECT_EQ(rep["map"].asString(), "countryside");
    EXPECT_EQ(rep["cars"][0]["key"].asString(), "jeep");
    // The own-best ghost covers the whole run, sampled every 0.2 s.
    EXPECT_NEAR(rep["duration"].asDouble(), s["race_time_s"].asDouble(), 0.21);
    EXPECT_NEAR(rep["sample_count"].asDouble(), s["race_time_s"].asDouble() / 0.2, 2);

    // The same start twice, with and without the ghost file: the car is tapped into the race and left
    // standing, so the only difference on screen is the ghost driving away ahead of it.
    std::string script = dir.file("tap");
    testsupport::writeFile(script, "5, down, 568, 320\n6, up, 568, 320\n");
    std::string bare = dir.file("bare");
    testsupport::runProcess({"/bin/mkdir", "-p", bare});
    testsupport::writeFile(bare + "/data.db", testsupport::readFile(data + "/data.db"));
    auto shoot = [&](const std::string& dataDir, const std::string& png) {
        auto r = runProcess({kestrun(), "--race", "countryside:jeep", "--headless", "--fixed-dt", "--frames",
                             "100", "--touch-script", script, "--data-dir", dataDir, "--screenshot", png},
                            {}, 120);
        EXPECT_EQ(r.exitCode, 0) << r.output;
    };
    shoot(data, dir.file("ghost.png"));
    shoot(bare, dir.file("bare.png"));
    kengine::Image withGhost, without;
    if (!withGhost.initWithFile(dir.file("ghost.png")) || !without.initWithFile(dir.file("bare.png")))
        GTEST_SKIP() << "no pixels from this GL context";
    ASSERT_EQ(withGhost.getWidth(), without.getWidth());
    int w = withGhost.getWidth(), h = withGhost.getHeight();
    long differing = 0;
    int minX = w, maxX = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (withGhost.pixelAt(x, y) != without.pixelAt(x, y)) {
                ++differing;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_GT(differing, 2000) << "no ghost on screen";
    // The camera keeps the standing car near a quarter of the width; the ghost is well ahead of it.
    EXPECT_GT(maxX, w / 4 + 200) << minX << ".." << maxX;
    // A race with a ghost keeps the ghost file; the first run still is the best.
    EXPECT_TRUE(inspect(ghost).isObject());
}

TEST(ReplayRun, TheTimedemoPlaysTheShippedReplayAndReportsFrameTimes) {
    testsupport::TempDir dir;
    std::string shipped = testsupport::resourcesDir() + "/replays/countryside.rep";
    Json::Value rep = inspect(shipped);
    ASSERT_TRUE(rep.isObject());
    EXPECT_EQ(rep["map"].asString(), "countryside");
    EXPECT_GT(rep["sample_count"].asInt(), 100);

    auto r = runProcess(
        {kestrun(), "--replay", "countryside", "--timedemo", "--no-gl", "--data-dir", dir.file("d")}, {},
        120);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t at = r.output.find("timedemo ");
    ASSERT_NE(at, std::string::npos) << r.output;
    long frames = 0;
    double seconds = 0, fps = 0;
    ASSERT_EQ(sscanf(r.output.c_str() + r.output.find("frames ", at), "frames %ld, %lf s, %lf fps", &frames,
                     &seconds, &fps),
              3)
        << r.output.substr(at);
    // Every frame is 1/60 s of the replay, which plays out and then stands for a second.
    EXPECT_NEAR(double(frames), (rep["duration"].asDouble() + 1.0) * 60, 3);
    for (const char* field : {"p50 ", "p90 ", "p99 ", "max "})
        EXPECT_NE(r.output.find(field, at), std::string::npos) << field;
}

TEST(ReplayRun, AReplayThatDoesNotReadIsRefusedAndKept) {
    testsupport::TempDir dir;
    std::string junk = dir.file("junk.rep");
    testsupport::writeFile(junk, std::string("\x03\x00\x00\x00\x00\x00\x80\xbf", 8));
    auto view =
        runProcess({kestrun(), "--replay", junk, "--no-gl", "--frames", "5", "--data-dir", dir.file("d")});
    EXPECT_EQ(view.exitCode, 1) << view.output;
    EXPECT_NE(view.output.find("is not a replay this game can show"), std::string::npos) << view.output;
    auto check = runProcess({testsupport::binPath("kestrun-rep"), "--check", junk});
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_NE(check.output.find("not a valid replay"), std::string::npos) << check.output;
    EXPECT_EQ(testsupport::readFile(junk).size(), 8u);  // neither program deleted it

    auto usage = runProcess({kestrun(), "--timedemo", "--no-gl"});
    EXPECT_EQ(usage.exitCode, 2) << usage.output;
}
