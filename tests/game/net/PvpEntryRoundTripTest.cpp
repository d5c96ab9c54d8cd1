/*
 * Writes lists of match entries with kprotocol::matchListJson, parses the text with
 * PvpAnswer::parseMatchList and compares the result entry by entry, so that a change on one side
 * of the format shows as a difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/net/PvpAnswer.h"
#include "protocol/PvpEntry.h"
#include "protocol/PvpEntryFixture.h"

namespace {

using testsupport::pvpEntry;

// What the server writes, the game's lobby reads back field for field.
TEST(PvpEntryRoundTripTest, TheGameReadsWhatTheServerWrites) {
    // The empty list, quotes and backslashes, characters of two to four UTF-8 bytes, a tab and
    // empty maps are covered. The last round is one below the int limit, leaving room for round +
    // 1, the next map's number.
    const std::vector<std::vector<PvpEntry>> lists = {
        {},
        {pvpEntry(1, 0, true, true, 2, "Rita", 0, 0, "desert_1", "forest_2")},
        {pvpEntry(3, 9, false, false, 4, "Ana \"A\" \\ b", 4, 5, "ice_1", "city-3"),
         pvpEntry(5, 99, true, false, 6, "J\xc3\xb6rg \xe6\x97\xa5 \xf0\x9f\x9a\x97", 50, 49, "", "m_100"),
         pvpEntry(7, 2, false, true, 8, "tab\there", 1, 1, "", ""),
         pvpEntry(2147483647, 2147483646, true, true, 2147483647, "", 2147483647, 0, "k", "")},
    };
    for (size_t i = 0; i < lists.size(); ++i) {
        PvpAnswer::MatchList read;
        ASSERT_TRUE(
            PvpAnswer::parseMatchList(kprotocol::matchListJson(static_cast<int>(i) + 3, lists[i]), &read))
            << "list " << i;
        // The win count is 3, 4 and 5 in turn, so a default of 0 would not pass.
        EXPECT_EQ(read.winCount, static_cast<int>(i) + 3);
        ASSERT_EQ(read.entries.size(), lists[i].size()) << "list " << i;
        for (size_t k = 0; k < lists[i].size(); ++k) {
            const PvpEntry& a = lists[i][k];
            const PvpEntry& b = read.entries[k];
            EXPECT_EQ(b.nPvpId, a.nPvpId);
            EXPECT_EQ(b.nRound, a.nRound);
            EXPECT_EQ(b.bTurn, a.bTurn);
            EXPECT_EQ(b.bRs, a.bRs);
            EXPECT_EQ(b.nOpponentId, a.nOpponentId);
            EXPECT_EQ(b.strOpponentName, a.strOpponentName);
            EXPECT_EQ(b.nWin, a.nWin);
            EXPECT_EQ(b.nLoss, a.nLoss);
            EXPECT_EQ(b.strMap, a.strMap);
            EXPECT_EQ(b.strNextMap, a.strNextMap);
            EXPECT_EQ(b, a) << "list " << i << " entry " << k;
        }
    }
}

}  // namespace
