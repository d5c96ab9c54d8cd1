// The committed level is exactly what its recipe makes, and bad recipes are refused.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {
std::string levelgen() { return testsupport::binPath("kestrun-levelgen"); }
std::string source(const std::string& rel) { return std::string(KESTRUN_SOURCE_DIR) + "/" + rel; }
}  // namespace

TEST(RaceLevelGen, TheCommittedLevelIsWhatItsRecipeMakes) {
    testsupport::TempDir dir;
    std::string out = dir.file("countryside.svg");
    auto r = runProcess({levelgen(), source("assets/maps/recipes/countryside.txt"), "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string made = testsupport::readFile(out);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(made == testsupport::readFile(source("assets/maps/endless/countryside.svg")))
        << "assets/maps/endless/countryside.svg differs from its recipe: regenerate it (docs/levels.md)";
}

TEST(RaceLevelGen, BadRecipesAreRefused) {
    testsupport::TempDir dir;
    struct Case {
        const char* recipe;
        int exitCode;
        const char* says;
    } cases[] = {
        {"name = a\nlength_m = 500\nheight_m = 40\n", 2, "needs length_m, height_m and base_m"},
        {"name = a\nlength_m = 500\nheight_m = 40\nbase_m = 20\ncolour = red\n", 2,
         "line 5: unknown key 'colour'"},
        {"name = a\nlength_m = 500\nheight_m = 40\nbase_m = 20\nhill = 100\n", 2, "line 5: 'hill' needs"},
        {"name = a/b\n", 2, "line 1: bad name"},
        {"name = a\nlength_m = 500\nheight_m = 40\nbase_m = 20\nhill = 100 60\n", 1,
         "the ground leaves the canvas"},
        {"name = a\nlength_m = 500\nheight_m = 40\nbase_m = 20\ncliff = 470 20 5\n", 1, "overlaps"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("recipe.txt");
        testsupport::writeFile(path, c.recipe);
        auto r = runProcess({levelgen(), path, "-o", dir.file("out.svg")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.recipe << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    auto r = runProcess({levelgen()});
    EXPECT_EQ(r.exitCode, 2);
}
