#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

using testsupport::ProcessResult;

namespace {

ProcessResult levelcheck(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::binPath("kestrun-levelcheck"));
    return testsupport::runProcess(args);
}

std::string fixture(const std::string& name) {
    return testsupport::testDataDir() + "/levels/check/" + name + ".svg";
}

}  // namespace

// One small level per problem: what the report says, on which line, and whether it can still be raced.
TEST(LevelCheckTool, EachBrokenLevelGetsItsProblemAndExitCode) {
    struct Case {
        const char* level;
        int exitCode;
        const char* problem;  // a line of the report
        const char* option = nullptr;
    } cases[] = {
        {"good", 0, "  raceable"},
        {"no-herocar", 1, "  error: no herocar"},
        {"no-terrain", 1, "  error: no terrain"},
        {"end-below-ground", 1,
         "  error (line 10): the end is below the ground (3.00 m, the ground is 5.00 m"},
        {"not-xml", 1, "  error (line 11): mismatched tag"},
        {"bridge-unknown-parameter", 0,
         "  warning (line 10): the bridge2 parameter \"nosuchrow\" is not a row of #BRIDGE2PARAMS"},
        {"bridge-without-span", 0, "  warning (line 10): the bridge has no span"},
        {"relative-commands", 0,
         "  warning (line 10): path data: numbers are skipped from command 1 ('m' at character 1) on: this "
         "reader takes only absolute M, L, C and Z, each letter before its own numbers (read without "
         "--svg-legacy, every SVG path command is read)",
         "--svg-legacy"},
        // Read as SVG says, the same ramp is a plain body of one edge.
        {"relative-commands", 0,
         "  plain      outline 10.02 x 2.02 m (1 edges), static, at (35.00, 6.00) m (line 10)"},
        {"refused-shape", 0, "  warning (line 10): a rect of 96 x 0.1 is too thin"},
        {"unknown-kind", 0, "  warning (line 10): unknown kind \"Cliff\""},
        {"../inkscape/plain-svg", 1,
         "  error (line 14): the file looks saved as Plain SVG: it has game attributes but no layer labels, so "
         "no shape is read. Save it as Inkscape SVG"},
        {"misnamed-layer", 1,
         "  error (line 8): no layer is labelled physics:..., so the shapes with game attributes are not read: "
         "rename their layer physics:level"},
        {"../inkscape/rotated-rect", 0,
         "  plain      box 5.00 x 1.00 m, static, at (15.05, 4.94) m (line 58)\n"},
        {"dynamic-outline", 0,
         "  warning (line 10): a dynamic path is an outline of edges, and a path's edges never touch the "
         "ground's or another path's: it falls through the ground."},
        {"../inkscape/circle", 0,
         "  plain      circle of 0.75 m across, dynamic, at (20.83, 5.38) m (line 58)\n"},
        {"group-transform", 0,
         "  warning (line 7): the group's transform \"translate(0,-48)\" applies to the shapes after the "
         "group",
         "--svg-legacy"},
        // Every shape of the moved layer is named with where each rule puts it.
        {"group-transform", 0,
         "  warning (line 9): placed as SVG draws it, (1.99, 6.99) to (4.01, 8.01) m; the old rules placed "
         "it at "
         "(1.99, 5.99) to (4.01, 7.01) m (--svg-legacy reads the file that way)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{fixture(c.level)};
        if (c.option) args.insert(args.begin(), c.option);
        ProcessResult r = levelcheck(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.level << "\n" << r.output;
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << c.level << "\n" << r.output;
        bool broken = c.exitCode != 0;
        EXPECT_EQ(r.output.find("  not raceable\n") != std::string::npos, broken) << c.level;
        if (std::string(c.level) == "good") {
            EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
        }
    }
}

TEST(LevelCheckTool, PrintsTheSizeTheOutlineAndEveryObject) {
    ProcessResult r = levelcheck({fixture("good")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {
             "  size: 4800 x 960 px (100.0 x 20.0 m)\n",
             // The terrain keeps the points of its curves (not the last of each): 0 m to 92 m, 5 m up.
             "  terrain (line 8): 13 points from (0.00, 5.00) to (92.01, 5.00) m, 5.00 to 5.00 m high\n",
             "  herocar    at (2.00, 7.00) m (line 9)\n",
             "  end        at (90.00, 7.00) m (line 10)\n",
         })
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

TEST(LevelCheckTool, EveryShippedLevelAndTheDocsExamplePass) {
    std::vector<std::string> args;
    for (const char* folder : {"/assets/maps/endless", "/assets/maps/pvp"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(KESTRUN_SOURCE_DIR) + folder))
            if (e.path().extension() == ".svg") args.push_back(e.path().string());
    ASSERT_GE(args.size(), 10u);
    args.push_back(std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg");
    ProcessResult r = levelcheck(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    // No shipped map has a plain body, so the race draws nothing new on any of them.
    EXPECT_EQ(r.output.find("  plain "), std::string::npos) << r.output;
    size_t raceable = 0;
    for (size_t at = 0; (at = r.output.find("  raceable\n", at)) != std::string::npos; ++at) ++raceable;
    EXPECT_EQ(raceable, args.size());
}

TEST(LevelCheckTool, OneBadFileOfSeveralFailsTheRunAndMissingFilesAreNamed) {
    ProcessResult r = levelcheck({fixture("good"), fixture("no-terrain")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("  raceable\n"), std::string::npos);
    r = levelcheck({"/nonexistent/level.svg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("error: cannot open /nonexistent/level.svg"), std::string::npos) << r.output;
    EXPECT_EQ(levelcheck({}).exitCode, 2);
    EXPECT_EQ(levelcheck({"--bogus", fixture("good")}).exitCode, 2);
}

// The reader's form of a player's file, written out: read by the old rules, it is the level SVG draws.
TEST(LevelCheckTool, WritePlainWritesTheLevelInTheReadersForm) {
    testsupport::TempDir dir;
    std::string out = dir.file("plain.svg");
    ProcessResult r = levelcheck({"--write-plain", out, fixture("../inkscape/moved-layer")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("  written in the reader's form to " + out), std::string::npos) << r.output;
    std::string plain = testsupport::readFile(out);
    EXPECT_EQ(plain.find("transform="), std::string::npos) << plain;
    EXPECT_NE(plain.find("d=\"M 3300,624 L 3700,624\""), std::string::npos) << plain;  // the layer's 2 m up
    ProcessResult legacy = levelcheck({"--svg-legacy", out});
    EXPECT_EQ(legacy.exitCode, 0) << legacy.output;
    EXPECT_EQ(legacy.output.find("warning"), std::string::npos) << legacy.output;
    auto from = [](const std::string& s) { return s.substr(s.find("\n")); };  // without the file name
    EXPECT_EQ(from(legacy.output), from(levelcheck({out}).output));
    EXPECT_NE(legacy.output.find("  end        at (90.00, 11.00) m (line 50)"), std::string::npos)
        << legacy.output;

    EXPECT_EQ(levelcheck({"--write-plain", out}).exitCode, 2);
    EXPECT_EQ(levelcheck({"--write-plain", out, fixture("good"), fixture("good")}).exitCode, 2);
    EXPECT_EQ(levelcheck({"--write-plain", dir.file("no/such/dir/x.svg"), fixture("good")}).exitCode, 1);
}

// The template and the extension go into the user's Inkscape folders, and the extension is told where
// this checker is.
TEST(LevelCheckTool, InstallInkscapeCopiesTheTemplateAndTheExtension) {
    testsupport::TempDir home;
    std::string config = home.file("config");
    ProcessResult r =
        testsupport::runProcess({testsupport::binPath("kestrun-levelcheck"), "--install-inkscape"},
                                {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string source = std::string(KESTRUN_SOURCE_DIR) + "/tools/inkscape/";
    for (const char* name :
         {"templates/kestrun-level.svg", "extensions/kestrun_level.inx", "extensions/kestrun_level.py"})
        EXPECT_EQ(testsupport::readFile(config + "/inkscape/" + name), testsupport::readFile(source + name))
            << name;
    std::string conf = testsupport::readFile(config + "/inkscape/extensions/kestrun_level.conf");
    EXPECT_EQ(conf, "levelcheck=" +
                        std::filesystem::canonical(testsupport::binPath("kestrun-levelcheck")).string() +
                        "\n");
    // Without a home there is nowhere to copy to.
    r = testsupport::runProcess({testsupport::binPath("kestrun-levelcheck"), "--install-inkscape"},
                                {"HOME=", "XDG_CONFIG_HOME="});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("neither XDG_CONFIG_HOME nor HOME is set"), std::string::npos) << r.output;
}
