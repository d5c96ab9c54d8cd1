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
        {{"--theme", "moon"}, "--theme needs --level FILE.svg"},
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
