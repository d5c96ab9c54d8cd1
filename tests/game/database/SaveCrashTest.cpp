#include <gtest/gtest.h>

#include "game/database/CrashHarness.h"
#include "game/database/SaveTestSupport.h"
#include "support/TestSupport.h"

namespace {

// A handful of kills here; bench/database repeats it a few hundred times.
TEST(SaveCrashTest, AKilledWriterLeavesEveryCommittedRowAndNoUncommittedOne) {
    savetest::loadCatalogues();
    testsupport::TempDir dir;
    std::string path = dir.file("data.db");
    int first = 0, big = 0;
    for (unsigned round = 0; round < 6; ++round) {
        crashtest::Round r = crashtest::runRound(path, savetest::passphrase(), first, round);
        ASSERT_TRUE(r.ok()) << "round " << round << ": " << r.detail;
        big += r.inBigTransaction;
        first += r.acked + 1;
    }
    EXPECT_GT(big, 0);
    EXPECT_LT(big, 6);
}

}  // namespace
