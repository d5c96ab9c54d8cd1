// The Inkscape level extension is Python, as Inkscape's extensions are: its own tests
// (tests/tools/inkscape/test_kestrun_level.py) run here with the built checker. The parts that need
// Inkscape or its inkex module skip with a message where they are not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TestSupport.h"

TEST(InkscapeExtension, ItsRulesAndTheCheckerItRunsPass) {
    std::string source = KESTRUN_SOURCE_DIR;
    testsupport::ProcessResult r = testsupport::runProcess(
        {"/usr/bin/env", "python3", "-W", "error::ResourceWarning",
         source + "/tests/tools/inkscape/test_kestrun_level.py"},
        {"KESTRUN_SOURCE_DIR=" + source, "KESTRUN_LEVELCHECK=" + testsupport::binPath("kestrun-levelcheck")},
        240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\nOK"), std::string::npos) << r.output;
    // What was skipped, and why, shows in the test log.
    if (r.output.find("skipped") != std::string::npos) std::fputs(r.output.c_str(), stdout);
}
