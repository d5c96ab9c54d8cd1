#include <gtest/gtest.h>

#include "game/app/CommandLine.h"

namespace {

bool parse(std::vector<const char*> args, CommandLine* cl, std::string* error) {
    args.insert(args.begin(), "kestrun");
    return parseCommandLine(int(args.size()), args.data(), cl, error);
}

}  // namespace

TEST(CommandLine, LevelFileAndItsCar) {
    struct Case {
        const char* text;
        bool ok;
        const char* file;
        const char* car;
    } cases[] = {
        {"my.svg", true, "my.svg", "jeep"},
        {"my.svg:buggy", true, "my.svg", "buggy"},
        {"levels/a:b/my.svg", true, "levels/a:b/my.svg", "jeep"},  // a ':' inside a path is not a car
        {"/tmp/x.svg:monster_truck-2", true, "/tmp/x.svg", "monster_truck-2"},
        {"my.svg:", true, "my.svg:", "jeep"},
        {":buggy", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string file, car;
        EXPECT_EQ(parseLevelSpec(c.text, &file, &car), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(file, c.file) << c.text;
        EXPECT_EQ(car, c.car) << c.text;
    }
}

TEST(CommandLine, LevelAndThemeOptions) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parse({"--level", "mine.svg:buggy", "--theme", "moon", "--autopilot"}, &cl, &error)) << error;
    EXPECT_EQ(cl.levelFile, "mine.svg");
    EXPECT_EQ(cl.levelCar, "buggy");
    EXPECT_EQ(cl.theme, "moon");
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } bad[] = {
        {{"--theme", "moon"}, "--theme needs --level FILE.svg, --share FILE.svg or --shared LEVEL_ID"},
        {{"--level", "a.svg", "--race", "countryside"}, "--level excludes --race, --replay and --lobby"},
        {{"--level", "a.svg", "--replay", "countryside"}, "--level excludes --race, --replay and --lobby"},
        {{"--level"}, "option --level needs a value"},
    };
    for (const Case& c : bad) {
        CommandLine other;
        EXPECT_FALSE(parse(c.args, &other, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, SharedLevelOptions) {
    const std::string id(64, 'a');
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(parse({"--shared", (id + ":buggy").c_str(), "--theme", "moon", "--autopilot"}, &cl, &error))
        << error;
    EXPECT_EQ(cl.sharedLevel, id);
    EXPECT_EQ(cl.sharedCar, "buggy");
    CommandLine share;
    ASSERT_TRUE(parse({"--share", "mine.svg", "--name", "My hill", "--theme", "snow"}, &share, &error))
        << error;
    EXPECT_EQ(share.shareFile, "mine.svg");
    EXPECT_EQ(share.shareName, "My hill");
    EXPECT_EQ(share.theme, "snow");
    const std::string upper(64, 'A'), shorter(63, 'a');
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } bad[] = {
        {{"--shared", upper},
         "bad shared level '" + upper + "' (expected LEVEL_ID or LEVEL_ID:CAR, the id 64 hex digits)"},
        {{"--shared", shorter},
         "bad shared level '" + shorter + "' (expected LEVEL_ID or LEVEL_ID:CAR, the id 64 hex digits)"},
        {{"--shared", id + ":no car"},
         "bad shared level '" + id + ":no car' (expected LEVEL_ID or LEVEL_ID:CAR, the id 64 hex digits)"},
        {{"--shared", id, "--race", "countryside"},
         "--shared excludes --level, --race, --replay, --lobby and --share"},
        {{"--shared", id, "--share", "a.svg", "--name", "x"},
         "--shared excludes --level, --race, --replay, --lobby and --share"},
        {{"--share", "a.svg", "--level", "b.svg"}, "--share excludes --level, --race, --replay and --lobby"},
        {{"--share", "a.svg"}, "--share needs --name NAME"},
        {{"--name", "x"}, "--name needs --share FILE.svg"},
    };
    for (const Case& c : bad) {
        std::vector<const char*> args;
        for (const std::string& a : c.args) args.push_back(a.c_str());
        CommandLine other;
        EXPECT_FALSE(parse(args, &other, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}
