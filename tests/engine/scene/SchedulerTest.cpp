#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/Scheduler.h"

using kengine::Scheduler;

namespace {
constexpr float kFrame = 1.0f / 60.0f;
}

TEST(Scheduler, UpdatesRunByPriorityThenSchedulingOrder) {
    Scheduler s;
    std::vector<std::string> calls;
    int a = 0, b = 0, c = 0, d = 0;
    s.scheduleUpdate(&a, 10, false, [&](float) { calls.push_back("a10"); });
    s.scheduleUpdate(&b, 0, false, [&](float) { calls.push_back("b0"); });
    s.scheduleUpdate(&c, -5, false, [&](float) { calls.push_back("c-5"); });
    s.scheduleUpdate(&d, 0, false, [&](float) { calls.push_back("d0"); });
    s.update(kFrame);
    EXPECT_EQ(calls, (std::vector<std::string>{"c-5", "b0", "d0", "a10"}));
}

TEST(Scheduler, IntervalRepeatCountsAndDelay) {
    struct Case {
        float interval;
        unsigned repeat;
        float delay;
        int frames;
        int expectedCalls;
    } cases[] = {
        {0.05f, 20, 0, 600, 21},   // 20 repeats after the first call
        {0.05f, 20, 0, 30, 10},    // every third frame at 60 fps
        {0.0f, 2, 0, 10, 3},       // every frame, three calls in all
        {0.5f, 0, 0, 120, 1},      // once
        {0.1f, Scheduler::kRepeatForever, 1.0f, 60, 1},  // nothing before the delay, then the first call
        {0.1f, Scheduler::kRepeatForever, 1.0f, 59, 0},
    };
    for (const Case& c : cases) {
        Scheduler s;
        int target = 0;
        int calls = 0;
        s.schedule([&](float) { ++calls; }, &target, "t", c.interval, c.repeat, c.delay, false);
        for (int i = 0; i < c.frames; ++i) s.update(kFrame);
        EXPECT_EQ(calls, c.expectedCalls) << "interval " << c.interval << " repeat " << c.repeat << " delay "
                                          << c.delay << " frames " << c.frames;
    }
}

TEST(Scheduler, PausedTargetsSkipAndResume) {
    Scheduler s;
    int target = 0;
    int calls = 0;
    s.scheduleUpdate(&target, 0, false, [&](float) { ++calls; });
    s.update(kFrame);
    s.pauseTarget(&target);
    s.update(kFrame);
    s.update(kFrame);
    s.resumeTarget(&target);
    s.update(kFrame);
    EXPECT_EQ(calls, 2);
}

TEST(Scheduler, UnschedulingDuringUpdateStopsLaterEntriesAtOnce) {
    Scheduler s;
    int a = 0, b = 0;
    int bCalls = 0;
    s.scheduleUpdate(&a, 0, false, [&](float) { s.unscheduleUpdate(&b); });
    s.scheduleUpdate(&b, 1, false, [&](float) { ++bCalls; });
    s.update(kFrame);
    s.update(kFrame);
    EXPECT_EQ(bCalls, 0);
    EXPECT_FALSE(s.isUpdateScheduled(&b));
}

TEST(Scheduler, EntryAddedDuringUpdateStartsNextFrame) {
    Scheduler s;
    int a = 0, b = 0;
    int bCalls = 0;
    bool added = false;
    s.scheduleUpdate(&a, 5, false, [&](float) {
        if (!added) s.scheduleUpdate(&b, 0, false, [&](float) { ++bCalls; });
        added = true;
    });
    s.update(kFrame);
    EXPECT_EQ(bCalls, 0);
    s.update(kFrame);
    EXPECT_EQ(bCalls, 1);
}
