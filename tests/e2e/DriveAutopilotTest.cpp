// The built-in driver on the first map, as the headless demo runs it: the program drives the jeep with
// no display and no drawing, ends itself when the run is over, and reports where the run got to. With a
// fixed frame time the run is the same every time.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

// The jeep at its starting levels drives 2356 m on countryside (it climbs every hill, clears both jumps
// and runs out of fuel). A car that stalls on a hill, flips, misses the first jump at 1180 m or sinks
// through the ground stops far short of this.
constexpr int kMinDistanceM = 2000;

struct DriveRun {
    testsupport::ProcessResult result;
    Json::Value summary;
};

DriveRun driveFirstMap(const testsupport::TempDir& dir, const std::string& name) {
    DriveRun run;
    std::string summary = dir.file(name + ".json");
    run.result = runProcess(
        {testsupport::binPath("kestrun"), "--no-gl", "--fixed-dt", "--race", "countryside:jeep",
         "--autopilot", "--frames", "30000", "--summary", summary, "--data-dir", dir.file(name + "-data")},
        {}, 300);
    run.summary = testsupport::readJson(summary);
    return run;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DriveAutopilot, TheJeepDrivesTheFirstMapUntilTheRunIsOver) {
    testsupport::TempDir dir;
    DriveRun run = driveFirstMap(dir, "first");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const Json::Value& s = run.summary;
    ASSERT_TRUE(s.isObject()) << run.result.output;
    EXPECT_EQ(s["map"].asString(), "countryside");
    EXPECT_EQ(s["car"].asString(), "jeep");
    // The program ended itself once the run was over, long before the frame limit.
    EXPECT_EQ(s["state"].asString(), "over");
    EXPECT_LT(s["race_time_s"].asDouble(), 30000 / 60.0 - 10);
    EXPECT_GE(s["distance_m"].asInt(), kMinDistanceM) << run.result.output;
    EXPECT_GE(s["best_m"].asInt(), s["distance_m"].asInt());
    EXPECT_GE(s["fuel"].asDouble(), 0.0);
    // A progress line per second of race time, and one at the end.
    EXPECT_GE(countOf(run.result.output, "autopilot: "), int(s["race_time_s"].asDouble()));
    EXPECT_EQ(countOf(run.result.output, "autopilot: run over after"), 1);
    // The end line counts the run's coins as the summary does, trick bonuses included.
    size_t end = run.result.output.find("autopilot: run over after");
    ASSERT_NE(end, std::string::npos);
    std::string endLine = run.result.output.substr(end, run.result.output.find('\n', end) - end);
    size_t coinsAt = endLine.rfind(", ");
    ASSERT_NE(coinsAt, std::string::npos) << endLine;
    EXPECT_EQ(endLine.substr(coinsAt + 2), std::to_string(s["coins_run"].asInt()) + " coins") << endLine;
    EXPECT_EQ(countOf(run.result.output, "herocar nodeType 13"), 1);
    EXPECT_EQ(countOf(run.result.output, "Assert failed"), 0) << run.result.output;

    // The same run again, to the metre and the frame.
    DriveRun again = driveFirstMap(dir, "second");
    ASSERT_EQ(again.result.exitCode, 0) << again.result.output;
    EXPECT_EQ(again.summary["distance_m"], s["distance_m"]);
    EXPECT_EQ(again.summary["race_time_s"], s["race_time_s"]);
    EXPECT_EQ(again.summary["coins_run"], s["coins_run"]);
}

TEST(DriveAutopilot, EveryCarOfTheCatalogueRaces) {
    testsupport::TempDir dir;
    for (const char* car : {"buggy", "pickup", "rally", "monster", "moonrover"}) {
        std::string summary = dir.file(std::string(car) + ".json");
        // Ten seconds of racing each: the car is built, starts and gets going.
        auto r = runProcess({testsupport::binPath("kestrun"), "--no-gl", "--fixed-dt", "--race",
                             std::string("countryside:") + car, "--autopilot", "--frames", "660", "--summary",
                             summary, "--data-dir", dir.file(std::string(car) + "-data")},
                            {}, 120);
        ASSERT_EQ(r.exitCode, 0) << car << "\n" << r.output;
        Json::Value s = testsupport::readJson(summary);
        EXPECT_EQ(s["car"].asString(), car);
        EXPECT_EQ(s["state"].asString(), "racing") << car << " " << s["reason"].asString();
        EXPECT_GT(s["distance_m"].asInt(), 60) << car;
    }
}

}  // namespace
