// The head-to-head side of a race without a scene: how a watch of two replays is planned.
#include <gtest/gtest.h>

#include "game/levelsvg/HeadToHead.h"
#include "protocol/CarGameRepObj.h"

namespace {

// Builds a replay from the only two values these cases vary; a finish time of -1 marks a run that
// was driven but never reached the end.
CARGAME::CCarGameRepObj run(float finish, float duration) {
    CARGAME::CCarGameRepObj r;
    r.m_fFinishTime = finish;
    r.m_fDuration = duration;
    return r;
}

}  // namespace

TEST(HeadToHeadTest, AWatchEndsWithTheRunThatEndsItAndTheCameraFollowsThatRun) {
    // Must differ from -1, which in this table is a loaded but unfinished replay. The loop turns
    // -2 into a null pointer, so planWatch never sees the value itself.
    const float kNone = -2;  // no replay loaded
    struct Case {
        const char* what;
        float myFinish, myDuration, oppFinish, oppDuration;
        float end;
        bool followMine;
    } cases[] = {
        {"mine finished first", 40, 40, 50, 50, 40, true},
        {"theirs finished first", 50, 50, 40, 40, 40, false},
        {"equal times: theirs", 45, 45, 45, 45, 45, false},
        {"only mine finished", 40, 40, -1, 60, 40, true},
        {"only theirs finished", -1, 70, 40, 40, 40, false},
        {"neither finished, mine longer", -1, 70, -1, 60, 70, true},
        {"neither finished, theirs longer", -1, 50, -1, 60, 60, false},
        {"neither finished, as long", -1, 60, -1, 60, 60, false},
        {"only my replay", 40, 40, kNone, 0, 40, true},
        {"only my replay, unfinished", -1, 30, kNone, 0, 30, true},
        {"only theirs", kNone, 0, 40, 40, 40, false},
    };
    for (const Case& c : cases) {
        CARGAME::CCarGameRepObj mine = run(c.myFinish, c.myDuration),
                                theirs = run(c.oppFinish, c.oppDuration);
        // A fresh object for each case, so no time planned for one row can carry over into the
        // next.
        HeadToHead h;
        bool followMine =
            h.planWatch(c.myFinish == kNone ? nullptr : &mine, c.oppFinish == kNone ? nullptr : &theirs);
        EXPECT_EQ(followMine, c.followMine) << c.what;
        EXPECT_FLOAT_EQ(h.getWatchEndTime(), c.end) << c.what;
        // A missing replay reads back as -1, just like an unfinished one, so this getter alone
        // cannot tell the two apart.
        EXPECT_FLOAT_EQ(h.getMyRepTime(), c.myFinish == kNone ? -1 : c.myFinish) << c.what;
        EXPECT_FLOAT_EQ(h.getOppRepTime(), c.oppFinish == kNone ? -1 : c.oppFinish) << c.what;
    }
}

TEST(HeadToHeadTest, AnEndedWatchLeadsToTheRaceAgainstTheOpponent) {
    PvpEntry entry;
    entry.nRound = 2;
    entry.bTurn = true;
    entry.nPvpId = 7;
    entry.nOpponentId = 9;
    HeadToHead h;
    h.begin(&entry, 1, 3);
    ASSERT_EQ(h.getPvpMode(), kPvpModeWatch);
    EXPECT_TRUE(h.isWatchMode());
    // The third argument of begin ends my file name and nOpponentId ends the other; both start
    // with nPvpId.
    EXPECT_EQ(h.getMyRepFile(), "7_1_3.rep");
    EXPECT_EQ(h.getOppRepFile(), "7_1_9.rep");
    h.endWatch();
    EXPECT_EQ(h.getPvpMode(), kPvpModeAgainst);
    EXPECT_FALSE(h.isWatchMode());
    EXPECT_TRUE(h.isPvp());

    // The same object is begun again on purpose: a mode or file name left from the first race
    // would show here.
    h.begin(nullptr, 1, 3);
    EXPECT_FALSE(h.isPvp());
    EXPECT_EQ(h.getPvpMode(), kPvpModeNone);
    EXPECT_TRUE(h.getOppRepFile().empty());
}
