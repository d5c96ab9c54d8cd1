// A player's own level raced by the program: the docs' example level from --level to its end with the
// built-in driver, a run that leaves the save file and the own-best ghost alone, levels and themes that
// are refused before anything opens, and F5 through the keyboard path on an offscreen surface.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::runProcess;

namespace {

const std::string kExample = std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg";

// headless: drawn on an offscreen GL surface; otherwise no drawing at all.
ProcessResult kestrun(std::vector<std::string> args, int timeoutSec = 180, bool headless = false) {
    args.insert(args.begin(), testsupport::binPath("kestrun"));
    for (const char* a : {headless ? "--headless" : "--no-gl", "--fixed-dt"}) args.push_back(a);
    return runProcess(args, {}, timeoutSec);
}

std::string tail(const std::string& s) { return s.substr(s.size() > 3000 ? s.size() - 3000 : 0); }

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(CustomLevel, TheExampleLevelRacesToItsEndWithTheAutopilot) {
    testsupport::TempDir dir;
    std::string summary = dir.file("summary.json");
    ProcessResult r = kestrun({"--level", kExample, "--autopilot", "--frames", "6000", "--summary", summary,
                               "--data-dir", dir.file("data")});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    Json::Value s = testsupport::readJson(summary);
    ASSERT_TRUE(s.isObject()) << testsupport::readFile(summary);
    EXPECT_EQ(s["map"].asString(), kExample);
    EXPECT_EQ(s["car"].asString(), "jeep");
    EXPECT_EQ(s["state"].asString(), "over");
    EXPECT_EQ(s["reason"].asString(), "") << tail(r.output);  // the finish line, not fuel or a crash
    EXPECT_GE(s["distance_m"].asInt(), 180);
    EXPECT_NE(r.output.find("autopilot: run over after"), std::string::npos);
    EXPECT_NE(r.output.find("finished"), std::string::npos) << tail(r.output);
    EXPECT_EQ(s["coins_total"].asInt(), 0);  // a first start has no coins, and the run adds none
}

TEST(CustomLevel, ACustomRaceLeavesTheSaveFileByteForByteUnchanged) {
    testsupport::TempDir dir;
    std::string data = dir.file("data");
    // Progress of a whole ordinary run on the map the level borrows its rules from.
    std::string first = dir.file("first.json");
    ProcessResult r = kestrun({"--race", "countryside", "--autopilot", "--frames", "20000", "--summary",
                               first, "--data-dir", data});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    int coins = testsupport::readJson(first)["coins_total"].asInt();
    EXPECT_GT(coins, 0);
    std::string save = testsupport::readFile(data + "/data.db");
    ASSERT_FALSE(save.empty());
    // A damaged own-best ghost of that map: a race that reads it deletes it.
    ASSERT_TRUE(testsupport::writeFile(data + "/countryside.rep", "not a replay"));
    std::vector<std::string> before = filesIn(data);

    std::string summary = dir.file("summary.json");
    r = kestrun({"--level", kExample + ":jeep", "--theme", "country", "--autopilot", "--frames", "6000",
                 "--summary", summary, "--data-dir", data});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    Json::Value s = testsupport::readJson(summary);
    EXPECT_EQ(s["state"].asString(), "over");
    EXPECT_GT(s["coins_run"].asInt(), 0) << "the run earned coins, which are not kept";
    EXPECT_EQ(s["coins_total"].asInt(), coins);
    EXPECT_TRUE(testsupport::readFile(data + "/data.db") == save) << "the save file changed";
    EXPECT_EQ(testsupport::readFile(data + "/countryside.rep"), "not a replay");
    EXPECT_EQ(filesIn(data), before);
}

TEST(CustomLevel, LevelsAndThemesThatCannotBeRacedAreRefusedBeforeAnythingOpens) {
    testsupport::TempDir dir;
    std::string broken = testsupport::testDataDir() + "/levels/check/no-herocar.svg";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--level", broken}, 1, "error: no herocar"},
        {{"--level", kExample, "--theme", "nowhere"}, 2, "no map has the theme 'nowhere' (themes: country"},
        {{"--level", dir.file("missing.svg")}, 2, "cannot open"},
        {{"--theme", "moon"}, 2, "--theme needs --level"},
        {{"--level", kExample, "--race", "countryside"}, 2, "--level excludes --race"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const std::string& a :
             {std::string("--data-dir"), dir.file("data"), std::string("--frames"), std::string("5")})
            args.push_back(a);
        ProcessResult r = kestrun(args, 60);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.says << "\n" << tail(r.output);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << tail(r.output);
    }
}

TEST(CustomLevel, F5ReadsTheFileAgainAndRestartsTheRace) {
    testsupport::TempDir dir;
    std::string level = dir.file("mine.svg");
    ASSERT_TRUE(fs::copy_file(kExample, level));
    std::string script = dir.file("keys.txt");
    ASSERT_TRUE(testsupport::writeFile(script, "30, key, f5, down\n31, key, f5, up\n"));
    std::string summary = dir.file("summary.json");
    ProcessResult r =
        kestrun({"--level", level, "--theme", "moon", "--touch-script", script, "--frames", "90", "--summary",
                 summary, "--data-dir", dir.file("data"), "--screenshot", dir.file("shot.png")},
                60, true);
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    EXPECT_NE(r.output.find(level + " read again; the race restarts"), std::string::npos) << tail(r.output);
    EXPECT_EQ(testsupport::readJson(summary)["map"].asString(), level);
    EXPECT_FALSE(testsupport::readFile(dir.file("shot.png")).empty());  // drawn with the theme's art
}

// Levels as Inkscape 1.2 saved them (tests/data/levels/inkscape, remade by make-fixtures.sh): each is
// raced by the built-in driver from its start to its end on the ground where it is drawn.
class InkscapeLevel : public ::testing::TestWithParam<const char*> {};

TEST_P(InkscapeLevel, RacesToItsEndAsDrawn) {
    std::string file = testsupport::testDataDir() + "/levels/inkscape/" + GetParam() + ".svg";
    testsupport::TempDir dir;
    std::string summary = dir.file("summary.json");
    ProcessResult r = kestrun({"--level", file, "--autopilot", "--frames", "6000", "--summary", summary,
                               "--data-dir", dir.file("data")});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    Json::Value s = testsupport::readJson(summary);
    EXPECT_EQ(s["state"].asString(), "over") << tail(r.output);
    EXPECT_EQ(s["reason"].asString(), "") << tail(r.output);  // the finish line, not fuel or a crash
    // Every drawing puts the end 90 m along the page (a 24 px post at x 4320 px), 4 m above the ground
    // (2 m higher in the moved layer).
    EXPECT_EQ(s["distance_m"].asInt(), 90) << tail(r.output);
    ProcessResult check = runProcess({testsupport::binPath("kestrun-levelcheck"), file});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const char* end = std::string(GetParam()) == "moved-layer" ? "  end        at (90.00, 11.00) m"
                                                               : "  end        at (90.00, 9.00) m";
    EXPECT_NE(check.output.find(end), std::string::npos) << check.output;
}

INSTANTIATE_TEST_SUITE_P(CustomLevel, InkscapeLevel,
                         ::testing::Values("default-save", "absolute-norepeat", "moved-layer", "rotated-rect",
                                           "circle", "arc"));

// Read by the old rules, the same drawings lose their ground or the car's start, as the checker says.
TEST(CustomLevel, TheOldRulesRefuseInkscapesDefaultsAtTheirCause) {
    std::string dir = testsupport::testDataDir() + "/levels/inkscape/";
    ProcessResult r =
        kestrun({"--level", dir + "absolute-norepeat.svg", "--svg-legacy", "--frames", "5"}, 60);
    EXPECT_EQ(r.exitCode, 1) << tail(r.output);
    for (const char* says :
         {"warning (line 28): path data: numbers are skipped from command 2 ('C' at character 40) on",
          "error (line 49): the end at x 90.00 m is off the ground, which runs from 0.00 to 21.43 m"})
        EXPECT_NE(r.output.find(says), std::string::npos) << says << "\n" << tail(r.output);
    r = kestrun({"--svg-legacy", "--frames", "5"}, 60);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("--svg-legacy needs --level"), std::string::npos) << tail(r.output);
}
