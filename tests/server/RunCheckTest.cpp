// The upload checks of a run, against its map's geometry as the server reads it: forged runs, each made
// from a real recorded run by one patch, are refused with 422 and a log line naming their check; what
// real devices record (equal stamps, long frames, an older client's finish after a gap) passes; and so
// does every run the game's built-in driver records on every PvP map with every car, at the starting and
// at the full upgrade levels, and runs scripted to crash, flip, fall into a chasm and run out of fuel.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "game/levelgeom/LevelGeometry.h"
#include "server/RunCheck.h"
#include "server/ServerTestSupport.h"

using CARGAME::CCarGameRepObj;
using kserver::RunCheck;
using kserver::RunVerdict;
using servertest::Client;
using servertest::ServerHarness;
using testsupport::runProcess;

namespace {

std::vector<unsigned char> bytesOf(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

CCarGameRepObj houseRun(const std::string& map) {
    CCarGameRepObj rep;
    std::vector<unsigned char> b =
        bytesOf(testsupport::readFile(servertest::houseDir() + "/" + map + ".rep"));
    EXPECT_TRUE(rep.readVersion2_old(b.data(), b.size())) << map;
    return rep;
}

std::vector<unsigned char> encoded(const CCarGameRepObj& rep) {
    std::vector<unsigned char> out;
    EXPECT_TRUE(rep.encode(&out));
    return out;
}

// Every shipped map's geometry, read as the server reads its catalogue's.
const LevelGeometry* levelOf(const std::string& map) {
    static std::map<std::string, LevelGeometry> levels;
    auto it = levels.find(map);
    if (it == levels.end())
        it = levels.emplace(map, LevelGeometry::read(servertest::levelText(map), map)).first;
    EXPECT_TRUE(it->second.ok() && it->second.hasEnd() && it->second.ground().size() > 100) << map;
    return &it->second;
}

RunVerdict verdictOf(const std::vector<unsigned char>& bytes) {
    CCarGameRepObj rep;
    return RunCheck::check(bytes, &rep, levelOf);
}

kengine::Vec2& body(CCarGameRepObj& rep, size_t k) {
    return rep.m_vecRepPosSequence[k].mapPosAngle["carBody"].pos;
}

TEST(RunCheck, ForgedRunsAreRefusedWith422AndALogLineNamingTheirCheck) {
    ServerHarness server(false);
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    int ann = c.registerName("Ann"), bo = c.registerName("Bo");
    ASSERT_EQ(c.match(ann, "Ann").body, " ");
    int match = Client::json(c.match(bo, "Bo"))["pvpArray"][0]["pvpId"].asInt();
    std::string map = Client::entry(c.query(ann), match)["map_0"].asString();
    const CCarGameRepObj real = houseRun(map);
    ASSERT_GT(real.m_fFinishTime, 61.0f) << "the house runs record 60 s, then the finish after a gap";
    ASSERT_GT(real.m_vecRepPosSequence.size(), 200u);
    const float finish = real.m_fFinishTime;

    // One patch of the real run per check.
    auto patched = [&](const std::function<void(CCarGameRepObj&)>& f) {
        CCarGameRepObj rep = real;
        f(rep);
        return encoded(rep);
    };
    std::vector<unsigned char> version300 = encoded(real);
    version300[0] = 300 & 0xff;
    version300[1] = 300 >> 8;
    std::vector<unsigned char> padded = encoded(real);
    padded.resize(padded.size() + 400 * 1024, 0);
    // No sample: the file of a one-sample run with its count set to 0 and the sample cut off.
    std::vector<unsigned char> noSample = patched([](CCarGameRepObj& r) { r.m_vecRepPosSequence.resize(1); });
    noSample.resize(noSample.size() - (4 + 3 * CCarGameRepObj::kPartEntryBytes));
    std::memset(noSample.data() + noSample.size() - 4, 0, 4);
    std::vector<unsigned char> truncated = encoded(real);
    truncated.resize(truncated.size() - 7);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        float time;
        const char* check;
    } cases[] = {
        {"version 300", version300, finish, "version"},
        {"truncated", truncated, finish, "parse"},
        {"padded by 400 KB", padded, finish, "trailing bytes"},
        {"no sample", noSample, finish, "samples"},
        {"the parts of another car",
         patched([](CCarGameRepObj& r) { r.m_vecCarComponents[0].strCarKey = "rally"; }), finish, "car keys"},
        {"chassis positions whose difference overflows", patched([](CCarGameRepObj& r) {
             body(r, 0).x = -3e38f;
             body(r, 5).x = 3e38f;
         }),
         finish, "finite positions"},
        {"two samples swapped in time", patched([](CCarGameRepObj& r) {
             std::swap(r.m_vecRepPosSequence[10].fTime, r.m_vecRepPosSequence[11].fTime);
         }),
         finish, "sample times"},
        {"finish patched to 1.0 s", patched([](CCarGameRepObj& r) { r.m_fFinishTime = 1.0f; }), 1.0f,
         "finish time"},
        {"a jump of 60 m in 0.2 s", patched([](CCarGameRepObj& r) { body(r, 100).x += 60 * 48; }), finish,
         "speed"},
        // Each step of it alone could be a long frame's; over a few seconds it is far too fast.
        {"the whole run ten times as fast", patched([](CCarGameRepObj& r) {
             for (auto& s : r.m_vecRepPosSequence) s.fTime /= 10;
             r.m_fFinishTime /= 10;
         }),
         finish / 10, "speed"},
        // The run stopped halfway along the level, with a finish at its last sample.
        {"a finish patched onto a run that never reached the end", patched([&](CCarGameRepObj& r) {
             float half = levelOf(map)->endX() / 2 * RunCheck::kPixelsPerMetre;
             auto& s = r.m_vecRepPosSequence;
             while (s.size() > 1 && s.back().mapPosAngle["carBody"].pos.x > half) s.pop_back();
             r.m_fFinishTime = s.back().fTime;
         }),
         -2, "finish"},
        // Two seconds of the run 3 m lower, each step a short one: only the ground tells.
        {"samples under the ground", patched([](CCarGameRepObj& r) {
             for (size_t k = 50; k <= 60; ++k) body(r, k).y -= 3 * 48;
         }),
         finish, "ground"},
        // Every other sample of 6 s 3 m lower: each dip alone is shorter than a moment.
        {"every other sample under the ground", patched([](CCarGameRepObj& r) {
             for (size_t k = 50; k <= 80; k += 2) body(r, k).y -= 3 * 48;
         }),
         finish, "ground"},
    };
    for (Case& k : cases) {
        // A time of -2: the forged run's own finish time.
        if (k.time == -2) {
            CCarGameRepObj rep;
            ASSERT_TRUE(rep.readVersion2_old(k.bytes.data(), k.bytes.size())) << k.what;
            k.time = rep.m_fFinishTime;
        }
        EXPECT_EQ(verdictOf(k.bytes).check, k.check) << k.what << ": " << verdictOf(k.bytes).detail;
        EXPECT_EQ(c.upload(match, 0, ann, k.time, k.bytes).status, 422) << k.what;
    }
    // Nothing was stored: the real run is still the one expected.
    EXPECT_EQ(c.upload(match, 0, ann, finish, encoded(real)).status, 200);
    // The request log is written once the answer is out, so the last lines may still be on their way.
    auto logged = [&](const std::string& check) {
        for (const std::string& line : server.log())
            if (line.find("status=422 result=\"refused: replay fails the " + check + " check") !=
                std::string::npos)
                return true;
        return false;
    };
    for (const Case& k : cases) {
        for (int i = 0; i < 200 && !logged(k.check); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(logged(k.check)) << k.what;
    }
}

// The request paths read only the chassis of each sample; the game and its ghosts read every part.
// Both readings must take and refuse the same files, with the same reasons and the same verdicts, and
// agree on every sample's time, chassis and rebuilt parts.
void expectReadingsAgree(const std::vector<unsigned char>& bytes, const std::string& what) {
    CCarGameRepObj full;
    CARGAME::CCarGameRepTrack track;
    bool fullOk = full.readVersion2_old(bytes.data(), bytes.size());
    bool trackOk = track.read(bytes.data(), bytes.size());
    ASSERT_EQ(fullOk, trackOk) << what << ": " << full.lastError() << " / " << track.lastError();
    EXPECT_EQ(full.lastError(), track.lastError()) << what;
    if (fullOk) {
        EXPECT_EQ(full.bytesRead(), track.bytesRead()) << what;
        EXPECT_EQ(full.m_nVersion, track.m_nVersion) << what;
        EXPECT_EQ(full.m_timeStamp.nSeconds, track.m_timeStamp.nSeconds) << what;
        EXPECT_EQ(full.m_timeStamp.nMicroseconds, track.m_timeStamp.nMicroseconds) << what;
        EXPECT_EQ(full.m_strMapKey, track.m_strMapKey) << what;
        EXPECT_EQ(full.m_fFinishTime, track.m_fFinishTime) << what;
        EXPECT_EQ(full.m_fDuration, track.m_fDuration) << what;
        EXPECT_EQ(full.m_vecPartCounts, track.m_vecPartCounts) << what;
        ASSERT_EQ(full.m_vecChangeCarTime.size(), track.m_vecChangeCarTime.size()) << what;
        for (size_t i = 0; i < full.m_vecChangeCarTime.size(); ++i) {
            EXPECT_EQ(full.m_vecChangeCarTime[i].strCarKey, track.m_vecChangeCarTime[i].strCarKey) << what;
            EXPECT_EQ(full.m_vecChangeCarTime[i].fTime, track.m_vecChangeCarTime[i].fTime) << what;
            EXPECT_EQ(full.m_vecCarComponents[i].strCarKey, track.m_vecCarComponents[i].strCarKey) << what;
            EXPECT_EQ(full.m_vecCarComponents[i].vecNames, track.m_vecCarComponents[i].vecNames) << what;
        }
        ASSERT_EQ(full.m_vecRepPosSequence.size(), track.m_vecSamples.size()) << what;
        for (size_t k = 0; k < track.m_vecSamples.size(); ++k) {
            const CARGAME::REP_POS_SEQUENCE& f = full.m_vecRepPosSequence[k];
            const CARGAME::REP_CHASSIS_SAMPLE& t = track.m_vecSamples[k];
            const CARGAME::POSANGLE& body = f.mapPosAngle.at("carBody");
            bool finite = true;
            for (const auto& part : f.mapPosAngle)
                finite = finite && std::isfinite(part.second.pos.x) && std::isfinite(part.second.pos.y);
            ASSERT_TRUE(f.fTime == t.fTime && body.pos.x == t.body.pos.x && body.pos.y == t.body.pos.y &&
                        body.fAngle == t.body.fAngle && finite == t.bFinite)
                << what << ": sample " << k;
        }
    }
    CCarGameRepObj againFull;
    CARGAME::CCarGameRepTrack againTrack;
    // Only the shipped maps: a corrupted key names none.
    auto known = [](const std::string& map) -> const LevelGeometry* {
        static const std::set<std::string> maps = [] {
            std::set<std::string> keys;
            for (const auto& entry : std::filesystem::directory_iterator(servertest::houseDir()))
                keys.insert(entry.path().stem().string());
            return keys;
        }();
        return maps.count(map) ? levelOf(map) : nullptr;
    };
    RunVerdict a = RunCheck::check(bytes, &againFull, known);
    RunVerdict b = RunCheck::check(bytes, &againTrack, known);
    EXPECT_EQ(a.check, b.check) << what;
    EXPECT_EQ(a.detail, b.detail) << what;
}

void putFloat(std::vector<unsigned char>* b, size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = static_cast<unsigned char>(u >> (8 * i));
}

TEST(RunCheck, TheChassisReadingAgreesWithTheFullReadingOnEveryFile) {
    // The house's runs of every shipped map, and the fuzz target's seeds (which are damaged further).
    struct File {
        std::string name;
        std::vector<unsigned char> bytes;
        bool seed;
    };
    std::vector<File> files;
    for (const std::string& dir :
         {servertest::houseDir(), std::string(KESTRUN_SOURCE_DIR) + "/tests/data/fuzz/replay"})
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files.push_back({entry.path().string(), bytesOf(testsupport::readFile(entry.path().string())),
                             dir != servertest::houseDir()});
    ASSERT_FALSE(files.empty());
    for (const auto& [name, bytes, seed] : files) {
        SCOPED_TRACE(name);
        expectReadingsAgree(bytes, "as shipped");
        // The seeds cut everywhere in the header and the first samples, then at every entry's bounds,
        // and every header byte at its extremes.
        for (size_t n = 0; seed && n < bytes.size(); n += n < 1024 ? 1 : CCarGameRepObj::kPartEntryBytes)
            expectReadingsAgree({bytes.begin(), bytes.begin() + long(n)}, "cut at " + std::to_string(n));
        for (size_t at = 0; seed && at < std::min<size_t>(bytes.size(), 512); ++at)
            for (unsigned char v : {0x00, 0x7f, 0x80, 0xff}) {
                std::vector<unsigned char> b = bytes;
                b[at] = v;
                expectReadingsAgree(b, "byte " + std::to_string(at) + " set to " + std::to_string(v));
            }
        std::vector<unsigned char> longer = bytes;
        longer.push_back(0);
        expectReadingsAgree(longer, "a byte after the end");

        // The samples after the first are 4 + 3 × 13 bytes each, at the end of the file.
        CCarGameRepObj rep;
        ASSERT_TRUE(rep.readVersion2_old(bytes.data(), bytes.size()));
        const size_t stride = 4 + 3 * CCarGameRepObj::kPartEntryBytes;
        const size_t count = rep.m_vecRepPosSequence.size();
        ASSERT_GT(count, 8u);
        auto entryAt = [&](size_t sample, size_t entry) {
            return bytes.size() - (count - sample) * stride + 4 + entry * CCarGameRepObj::kPartEntryBytes;
        };
        // Any part's index in any entry: a sample without a chassis, two chassis entries, a rigid part
        // recorded in the sample itself, an index past the car's names.
        for (size_t entry = 0; entry < 3; ++entry)
            for (int index = 0; index < 256; ++index) {
                std::vector<unsigned char> b = bytes;
                b[entryAt(3, entry)] = static_cast<unsigned char>(index);
                expectReadingsAgree(
                    b, "entry " + std::to_string(entry) + " names part " + std::to_string(index));
            }
        // Coordinates far out, where the rebuilt parts stay finite and where they overflow.
        for (size_t field = 0; field < 3; ++field)
            for (float v : {1e30f, 1e37f, 2e37f, 1e38f, 3e38f, -3e38f}) {
                std::vector<unsigned char> b = bytes;
                for (size_t entry = 0; entry < 3; ++entry) putFloat(&b, entryAt(7, entry) + 1 + 4 * field, v);
                expectReadingsAgree(b, "field " + std::to_string(field) + " at " + std::to_string(v));
            }
    }
}

// The speed rule pair by pair, as plainly as it reads: every two kept samples up to the window apart
// (no gap longer than kSpeedGap between them), the first pair farther apart than its bound refused.
std::string plainSpeedVerdict(const CCarGameRepObj& rep) {
    std::vector<std::pair<float, kengine::Vec2>> kept;
    for (const auto& s : rep.m_vecRepPosSequence) {
        std::pair<float, kengine::Vec2> now{s.fTime, s.mapPosAngle.at("carBody").pos};
        if (!kept.empty() && !(now.first > kept.back().first))
            kept.back() = now;
        else
            kept.push_back(now);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t j = i + 1; j < kept.size() && j - i <= RunCheck::kSpeedWindowSamples; ++j) {
            if (kept[j].first - kept[j - 1].first > RunCheck::kSpeedGap) break;
            double dt = double(kept[j].first) - double(kept[i].first);
            if (dt > RunCheck::kSpeedWindow) break;
            kengine::Vec2 d = kept[j].second - kept[i].second;
            double metres = std::hypot(double(d.x), double(d.y)) / RunCheck::kPixelsPerMetre;
            double allowed = RunCheck::kMaxSpeed * (dt + RunCheck::kStampSlack) + RunCheck::kReviveLift;
            if (metres > allowed) {
                char buf[160];
                snprintf(buf, sizeof buf, "the car moved %.1f m in %.2f s (from %.2f s), more than %.1f m",
                         metres, dt, double(kept[i].first), allowed);
                return buf;
            }
        }
    return "";
}

TEST(RunCheck, TheSpeedRuleRefusesExactlyThePairsBeyondTheBound) {
    const CCarGameRepObj real = houseRun("pvp_meadow");
    ASSERT_GT(real.m_vecRepPosSequence.size(), 200u);
    std::vector<std::pair<std::string, CCarGameRepObj>> runs;
    // One sample moved ahead, around the bound of its neighbours (about 45 m over 0.2 s), at the start,
    // the middle and the end; the whole run played faster, around where its top speed meets the bound.
    const size_t last = real.m_vecRepPosSequence.size() - 1;
    for (size_t k : {size_t(0), size_t(1), size_t(100), last - 1, last})
        for (float metres : {20.0f, 35.0f, 40.0f, 42.0f, 44.0f, 46.0f, 50.0f, 80.0f, 300.0f}) {
            CCarGameRepObj r = real;
            body(r, k).x += metres * RunCheck::kPixelsPerMetre;
            runs.emplace_back("sample " + std::to_string(k) + " moved " + std::to_string(metres) + " m", r);
        }
    for (float factor : {1.2f, 1.6f, 1.8f, 2.0f, 2.2f, 2.5f, 3.0f, 5.0f}) {
        CCarGameRepObj r = real;
        for (auto& s : r.m_vecRepPosSequence) s.fTime /= factor;
        r.m_fFinishTime /= factor;
        runs.emplace_back("played " + std::to_string(factor) + " times as fast", r);
    }
    int refused = 0, passed = 0;
    for (const auto& [what, rep] : runs) {
        CCarGameRepObj read;
        RunVerdict v = RunCheck::check(encoded(rep), &read);
        std::string plain = plainSpeedVerdict(rep);
        if (plain.empty()) {
            EXPECT_TRUE(v.ok()) << what << ": " << v.check << ": " << v.detail;
            ++passed;
        } else {
            EXPECT_EQ(v.check, "speed") << what;
            EXPECT_EQ(v.detail, plain) << what;
            ++refused;
        }
    }
    // The table reaches both sides of the bound.
    EXPECT_GT(refused, 0);
    EXPECT_GT(passed, 0);
}

TEST(RunCheck, WhatRealDevicesRecordPasses) {
    const CCarGameRepObj real = houseRun("pvp_meadow");
    struct Case {
        const char* what;
        std::function<void(CCarGameRepObj&)> patch;
    } cases[] = {
        {"the recording as it is (60 s, then the finish after a gap)", [](CCarGameRepObj&) {}},
        {"a run that did not finish", [](CCarGameRepObj& r) { r.m_fFinishTime = -1; }},
        {"a version-2 file (its finish is its last sample)", [](CCarGameRepObj& r) { r.m_nVersion = 2; }},
        // A client without the recorder's rule: the later of two equal stamps stands for both.
        {"two samples with one stamp",
         [](CCarGameRepObj& r) { r.m_vecRepPosSequence[20].fTime = r.m_vecRepPosSequence[19].fTime; }},
        // A sample stamped one step after the one before while the car went on for 0.2 s at full speed:
        // a long frame stamps its samples with the race time of its start.
        {"a long frame at full speed",
         [](CCarGameRepObj& r) {
             float t = r.m_vecRepPosSequence[30].fTime;
             r.m_vecRepPosSequence[31].fTime = t + 1.0f / 60;
             r.m_vecRepPosSequence[31].mapPosAngle["carBody"].pos =
                 r.m_vecRepPosSequence[30].mapPosAngle["carBody"].pos + kengine::Vec2(0.2f * 60 * 48, 0);
         }},
        // A PvP revive lifts the car 1.5 m at once while it stood.
        {"a revive",
         [](CCarGameRepObj& r) {
             r.m_vecRepPosSequence[40].mapPosAngle["carBody"].pos =
                 r.m_vecRepPosSequence[39].mapPosAngle["carBody"].pos + kengine::Vec2(0, 1.5f * 48);
         }},
    };
    for (const Case& k : cases) {
        CCarGameRepObj rep = real;
        k.patch(rep);
        RunVerdict v = verdictOf(encoded(rep));
        EXPECT_TRUE(v.ok()) << k.what << ": " << v.check << ": " << v.detail;
    }
}

// --- runs of the built-in driver, recorded by the game itself

const char* const kCars[] = {"jeep", "buggy", "pickup", "rally", "monster", "moonrover"};

// The game's run of map with car into dir/run.rep; the summary's JSON is given back.
Json::Value record(const std::string& dir, const std::string& map, const std::string& car,
                   const std::vector<std::string>& extra = {"--autopilot"}) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> argv = {testsupport::binPath("kestrun"),
                                     "--race",
                                     map + ":" + car,
                                     "--no-gl",
                                     "--fixed-dt",
                                     "--frames",
                                     "40000",
                                     "--data-dir",
                                     dir,
                                     "--save-replay",
                                     dir + "/run.rep",
                                     "--summary",
                                     dir + "/summary.json",
                                     "--log",
                                     dir + "/run.log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = runProcess(argv, {}, 120);
    EXPECT_EQ(r.exitCode, 0) << map << " " << car << ": " << r.output;
    return Client::json(servertest::Answer{200, testsupport::readFile(dir + "/summary.json")});
}

// What the real runs came closest to the map checks' margins with: the chassis's lowest height over the
// ground (m) and, of finished runs, how far behind the end's x the chassis was at the finish (m).
struct Closest {
    float clearance = 1e9f;
    float finishBehind = -1e9f;
};
Closest& closest() {
    static Closest c;
    return c;
}

// The map checks' bounds keep their margins over what the runs so far came to: no chassis under the
// ground by half the margin (none went under it at all), no finish from more than half the reach away.
void expectMapMarginsHold() {
    EXPECT_GT(closest().clearance, -RunCheck::kGroundMargin / 2);
    EXPECT_LT(closest().finishBehind, RunCheck::kFinishReach / 2);
}

// The run's verdict must be a pass; gives the chassis's top speed between neighbouring samples, m/s.
double expectPasses(const std::string& file, const std::string& what) {
    std::vector<unsigned char> bytes = bytesOf(testsupport::readFile(file));
    EXPECT_FALSE(bytes.empty()) << what << ": no replay written";
    CCarGameRepObj rep;
    RunVerdict v = RunCheck::check(bytes, &rep, levelOf);
    EXPECT_TRUE(v.ok()) << what << ": " << v.check << ": " << v.detail;
    if (v.ok()) {
        const LevelGeometry* level = levelOf(rep.m_strMapKey);
        float clearance = 1e9f, behind = -1e9f;
        for (size_t k = 0; k < rep.m_vecRepPosSequence.size(); ++k) {
            kengine::Vec2 p = body(rep, k) / RunCheck::kPixelsPerMetre;
            float ground = 0;
            if (level->groundAt(p.x, &ground)) clearance = std::min(clearance, p.y - ground);
        }
        if (rep.m_fFinishTime > 0)
            behind =
                level->endX() - body(rep, rep.m_vecRepPosSequence.size() - 1).x / RunCheck::kPixelsPerMetre;
        closest().clearance = std::min(closest().clearance, clearance);
        closest().finishBehind = std::max(closest().finishBehind, behind);
    }
    double top = 0;
    for (size_t k = 1; v.ok() && k < rep.m_vecRepPosSequence.size(); ++k) {
        double dt = rep.m_vecRepPosSequence[k].fTime - rep.m_vecRepPosSequence[k - 1].fTime;
        if (dt <= 0 || dt > RunCheck::kSpeedGap) continue;
        kengine::Vec2 d = body(rep, k) - body(rep, k - 1);
        top = std::max(top, std::hypot(double(d.x), double(d.y)) / RunCheck::kPixelsPerMetre / dt);
    }
    return top;
}

// A save file whose every car has every upgrade at its top level (the catalogue's "start/top" columns).
std::string maxedSave(const testsupport::TempDir& dir) {
    // The game's first start writes the save file; the upgrade levels are then raised in its plain form.
    std::string first = dir.file("first");
    auto r = runProcess({testsupport::binPath("kestrun"), "--race", "pvp_meadow", "--no-gl", "--fixed-dt",
                         "--frames", "5", "--data-dir", first, "--log", dir.file("first.log")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string plain = dir.file("plain.db"), save = dir.file("maxed.db");
    r = runProcess({testsupport::binPath("kestrun-savedb"), "decipher", first + "/data.db", plain});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream csv(std::string(KESTRUN_SOURCE_DIR) + "/assets/config/CarData.csv");
    std::string line;
    std::getline(csv, line);
    std::getline(csv, line);
    std::vector<std::string> header;
    std::stringstream hs(line);
    for (std::string cell; std::getline(hs, cell, ',');) header.push_back(cell);
    auto column = [&](const std::vector<std::string>& row, const std::string& name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return row[i].substr(row[i].find('/') + 1);
        ADD_FAILURE() << "no column " << name;
        return std::string("1");
    };
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(plain.c_str(), &db), SQLITE_OK);
    int cars = 0;
    while (std::getline(csv, line) && !line.empty() && line[0] != '#') {
        std::vector<std::string> row;
        std::stringstream rs(line);
        for (std::string cell; std::getline(rs, cell, ',');) row.push_back(cell);
        std::string key = row[0].substr(0, row[0].find('/'));
        std::string sql =
            "INSERT OR REPLACE INTO CARINFO VALUES('" + key + "'," + column(row, "POWER") + "," +
            column(row, "ENGINE") + "," + column(row, "SUSPENSION") + "," + column(row, "TIRE") + "," +
            column(row, "DOWNFORCE") + "," + column(row, "WEIGHTFACTOR") + "," + column(row, "4WD") + "," +
            column(row, "BOOSTER") + "," + column(row, "MIDAIR") + "," + column(row, "GRAVITYSCALE") + ",'')";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        ++cars;
    }
    sqlite3_close(db);
    EXPECT_EQ(cars, 6);
    r = runProcess({testsupport::binPath("kestrun-savedb"), "encipher", plain, save});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return save;
}

class DriverRuns : public ::testing::TestWithParam<const char*> {};

// Every car, at its starting levels and fully upgraded (the rally car then tops 44 m/s). The
// countryside, a normal map, records the whole run, as head-to-head recordings of whole runs do.
TEST_P(DriverRuns, EveryCarAtEveryUpgradeLevelPasses) {
    testsupport::TempDir dir;
    std::string maxed = maxedSave(dir);
    double rallyTop[2] = {0, 0};
    for (const char* car : kCars)
        for (bool top : {false, true}) {
            std::string run = dir.file(std::string(car) + (top ? "-top" : "-start"));
            std::filesystem::create_directories(run);
            if (top) std::filesystem::copy_file(maxed, run + "/data.db");
            Json::Value s = record(run, GetParam(), car);
            EXPECT_EQ(s["state"].asString(), "over") << car;
            double speed = expectPasses(run + "/run.rep",
                                        std::string(GetParam()) + " " + car + (top ? " fully upgraded" : ""));
            if (std::string(car) == "rally") rallyTop[top] = speed;
        }
    // The upgrades took (the fully upgraded rally car, the fastest, runs well above its start), and the
    // bound keeps its margin over what it reached.
    EXPECT_GT(rallyTop[1], rallyTop[0] + 5)
        << rallyTop[0] << " m/s at the start, " << rallyTop[1] << " fully upgraded";
    EXPECT_LT(rallyTop[1], RunCheck::kMaxSpeed / 1.8);
    expectMapMarginsHold();
}

INSTANTIATE_TEST_SUITE_P(Maps, DriverRuns,
                         ::testing::Values("pvp_crater", "pvp_dunes", "pvp_glacier", "pvp_meadow",
                                           "countryside"));

TEST(ScriptedRuns, RunsThatCrashFlipFallIntoAChasmOrRunOutOfFuelPass) {
    testsupport::TempDir dir;
    auto pulses = [] {
        std::string s;
        for (int f = 10; f < 20000; f += 40)
            s += std::to_string(f) + ", key, right, down\n" + std::to_string(f + 12) + ", key, right, up\n";
        return s;
    };
    struct Case {
        const char* what;
        const char* map;
        const char* car;
        std::string script;
        const char* reason;
    } cases[] = {
        {"full throttle until it lands on its roof", "pvp_crater", "rally", "10, key, right, down\n",
         "DRIVER DOWN"},
        {"reversing until it tips over", "pvp_crater", "jeep", "10, key, left, down\n", "DRIVER DOWN"},
        {"throttle on and off until the driver hits the ground", "pvp_crater", "jeep",
         "10, key, right, down\n100, key, right, up\n101, key, left, down\n300, key, left, up\n"
         "301, key, right, down\n",
         "DRIVER DOWN"},
        // Too slow for the jump: the car falls onto the cliff sensor at the chasm's floor.
        {"short pulses into a chasm", "pvp_meadow", "pickup", pulses(), ""},
        {"one tap, then standing until the tank is dry", "pvp_dunes", "jeep",
         "10, key, right, down\n12, key, right, up\n", "OUT OF FUEL"},
    };
    int n = 0;
    for (const Case& k : cases) {
        std::string run = dir.file("run" + std::to_string(n++));
        std::filesystem::create_directories(run);
        ASSERT_TRUE(testsupport::writeFile(run + "/touches", k.script));
        Json::Value s = record(run, k.map, k.car, {"--touch-script", run + "/touches"});
        EXPECT_EQ(s["reason"].asString(), k.reason) << k.what;
        CCarGameRepObj rep;
        ASSERT_TRUE(rep.readKeep(run + "/run.rep")) << k.what;
        EXPECT_EQ(rep.m_fFinishTime, -1.0f) << k.what << ": the run ends before the finish line";
        expectPasses(run + "/run.rep", k.what);
    }
    expectMapMarginsHold();
}

}  // namespace
