// The car assets are written by tools/cargen from tools/cargen/cars.json; the committed files must be
// what the designs give, so that a changed design is never shipped with stale models or pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace {

TEST(CarGenerator, CommittedCarAssetsMatchTheirDesigns) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    auto r = testsupport::runProcess(
        {"/usr/bin/python3", std::string(KESTRUN_SOURCE_DIR) + "/tools/cargen/cargen.py", "--check"}, {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

}  // namespace
