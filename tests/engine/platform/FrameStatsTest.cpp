#include <gtest/gtest.h>

#include <string>

#include "engine/platform/FrameStats.h"

using kengine::FrameStats;

TEST(FrameStatsTest, TheLastSecondGivesFpsMeanAndP99) {
    struct Case {
        const char* what;
        int slowFrames;  // of 100, the rest 9 ms
        double slowMs, p99Ms;
    } cases[] = {
        {"one slow frame is the 1 % the 99th percentile leaves out", 1, 18, 9},
        {"two slow frames make the 99th percentile slow", 2, 27, 27},
        {"all even", 0, 9, 9},
    };
    for (const Case& c : cases) {
        FrameStats stats;
        double at = 0, total = 0;
        for (int i = 0; i < 100; ++i) {
            const double seconds = (i % 50 == 0 && i / 50 < c.slowFrames) ? c.slowMs / 1000 : 0.009;
            at += seconds;
            total += seconds;
            stats.addFrame(seconds, at, i % 2 ? 10 : 20);
        }
        const FrameStats::Window w = stats.lastSecond();
        EXPECT_EQ(w.frames, 100) << c.what;
        EXPECT_NEAR(w.meanMs, total * 10, 1e-9) << c.what;
        EXPECT_NEAR(w.fps, 100 / total, 1e-9) << c.what;
        EXPECT_NEAR(w.p99Ms, c.p99Ms, 1e-9) << c.what;
        EXPECT_NEAR(w.maxMs, c.slowMs, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(w.drawCalls, 15) << c.what;
    }
}

TEST(FrameStatsTest, OnlyTheLastSecondIsOnScreen) {
    FrameStats stats;
    double at = 0;
    for (int i = 0; i < 300; ++i) stats.addFrame(0.005, at += 0.005, 1);  // 1.5 s at 200 fps
    for (int i = 0; i < 40; ++i) stats.addFrame(0.02, at += 0.02, 1);     // 0.8 s at 50 fps
    const FrameStats::Window w = stats.lastSecond();
    EXPECT_NEAR(w.frames, 40 + 40, 1);  // 0.2 s of the fast frames are still inside the last second
    EXPECT_NEAR(w.maxMs, 20, 1e-9);
    EXPECT_EQ(stats.frameCount(), 340);
}

TEST(FrameStatsTest, OneCsvRowPerSecondOfTheRun) {
    FrameStats stats;
    EXPECT_EQ(stats.toCsv(), FrameStats::csvHeader());
    EXPECT_TRUE(stats.lastSecond().frames == 0 && stats.lastSecond().fps == 0);
    double at = 0;
    // 2.5 s: 60 frames a second at first, then 30.
    for (int i = 0; i < 60; ++i) stats.addFrame(1.0 / 60, at += 1.0 / 60 - 1e-9, 5);
    for (int i = 0; i < 45; ++i) stats.addFrame(1.0 / 30, at += 1.0 / 30, 7);
    const auto rows = stats.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, 0);
    EXPECT_EQ(rows[0].figures.frames, 60);
    EXPECT_NEAR(rows[0].figures.fps, 60, 1e-6);
    EXPECT_EQ(rows[1].figures.frames, 30);
    EXPECT_NEAR(rows[1].figures.meanMs, 1000.0 / 30, 1e-6);
    EXPECT_EQ(rows[2].figures.frames, 15);  // the second in progress
    EXPECT_GT(rows[0].peakRssKb, 0);        // read from /proc/self/status

    const std::string csv = stats.toCsv();
    EXPECT_EQ(csv.rfind(FrameStats::csvHeader(), 0), 0u);
    EXPECT_EQ(FrameStats::csvHeader(),
              "second,frames,fps,frame_ms_mean,frame_ms_p99,frame_ms_max,draw_calls,peak_rss_kb\n");
    int lines = 0;
    for (char c : csv) lines += c == '\n';
    EXPECT_EQ(lines, 4);
    EXPECT_NE(csv.find("\n1,30,30.0,33.333,33.333,33.333,7.0,"), std::string::npos) << csv;
}
