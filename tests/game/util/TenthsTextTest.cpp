/*
 * Holds TenthsText to the text printf gives with one decimal, and the result of set() to whether
 * that text changed. The first test tries every ordered pair of awkward values, because an update
 * may depend on what was shown before. The second keeps one object through a long run of small
 * steps, where most updates leave the text alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "game/util/TenthsText.h"

namespace {

std::string printed(float seconds) {
    // The longest value used, 3e38, prints as 39 digits plus ".0", so it fits.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", double(seconds));
    return buf;
}

TEST(TenthsTextTest, ReadsAsPrintfAfterAnyPreviousValue) {
    // Exact ties round to even as printf does; the float nearest 0.05 lies below it, 0.15 above.
    const float values[] = {0.0f,
                            -0.0f,
                            -0.04f,
                            0.04f,
                            0.05f,
                            0.15f,
                            0.25f,
                            0.35f,
                            0.75f,
                            1.25f,
                            2.45f,
                            9.95f,
                            99.95f,
                            599.95f,
                            1e7f,
                            3e38f,
                            -1.25f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (float before : values) {
        for (float v : values) {
            TenthsText t;
            t.set(before);
            std::string shown = t.text();
            bool changed = t.set(v);
            EXPECT_EQ(t.text(), printed(v)) << "after " << before << ", " << v;
            // The comparison is of texts, not numbers: 0 to 0.04 is no change, but 0.04 to -0.04
            // turns "0.0" into "-0.0".
            EXPECT_EQ(changed, printed(v) != shown) << "after " << before << ", " << v;
        }
    }
}

TEST(TenthsTextTest, FollowsARaceClockFrameByFrame) {
    // Ten minutes of 1/60 s frames, summed in float as the race clock is, and a clock run backwards.
    for (float step : {1.0f / 60.0f, -1.0f / 60.0f, 0.05f}) {
        TenthsText t;
        // A fresh object reports a change even for zero, so a caller that redraws only on change
        // still draws the first value.
        EXPECT_TRUE(t.set(0.0f));
        float clock = 0;
        for (int frame = 0; frame < 36000; ++frame) {
            const std::string before = t.text();
            clock += step;
            const bool changed = t.set(clock);
            ASSERT_EQ(t.text(), printed(clock)) << "frame " << frame << " step " << step;
            ASSERT_EQ(changed, t.text() != before) << "frame " << frame << " step " << step;
        }
    }
}

}  // namespace
