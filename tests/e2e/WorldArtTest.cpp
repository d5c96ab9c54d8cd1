// The committed world pictures are what their generator writes: a palette change made in an SVG by hand
// would be lost the next time the generator runs.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

std::string source(const std::string& rel) { return std::string(KESTRUN_SOURCE_DIR) + "/" + rel; }

// The .svg files under dir, relative to it (one level of subfolders).
std::vector<std::string> svgsUnder(const std::string& dir) {
    std::vector<std::string> out;
    auto scan = [&](const std::string& rel) {
        DIR* d = opendir((dir + "/" + rel).c_str());
        if (!d) return std::vector<std::string>();
        std::vector<std::string> subdirs;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = rel.empty() ? name : rel + "/" + name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0)
                out.push_back(path);
            else if (e->d_type == DT_DIR)
                subdirs.push_back(path);
        }
        closedir(d);
        return subdirs;
    };
    for (const std::string& sub : scan("")) scan(sub);
    return out;
}

}  // namespace

TEST(WorldArt, TheCommittedPicturesAreWhatTheirGeneratorWrites) {
    if (runProcess({"/usr/bin/env", "python3", "--version"}).exitCode != 0) GTEST_SKIP() << "no python3";
    testsupport::TempDir dir;
    auto r =
        runProcess({"/usr/bin/env", "python3", source("assets/art/themes/draw_world_art.py"), dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int compared = 0;
    for (const char* group : {"themes", "obstacles", "pickups"}) {
        const std::vector<std::string> made = svgsUnder(dir.path() + group);
        EXPECT_EQ(made.size(), svgsUnder(source("assets/art/") + group).size()) << group;
        for (const std::string& rel : made) {
            const std::string committed = source(std::string("assets/art/") + group + "/" + rel);
            EXPECT_TRUE(testsupport::readFile(dir.path() + group + "/" + rel) ==
                        testsupport::readFile(committed))
                << committed << " differs from what draw_world_art.py writes";
            ++compared;
        }
    }
    EXPECT_GT(compared, 90);
}
