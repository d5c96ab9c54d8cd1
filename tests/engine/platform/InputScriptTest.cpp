// Touch-script reader: hostile lines are refused with their line number, never converted with overflow.
#include "engine/platform/InputScript.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {
std::string readTestData(const std::string& rel) {
    return testsupport::readFile(std::string(KESTRUN_TEST_DATA_DIR) + "/" + rel);
}
}  // namespace

TEST(InputScriptTest, HostileNumbersAreRefusedWithTheLineNumber) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {readTestData("fuzz/input_script/frame-1e19.txt"), "line 1: bad frame number '1e19'"},
        {readTestData("fuzz/input_script/frame-nan.txt"), "line 2: bad frame number 'nan'"},
        {readTestData("fuzz/input_script/touch-id-1e10.txt"), "line 1: bad touch id '1e10'"},
        {"1, down, inf, 10\n", "line 1: touch events need x and y"},
        {"1, down, 1e300, 10\n", "line 1: touch position out of range"},
        {"-1, back\n", "line 1: bad frame number '-1'"},
    };
    for (const Case& c : cases) {
        std::vector<InputScriptEvent> events;
        std::string error;
        EXPECT_FALSE(parseInputScript(c.text, &events, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(InputScriptTest, LargeButSoundValuesStillRead) {
    std::vector<InputScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parseInputScript("1000000, down, -5000, 20000, 999\n", &events, &error)) << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 1000000);
    EXPECT_EQ(events[0].id, 999);
    EXPECT_FLOAT_EQ(events[0].x, -5000.0f);
}
