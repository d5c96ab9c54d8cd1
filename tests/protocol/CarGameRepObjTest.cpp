/*
 * Records a synthetic car run, encodes it and checks what the replay reader gives back, down to
 * the byte positions in the file. recordedRun builds the record from sampleAt, which moves a rigid
 * car so that the right place of each part is known at any time. bytesOf turns the record into
 * bytes that tests measure, damage or truncate before reading them again. Tests that touch the
 * disk use RepFileTest, which points the shared FileUtils at a temporary directory. The last tests
 * cover the recording rules for repeated times and for the car active at a given time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/base/FileUtils.h"
#include "protocol/CarGameRepObj.h"
#include "support/TestSupport.h"

using namespace CARGAME;
using kengine::FileUtils;
using kengine::Vec2;

namespace {

// A car whose parts sit at fixed offsets from the chassis (pixels, chassis angle 0) and move with it.
const std::vector<std::pair<std::string, Vec2>> kParts = {{"carBody", {0, 0}},
                                                          {"wheel1", {-40, -20}},
                                                          {"wheel2", {40, -20}},
                                                          {"human", {5, 30}},
                                                          {"stick", {0, 45}}};

// The offset is given for chassis angle 0. The angle is negated because rotateAbout turns the
// other way from a node angle, so a positive angleDeg carries the part clockwise around the body.
Vec2 partAt(const Vec2& body, float angleDeg, const Vec2& offset) {
    // A clockwise node angle turns the offset clockwise in the y-up world.
    return kengine::rotateAbout(body + offset, body, -angleDeg);
}

REP_POS_SEQUENCE sampleAt(float t) {
    REP_POS_SEQUENCE s;
    s.fTime = t;
    Vec2 body(100 + 300 * t, 200 + 20 * std::sin(t));
    float angle = 35 * std::sin(t * 0.7f);
    for (const auto& [name, offset] : kParts) {
        POSANGLE p;
        p.pos = partAt(body, angle, offset);
        // Wheels turn seven times as far as the chassis, so a reader that gave them the chassis
        // angle would be caught. Other parts share the chassis angle, which is what the reader
        // gives them when it rebuilds them.
        p.fAngle = name.rfind("wheel", 0) == 0 ? angle * 7 : angle;
        s.mapPosAngle[name] = p;
    }
    return s;
}

// Samples are 0.2 apart starting at 0. An empty names list means the parts of kParts in their
// order, which fixes the indices: carBody 0, wheel1 1, wheel2 2, human 3, stick 4. The finish time
// of 12.5 is unrelated to the last sample's time, so the two can't be mistaken for each other.
CCarGameRepObj recordedRun(int samples, std::vector<std::string> names = {}) {
    CCarGameRepObj rep;
    rep.m_strMapKey = "countryside";
    if (names.empty())
        for (const auto& part : kParts) names.push_back(part.first);
    rep.m_vecCarComponents.push_back({"jeep", names});
    rep.m_vecChangeCarTime.push_back({"jeep", 0});
    for (int i = 0; i < samples; ++i) rep.addSample(sampleAt(0.2f * i));
    rep.m_fFinishTime = 12.5f;
    return rep;
}

std::vector<unsigned char> bytesOf(const CCarGameRepObj& rep) {
    std::vector<unsigned char> out;
    EXPECT_TRUE(rep.encode(&out)) << rep.lastError();
    return out;
}

// Overwrites four bytes in place, lowest byte first. Going through uint32_t makes the shifts well
// defined for negative values, so -1 becomes four 0xff bytes. The vector must already reach at +
// 4.
void putI32(std::vector<unsigned char>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
}

class RepFileTest : public ::testing::Test {
protected:
    // FileUtils is one object shared by the whole process, so the old path is kept here and put
    // back in TearDown. Without that, later tests would write into this test's directory.
    void SetUp() override {
        m_oldWritable = FileUtils::getInstance().getWritablePath();
        FileUtils::getInstance().setWritablePath(m_dir.path());
    }
    void TearDown() override { FileUtils::getInstance().setWritablePath(m_oldWritable); }
    std::string writeBytes(const std::string& name, const std::vector<unsigned char>& b) {
        testsupport::writeFile(m_dir.file(name), std::string(b.begin(), b.end()));
        return m_dir.file(name);
    }

    testsupport::TempDir m_dir;
    std::string m_oldWritable;
};

}  // namespace

TEST_F(RepFileTest, WrittenRunReadsBackAndOtherPartsMoveWithTheChassis) {
    CCarGameRepObj rep = recordedRun(40);
    // write takes a name relative to the writable path, while read is given the full path.
    ASSERT_TRUE(rep.write("run.rep")) << rep.lastError();

    CCarGameRepObj back;
    ASSERT_TRUE(back.read(m_dir.file("run.rep"))) << back.lastError();
    EXPECT_EQ(back.m_nVersion, 3);
    EXPECT_EQ(back.m_strMapKey, "countryside");
    EXPECT_FLOAT_EQ(back.m_fFinishTime, 12.5f);
    // The duration is the time of the last of the 40 samples, 7.8, and stays apart from the finish
    // time.
    EXPECT_FLOAT_EQ(back.m_fDuration, 0.2f * 39);
    EXPECT_EQ(back.m_timeStamp.nSeconds, rep.m_timeStamp.nSeconds);
    ASSERT_EQ(back.m_vecPartCounts, std::vector<int32_t>{5});
    EXPECT_EQ(back.m_refSequence.mapPosAngle.size(), 5u);
    ASSERT_EQ(back.m_vecRepPosSequence.size(), 40u);
    // Five parts must come back in each sample although the file holds only carBody and the wheels
    // there. The places of human and stick relative to the chassis come from the one full first
    // sample, hence the small tolerance on positions.
    for (size_t i = 0; i < 40; ++i) {
        const REP_POS_SEQUENCE& want = rep.m_vecRepPosSequence[i];
        const REP_POS_SEQUENCE& got = back.m_vecRepPosSequence[i];
        EXPECT_FLOAT_EQ(got.fTime, want.fTime);
        ASSERT_EQ(got.mapPosAngle.size(), 5u) << "sample " << i;
        for (const auto& [name, pose] : want.mapPosAngle) {
            const POSANGLE& p = got.mapPosAngle.at(name);
            // Main parts are stored; the others are rebuilt to where the rigid car really had them.
            EXPECT_NEAR(p.pos.x, pose.pos.x, 1e-3) << name << " at " << i;
            EXPECT_NEAR(p.pos.y, pose.pos.y, 1e-3) << name << " at " << i;
            if (name == "carBody" || name.rfind("wheel", 0) == 0)
                EXPECT_FLOAT_EQ(p.fAngle, pose.fAngle);
            else
                EXPECT_FLOAT_EQ(p.fAngle, want.mapPosAngle.at("carBody").fAngle);
        }
    }
}

TEST_F(RepFileTest, ByteLayoutStoresTheFirstSampleTwiceIn13ByteEntries) {
    CCarGameRepObj rep = recordedRun(3);
    std::vector<unsigned char> b = bytesOf(rep);
    // Fixed fields take 16 bytes, the map key 4 + 11, the car count 4, and two groups naming
    // "jeep" 12 each, which makes 59. The second group ends with the number of part names.
    size_t header = 4 + 4 + 8 + (4 + 11) + 4 + (4 + 4 + 4) + (4 + 4 + 4);
    // Each name is a four-byte length followed by its characters, here 49 bytes in all.
    size_t names = (4 + 7) + (4 + 6) + (4 + 6) + (4 + 5) + (4 + 5);
    // A sample is a four-byte time and then entries of one index byte and three floats: x, y and
    // angle. The full first sample takes 4 + 5 * 13 = 69 bytes.
    size_t first = 4 + 5 * 13;
    // A four-byte sample count, then 43 bytes for each of the three samples, 133 in all. The whole
    // record is 59 + 49 + 69 + 133 = 310 bytes.
    size_t rest = 4 + 3 * (4 + 3 * 13);
    ASSERT_EQ(b.size(), header + names + first + rest);
    EXPECT_EQ(b[0], 3);
    float finish;
    std::memcpy(&finish, &b[4], 4);
    EXPECT_FLOAT_EQ(finish, 12.5f);
    // First sample: entries in name order "carBody" (0), "human" (3), "stick" (4), "wheel1" (1), "wheel2"
    // (2).
    size_t at = header + names + 4;
    std::vector<int> indices;
    for (int k = 0; k < 5; ++k) indices.push_back(b[at + 13 * k]);
    EXPECT_EQ(indices, (std::vector<int>{0, 3, 4, 1, 2}));
    // The S samples begin with the first one again, main parts only.
    size_t s0 = header + names + first + 4;
    EXPECT_EQ(0, std::memcmp(&b[s0], &b[header + names], 4));
    EXPECT_EQ(b[s0 + 4], 0);
    EXPECT_EQ(b[s0 + 4 + 13], 1);
    EXPECT_EQ(b[s0 + 4 + 26], 2);
    EXPECT_EQ(0, std::memcmp(&b[s0 + 4], &b[at], 13));
}

// The six samples end at 0.2 * 5 = 1.0. Reading back 1.0 instead of the recorded 12.5 shows where
// a version 2 finish time comes from.
TEST_F(RepFileTest, Version2TakesItsFinishTimeFromTheLastSample) {
    CCarGameRepObj rep = recordedRun(6);
    rep.m_nVersion = 2;
    std::vector<unsigned char> b = bytesOf(rep);
    CCarGameRepObj back;
    ASSERT_TRUE(back.read(writeBytes("v2.rep", b))) << back.lastError();
    EXPECT_EQ(back.m_nVersion, 2);
    EXPECT_FLOAT_EQ(back.m_fFinishTime, 1.0f);
    EXPECT_FLOAT_EQ(back.m_fDuration, 1.0f);
}

TEST_F(RepFileTest, RefusedFilesAreDeletedUnlessKept) {
    std::vector<unsigned char> good = bytesOf(recordedRun(4));
    // These offsets follow the layout pinned in the byte layout test, so a change to the format
    // has to be carried over here too. The map key length sits at byte 16.
    size_t carCountAt = 4 + 4 + 8 + 4 + 11;
    size_t partCountAt = carCountAt + 4 + (4 + 4 + 4) + (4 + 4);
    // Counted from the end: four samples of 43 bytes, and the four-byte count before them. The
    // cases below do the same, as the last entry starts 13 bytes from the end, its y lies 8 from
    // the end, and the last sample's carBody entry starts 39 from the end.
    size_t sampleCountAt = good.size() - 4 * (4 + 3 * 13) - 4;
    struct Case {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"version 1", [](auto& b) { putI32(b, 0, 1); }},
        {"version 9", [](auto& b) { putI32(b, 0, 9); }},
        {"no cars", [&](auto& b) { putI32(b, carCountAt, 0); }},
        {"four cars", [&](auto& b) { putI32(b, carCountAt, 4); }},
        {"empty file", [](auto& b) { b.clear(); }},
        {"negative map key length", [](auto& b) { putI32(b, 16, -1); }},
        {"map key longer than the file", [](auto& b) { putI32(b, 16, 1 << 30); }},
        {"huge part-name count", [&](auto& b) { putI32(b, partCountAt, 0x7fffffff); }},
        {"huge sample count", [&](auto& b) { putI32(b, sampleCountAt, 0x40000000); }},
        {"sample count one too many", [&](auto& b) { putI32(b, sampleCountAt, 5); }},
        {"part index past the names", [&](auto& b) { b[b.size() - 13] = 5; }},
        {"a sample without carBody", [&](auto& b) { b[b.size() - 39] = 1; }},
        {"NaN position", [&](auto& b) { putI32(b, b.size() - 8, 0x7fc00000); }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> b = good;
        c.damage(b);
        std::string path = writeBytes("bad.rep", b);
        CCarGameRepObj keep;
        // readKeep has to run first, because read deletes the file it refuses.
        EXPECT_FALSE(keep.readKeep(path)) << c.name;
        EXPECT_FALSE(keep.lastError().empty()) << c.name;
        EXPECT_TRUE(FileUtils::getInstance().isFileExist(path)) << c.name;
        CCarGameRepObj rep;
        EXPECT_FALSE(rep.read(path)) << c.name;
        EXPECT_FALSE(FileUtils::getInstance().isFileExist(path)) << c.name;
    }
    CCarGameRepObj missing;
    EXPECT_FALSE(missing.read(m_dir.file("none.rep")));
}

TEST(RepReaderTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    std::vector<std::string> names = {"carBody", "wheel1", "wheel2", "human", "stick"};
    std::vector<unsigned char> good = bytesOf(recordedRun(5, names));
    CCarGameRepObj whole;
    // The complete buffer must be accepted first, otherwise the refusals below would prove nothing
    // about truncation.
    ASSERT_TRUE(whole.readVersion2_old(good.data(), good.size()));
    for (size_t n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes on the heap, so the sanitizer build sees any read past it.
        std::unique_ptr<unsigned char[]> cut(new unsigned char[n ? n : 1]);
        std::memcpy(cut.get(), good.data(), n);
        CCarGameRepObj rep;
        EXPECT_FALSE(rep.readVersion2_old(cut.get(), n)) << "truncated to " << n << " bytes";
    }
}

TEST(RepReaderTest, ANameListedTwiceIsStoredOnceUnderItsFirstIndex) {
    // "human" stands at 1 and 3, so the list has six names but only five distinct parts. The
    // indices after the duplicate still count it: wheel2 is 4 and stick is 5.
    std::vector<std::string> names = {"carBody", "human", "wheel1", "human", "wheel2", "stick"};
    CCarGameRepObj rep = recordedRun(3, names);
    std::vector<unsigned char> b = bytesOf(rep);
    CCarGameRepObj back;
    ASSERT_TRUE(back.readVersion2_old(b.data(), b.size())) << back.lastError();
    EXPECT_EQ(back.m_vecPartCounts, std::vector<int32_t>{5});
    EXPECT_EQ(back.m_refSequence.mapPosAngle.size(), 5u);
    // "stick" comes after the duplicate in the list and is still rebuilt.
    EXPECT_EQ(back.m_vecRepPosSequence[2].mapPosAngle.count("stick"), 1u);
    EXPECT_EQ(CCarGameRepObj::getComponentIndex("human", names), 1);
    testsupport::LogCapture log;
    // An index has to fit in one byte and 255 stands for a name that isn't found. That leaves 0 to
    // 254 for real parts, which is why a car with 256 names can't be written.
    EXPECT_EQ(CCarGameRepObj::getComponentIndex("roof", names), 255);
    EXPECT_TRUE(log.contains("getComponentIndex -- error -- 1111"));
}

TEST_F(RepFileTest, RecordsThatCannotBeWrittenLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void(CCarGameRepObj&)> spoil;
    } cases[] = {
        {"no sample", [](CCarGameRepObj& r) { r.m_vecRepPosSequence.clear(); }},
        {"part the car does not list",
         [](CCarGameRepObj& r) { r.m_vecRepPosSequence[0].mapPosAngle["roof"]; }},
        {"more than 255 part names",
         [](CCarGameRepObj& r) { r.m_vecCarComponents[0].vecNames.resize(256, "spare"); }},
        {"no car change", [](CCarGameRepObj& r) { r.m_vecChangeCarTime.clear(); }},
        {"a later sample without wheel2",
         [](CCarGameRepObj& r) { r.m_vecRepPosSequence[1].mapPosAngle.erase("wheel2"); }},
    };
    for (const Case& c : cases) {
        // An older file is put in place first, so the test shows that a failed write also removes
        // what was there before and leaves no stale replay under that name.
        testsupport::writeFile(m_dir.file("old.rep"), "old");
        CCarGameRepObj rep = recordedRun(3);
        c.spoil(rep);
        EXPECT_FALSE(rep.write("old.rep")) << c.name;
        EXPECT_FALSE(FileUtils::getInstance().isFileExist(m_dir.file("old.rep"))) << c.name;
    }
}

TEST(RepRecorderTest, ASampleNotLaterThanTheLastReplacesIt) {
    CCarGameRepObj rep;
    // 0.2 replaces the earlier 0.2, and 0.3 replaces 0.4 because it isn't later. What remains is
    // 0, 0.2 and 0.3.
    for (float t : {0.0f, 0.2f, 0.2f, 0.4f, 0.3f}) {
        REP_POS_SEQUENCE s = sampleAt(t);
        // Adding the current size marks which sample survived: the first 0.2 gets 201, and the
        // second gets 202 because two samples are stored by then.
        s.mapPosAngle["carBody"].pos.x = t * 1000 + float(rep.m_vecRepPosSequence.size());
        rep.addSample(s);
    }
    ASSERT_EQ(rep.m_vecRepPosSequence.size(), 3u);
    EXPECT_FLOAT_EQ(rep.m_vecRepPosSequence[1].fTime, 0.2f);
    EXPECT_FLOAT_EQ(rep.m_vecRepPosSequence[1].mapPosAngle["carBody"].pos.x, 202.0f);  // the later one won
    EXPECT_FLOAT_EQ(rep.m_vecRepPosSequence[2].fTime, 0.3f);
}

TEST(RepRecorderTest, ActiveCarCountsLaterChangesStrictlyWhenWritingAndInclusivelyWhenReading) {
    CCarGameRepObj rep;
    // At exactly 5 the strict count still gives jeep (0) and the inclusive one gives truck (1). At
    // 0 the strict count finds no change before it, yet the answer is still the first car.
    rep.m_vecChangeCarTime = {{"jeep", 0}, {"truck", 5}, {"bus", 9}};
    EXPECT_EQ(rep.activeCarIndex(0, false), 0u);
    EXPECT_EQ(rep.activeCarIndex(5, false), 0u);
    EXPECT_EQ(rep.activeCarIndex(5, true), 1u);
    EXPECT_EQ(rep.activeCarIndex(9.5f, false), 2u);
}
