#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>

#include "protocol/RequestBodies.h"
#include "server/RequestReader.h"

using namespace kserver;

namespace {

const kprotocol::BodyCodec kCodec("lamp907312");

TEST(RequestReaderTest, HostileDataIsRefusedWithAReason) {
    RequestReader reader(kCodec);
    struct Case {
        const char* what;
        std::string hex;
    } cases[] = {
        {"bad hex", "zz11"},
        {"odd-length hex", kCodec.encode("{\"id\":42}").substr(1)},
        {"huge", std::string(RequestReader::kMaxDataHex + 2, 'a')},
        {"not JSON", kCodec.encode("{\"id\":")},
        {"not an object", kCodec.encode("[42]")},
        {"string id", kCodec.encode("{\"id\":\"42\"}")},
        {"negative id", kCodec.encode("{\"id\":-4}")},
        {"fractional id", kCodec.encode("{\"id\":4.5}")},
        {"id beyond int32", kCodec.encode("{\"id\":4294967296}")},
        {"id 0", kCodec.encode("{\"id\":0}")},
        {"duplicate keys", kCodec.encode("{\"id\":1, \"id\":2}")},
        {"too deep", kCodec.encode("{\"id\":1, \"x\":[[[[[[[[[[[[1]]]]]]]]]]]]}")},
    };
    for (const Case& c : cases) {
        QueryRequest q;
        std::string why;
        EXPECT_FALSE(reader.readQuery(c.hex, &q, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    QueryRequest q;
    std::string why;
    ASSERT_TRUE(reader.readQuery(kCodec.encode("{\"id\":42}"), &q, &why)) << why;
    EXPECT_EQ(q.id, 42);

    UploadRequest up;
    EXPECT_TRUE(reader.readUpload(kCodec.encode("{\"pvpId\":5, \"round\":0, \"userId\":9, \"time\":-1.00}"),
                                  &up, &why));
    EXPECT_TRUE(reader.readUpload(kCodec.encode("{\"pvpId\":5, \"round\":2, \"userId\":9, \"time\":41.20}"),
                                  &up, &why));
    EXPECT_DOUBLE_EQ(up.time, 41.2);
    for (const char* json :
         {"{\"pvpId\":5, \"round\":0, \"userId\":9, \"time\":\"1\"}",
          "{\"pvpId\":5, \"round\":0, \"userId\":9, \"time\":-3}",
          "{\"pvpId\":5, \"round\":0, \"userId\":9, \"time\":0}",
          "{\"pvpId\":5, \"round\":-1, \"userId\":9, \"time\":1}", "{\"pvpId\":5, \"round\":0, \"time\":1}",
          "{\"pvpId\":true, \"round\":0, \"userId\":9, \"time\":1}"})
        EXPECT_FALSE(reader.readUpload(kCodec.encode(json), &up, &why)) << json;

    MatchRequest m;
    EXPECT_FALSE(reader.readMatch(kCodec.encode("{\"id\":4, \"fbid\":\"\", \"name\":7}"), &m, &why));
    EXPECT_FALSE(reader.readMatch(kCodec.encode("{\"id\":4, \"fbid\":3, \"name\":\"Ann\"}"), &m, &why));
    NameRequest n;
    EXPECT_FALSE(reader.readName(kCodec.encode("{\"id\":3, \"fbid\":\"\", \"name\":\"Ann\"}"), &n, &why));
    EXPECT_TRUE(reader.readName(kCodec.encode("{\"id\":0, \"fbid\":\"\", \"name\":\"A\\\"n\"}"), &n, &why));
    EXPECT_EQ(n.name, "A\"n");
}

TEST(RequestReaderTest, NamesAreTwoToTwelveVisibleCharacters) {
    struct {
        std::string name;
        bool ok;
    } cases[] = {{"Al", true},
                 {"A", false},
                 {"Zoë Ünal", true},
                 {"abcdefghijkl", true},
                 {"abcdefghijklm", false},
                 {"  ", false},
                 {"tab\tname", false},
                 {"\xc3\x28xx", false},
                 {"\xc0\xafxx", false},
                 {"ab\x7f", false},
                 {"日本語", true},
                 {"  A  ", false},                        // blanks cut before the length rule
                 {"\xf0\x9f\x98\x80", true},              // one emoji is two UTF-16 units
                 {"abcdefghijk\xf0\x9f\x98\x80", false},  // 13 units
                 {"\xc2\xa0\xc2\xa0", false},             // blanks of any kind only
                 {"\xe2\x80\x8b\xe2\x80\x8b", false},     // zero-width spaces
                 {"\xe2\x80\xae"
                  "ecilA",
                  false},                             // a right-to-left override
                 {"\xef\xbc\xa1\xef\xbd\x8c", true},  // full-width: "Al" once normalised
                 {"\xef\xb7\xba", false},             // one character, 18 units once normalised
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(RequestReader::isValidName(c.name), c.ok) << c.name;
}

// What the game writes is what the server reads, field for field.
TEST(RequestReaderTest, ReadsTheBodiesTheGameWrites) {
    RequestReader reader(kCodec);
    std::string why;
    QueryRequest q;
    ASSERT_TRUE(reader.readQuery(kCodec.encode(kprotocol::queryJson(42)), &q, &why)) << why;
    EXPECT_EQ(q.id, 42);
    MatchRequest m;
    ASSERT_TRUE(reader.readMatch(kCodec.encode(kprotocol::matchJson(7, "Ann \"A\"")), &m, &why)) << why;
    EXPECT_EQ(m.id, 7);
    EXPECT_EQ(m.name, "Ann \"A\"");
    NameRequest n;
    ASSERT_TRUE(reader.readName(kCodec.encode(kprotocol::nameJson("Bo\\b")), &n, &why)) << why;
    EXPECT_EQ(n.name, "Bo\\b");
    const struct {
        float time;
        double read;
    } times[] = {{41.2f, 41.2}, {-1.0f, -1.0}, {std::numeric_limits<float>::infinity(), -1.0}};
    for (const auto& t : times) {
        UploadRequest up;
        ASSERT_TRUE(reader.readUpload(kCodec.encode(kprotocol::uploadJson(57, 2, 1003, t.time)), &up, &why))
            << t.time << ": " << why;
        EXPECT_EQ(up.pvpId, 57);
        EXPECT_EQ(up.round, 2);
        EXPECT_EQ(up.userId, 1003);
        EXPECT_NEAR(up.time, t.read, 1e-9) << t.time;
        EXPECT_TRUE(RequestReader::isExpectedFileName(kprotocol::replayFileName(57, 2, 1003), up));
    }
    DownloadRequest d;
    ASSERT_TRUE(reader.readDownload(kCodec.encode(kprotocol::downloadJson(57, 2, 1003)), &d, &why)) << why;
    EXPECT_EQ(d.pvpId, 57);
    EXPECT_EQ(d.round, 2);
    EXPECT_EQ(d.userId, 1003);
}

TEST(RequestReaderTest, TheUploadFileNameMustBeTheRunsOwn) {
    UploadRequest up;
    up.pvpId = 57;
    up.round = 2;
    up.userId = 1003;
    EXPECT_TRUE(RequestReader::isExpectedFileName("57_2_1003.rep", up));
    for (const char* bad : {"../57_2_1003.rep", "57_2_1003.rep/..", "57_2_1004.rep", "/etc/passwd", ""})
        EXPECT_FALSE(RequestReader::isExpectedFileName(bad, up)) << bad;
}

}  // namespace

namespace {

// Random and mutated inputs of every kind: the reader answers each with true or false, never a crash.
TEST(RequestReaderTest, SurvivesRandomAndMutatedInput) {
    RequestReader reader(kCodec);
    std::mt19937 rng(1234);
    const std::vector<std::string> seeds = {"{\"id\":42}", "{\"id\":0, \"fbid\":\"\", \"name\":\"Ann\"}",
                                            "{\"pvpId\":5, \"round\":0, \"userId\":9, \"time\":41.20}",
                                            "{\"pvpId\":5, \"round\":0, \"userId\":9}"};
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string plain = seeds[static_cast<size_t>(i) % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits && !plain.empty(); ++k) {
            size_t at = rng() % plain.size();
            switch (rng() % 3) {
                case 0:
                    plain[at] = static_cast<char>(rng() % 256);
                    break;
                case 1:
                    plain.erase(at, 1);
                    break;
                default:
                    plain.insert(at, 1, "{}[]\":,0-9e."[rng() % 12]);
            }
        }
        std::string hex = i % 5 == 0 ? plain : kCodec.encode(plain);  // some raw, undecoded text too
        std::string why;
        QueryRequest q;
        MatchRequest m;
        NameRequest n;
        UploadRequest u;
        DownloadRequest d;
        accepted += reader.readQuery(hex, &q, &why) + reader.readMatch(hex, &m, &why) +
                    reader.readName(hex, &n, &why) + reader.readUpload(hex, &u, &why) +
                    reader.readDownload(hex, &d, &why);
        if (reader.readUpload(hex, &u, &why)) {
            EXPECT_GT(u.pvpId, 0);
            EXPECT_GE(u.round, 0);
        }
    }
    EXPECT_GT(accepted, 0);  // some mutations keep a valid request
}

}  // namespace

namespace {

// One reader serves every thread: refused bodies (one of them past the nesting limit, which throws
// inside the JSON reader) leave nothing behind for the next body a thread reads.
TEST(RequestReaderTest, RefusalsLeaveNothingBehindOnAnyThread) {
    RequestReader reader(kCodec);
    const std::string bad[] = {kCodec.encode("{\"id\":1, \"x\":[[[[[[[[[[[[1]]]]]]]]]]]]}"),
                               kCodec.encode("{\"id\":1, \"id\":2}"), kCodec.encode("{\"id\":"),
                               kCodec.encode("[7]")};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                QueryRequest q;
                std::string why;
                if (reader.readQuery(bad[(i + t) % 4], &q, &why) || why.empty()) ++wrong;
                int id = 1 + t * 1000 + i;
                if (!reader.readQuery(kCodec.encode("{\"id\":" + std::to_string(id) + "}"), &q, &why) ||
                    q.id != id)
                    ++wrong;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
