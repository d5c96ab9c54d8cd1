/*
 * Holds the hand-written lobby answer to the exact bytes that JsonCpp produces for the same data.
 * documentForm builds the whole answer as a JsonCpp document and quotedByDocument does so for a
 * single string, and both serve as the reference for matchListJson and appendQuotedAscii. One
 * answer is also pinned literally, so the expected form doesn't rest on the library alone. Fixed
 * edge cases come first, followed by random byte strings from a fixed seed.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "protocol/PvpEntry.h"
#include "protocol/PvpEntryFixture.h"

namespace {

// The lobby answer as a JsonCpp document writes it: the form the server answered with before it wrote
// the text itself, so the two must agree byte for byte.
std::string documentForm(int winCount, const std::vector<PvpEntry>& entries) {
    // JsonCpp writes object members sorted by key, so the order of the assignments below has no
    // effect on the text. The hand-written form has to produce that sorted order itself.
    Json::Value root(Json::objectValue);
    root["winCount"] = winCount;
    Json::Value list(Json::arrayValue);
    for (const PvpEntry& x : entries) {
        Json::Value e(Json::objectValue);
        e["pvpId"] = x.nPvpId;
        e["round"] = x.nRound;
        e["turn"] = x.bTurn;
        e["rs"] = x.bRs;
        e["c_id"] = x.nOpponentId;
        e["c_name"] = x.strOpponentName;
        e["win"] = x.nWin;
        e["loss"] = x.nLoss;
        // An empty map name leaves its key out altogether instead of writing an empty string.
        if (!x.strMap.empty()) e["map_" + std::to_string(x.nRound)] = x.strMap;
        // Widened before adding one, so that the largest int can't overflow.
        if (!x.strNextMap.empty())
            e["map_" + std::to_string(static_cast<long long>(x.nRound) + 1)] = x.strNextMap;
        list.append(e);
    }
    root["pvpArray"] = list;
    Json::StreamWriterBuilder w;
    // An empty indentation gives compact output with no line breaks or blanks, which a byte
    // comparison needs.
    w["indentation"] = "";
    return Json::writeString(w, root);
}

std::string quotedByDocument(const std::string& text) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, Json::Value(text));
}

std::string quotedAscii(const std::string& text) {
    std::string out;
    kprotocol::appendQuotedAscii(&out, text);
    return out;
}

using testsupport::pvpEntry;

TEST(PvpEntryJsonTest, PinnedAnswerBytes) {
    // Keys sort as text, not as numbers. In round 9 the next map's key map_10 comes before map_9,
    // since '1' sorts before '9', while in round 0 map_0 comes before map_1.
    std::vector<PvpEntry> list = {pvpEntry(7, 0, true, true, 12, "Rita", 0, 0, "desert_1", "forest_2"),
                                  pvpEntry(31, 9, false, false, 3, "Ana \"A\"", 4, 5, "ice_1", "city_3")};
    EXPECT_EQ(kprotocol::matchListJson(2, list),
              "{\"pvpArray\":[{\"c_id\":12,\"c_name\":\"Rita\",\"loss\":0,\"map_0\":\"desert_1\","
              "\"map_1\":\"forest_2\",\"pvpId\":7,\"round\":0,\"rs\":true,\"turn\":true,\"win\":0},"
              "{\"c_id\":3,\"c_name\":\"Ana \\\"A\\\"\",\"loss\":5,\"map_10\":\"city_3\",\"map_9\":\"ice_1\","
              "\"pvpId\":31,\"round\":9,\"rs\":false,\"turn\":false,\"win\":4}],\"winCount\":2}");
    EXPECT_EQ(kprotocol::matchListJson(0, {}), "{\"pvpArray\":[],\"winCount\":0}");
}

TEST(PvpEntryJsonTest, SameBytesAsTheDocumentWriter) {
    // Rounds 9, 99 and 999 are where the next round gains a digit and sorts ahead, while 19 and 20
    // keep their order. Round -1 gives the keys map_-1 and map_0. The name with a zero byte is
    // built with its length, as it would otherwise end after "nul".
    const std::vector<std::vector<PvpEntry>> lists = {
        {},
        {pvpEntry(1, 0, true, true, 2, "bob", 0, 0, "a", "b")},
        // No maps, one map of either round, rounds where the next key sorts first.
        {pvpEntry(1, 3, false, true, 2, "x", 1, 2, "", ""),
         pvpEntry(2, 4, true, false, 5, "y", 0, 1, "m", ""),
         pvpEntry(3, 5, true, true, 6, "z", 2, 2, "", "n"),
         pvpEntry(4, 99, false, false, 7, "w", 50, 49, "p", "q"),
         pvpEntry(5, 999, true, false, 8, "v", 500, 499, "", "r"),
         pvpEntry(6, 19, true, true, 9, "u", 9, 10, "s", "t")},
        // Extreme integers and empty names.
        {pvpEntry(INT_MAX, INT_MAX - 1, true, false, INT_MAX, "", INT_MAX, 0, "k", "l"),
         pvpEntry(INT_MIN, -1, false, true, -7, "", INT_MIN, -3, "neg", "zero")},
        // Names that need escapes: JSON's own, control characters, DEL, NUL, UTF-8 of every length.
        {pvpEntry(8, 1, true, true, 2, "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 0, 0, "", ""),
         pvpEntry(9, 2, false, false, 3, std::string("nul\0in", 6), 1, 1, "a", "b"),
         pvpEntry(10, 3, true, false, 4, "J\xc3\xb6rg \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x97", 2, 0, "c",
                  "d")},
    };
    // The list's index doubles as the win count, so that number varies as well.
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(kprotocol::matchListJson(static_cast<int>(i), lists[i]),
                  documentForm(static_cast<int>(i), lists[i]))
            << "list " << i;
}

TEST(PvpEntryJsonTest, QuotesEveryTextAsTheDocumentWriter) {
    // Besides valid text, these cover stray continuation bytes, overlong forms, sequences cut
    // short and lead bytes beyond the UTF-8 range. The aim is agreement with JsonCpp on malformed
    // input too, whatever it writes for it.
    const std::vector<std::string> texts = {
        "",
        "plain",
        "\"",
        "\\",
        "\x80",
        "\xbf",
        "\xc0\x80",
        "\xc1\xbf",
        "\xc2\x80",
        "\xdf\xbf",
        "\xc3",          // cut short at the end
        "\xe0\x80\x80",  // overlong
        "\xed\xa0\x80",  // a surrogate's code point
        "\xef\xbf\xbf",
        "\xe2\x82",  // cut short
        "\xf0\x90\x80\x80",
        "\xf4\x8f\xbf\xbf",
        "\xf0\x80\x80\x80",
        "\xf0\x9f\x98",
        "\xf8\x88\x80\x80\x80",
        "\xff",
        "\xc3\"tail",  // a lead byte swallowing a quotation mark
        "\xe6\x97\"\\",
    };
    for (const std::string& t : texts)
        EXPECT_EQ(quotedAscii(t), quotedByDocument(t)) << testing::PrintToString(t);
    // Arbitrary bytes, weighted towards the ones that take the escaping paths.
    std::mt19937 rng(28);
    // About half of the random bytes are drawn from this table. Evenly spread bytes would seldom
    // place a lead byte right before a quotation mark, a backslash or the end of the text.
    const unsigned char interesting[] = {0x00, 0x1f, '"',  '\\', 'a',  0x7f, 0x80, 0xbf, 0xc2,
                                         0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf7, 0xf8, 0xff};
    for (int n = 0; n < 3000; ++n) {
        // Lengths run from 0 to 11, short enough that many sequences are cut off by the end of the
        // string.
        std::string t(rng() % 12, '\0');
        for (char& c : t)
            c = static_cast<char>(rng() % 2 ? interesting[rng() % sizeof interesting] : rng() % 256);
        // Stops at the first difference, and the fixed seed makes the same text come up again on
        // the next run.
        ASSERT_EQ(quotedAscii(t), quotedByDocument(t)) << testing::PrintToString(t);
    }
}

}  // namespace
