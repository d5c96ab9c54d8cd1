// The race scene's recording: samples every 0.2 s of race time, the finish sample, the car records, the
// finish time, the own-best ghost file and the ghost it gives the next race.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/net/SharedLevels.h"
#include "game/replay/CRepPlayer.h"
#include "protocol/CarGameRepObj.h"

using namespace racetest;
using kengine::FileUtils;
using kengine::UserDefault;
using kengine::Vec2;

namespace {

class GameNodeReplayTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        kengine::FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), false);
        m_oldWritable = FileUtils::getInstance().getWritablePath();
        FileUtils::getInstance().setWritablePath(m_save.path());
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_save.file("data.db"), "replay-test"));
        UserDefault::getInstance().setBoolForKey(kKeySaveBestGhost, true);
    }
    void TearDown() override {
        DBHandler::m_instance.close();
        UserDefault::getInstance().setBoolForKey(kKeySaveBestGhost, true);
        FileUtils::getInstance().setWritablePath(m_oldWritable);
        RaceTest::TearDown();
    }

    // A race whose car is a RecordingCar placed by hand, racing from the first frame.
    GameNode* race(RecordingCar** car, const std::string& map = "flat",
                   const Json::Value& pvp = Json::Value()) {
        GameNode* g = readyRace(car, map, pvp);
        g->setGameState(kGameStateRacing);
        return g;
    }
    GameNode* readyRace(RecordingCar** car, const std::string& map = "flat",
                        const Json::Value& pvp = Json::Value()) {
        GameNode::s_heroCarFactory = [](const std::string& key) -> RaceCar* {
            return RecordingCar::create(key);
        };
        GameNode* g = startRace(map, pvp);
        *car = dynamic_cast<RecordingCar*>(g->getHero());
        EXPECT_NE(*car, nullptr);
        if (*car) (*car)->setFollowBody(false);
        return g;
    }
    static void frames(GameNode* g, int n) {
        for (int i = 0; i < n; ++i) g->update(1.0f / 60);
    }
    bool ghostFileExists() const { return FileUtils::getInstance().isFileExist(m_save.file("flat.rep")); }

    testsupport::TempDir m_save;
    std::string m_oldWritable;
};

}  // namespace

TEST_F(GameNodeReplayTest, SamplesEveryFifthOfASecondFromTheFirstStepOfTheRace) {
    RecordingCar* car = nullptr;
    GameNode* g = readyRace(&car);
    frames(g, 30);  // ready: the world steps, the clock stands, nothing is sampled
    EXPECT_TRUE(g->getRecording().m_vecRepPosSequence.empty());

    g->setGameState(kGameStateRacing);
    for (int i = 0; i < 60; ++i) {
        car->driveTo(float(i));
        g->update(1.0f / 60);
    }
    const auto& samples = g->getRecording().m_vecRepPosSequence;
    ASSERT_EQ(samples.size(), 5u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_NEAR(samples[i].fTime, 0.2 * double(i), 1e-4) << i;
        EXPECT_EQ(samples[i].mapPosAngle.size(), 3u);
    }
    EXPECT_FLOAT_EQ(samples[0].mapPosAngle.at("carBody").pos.x, 0);  // taken at the first step
    EXPECT_EQ(g->getRecording().m_strMapKey, "flat");
    ASSERT_EQ(g->getRecording().m_vecChangeCarTime.size(), 1u);
    EXPECT_EQ(g->getRecording().m_vecChangeCarTime[0].strCarKey, "jeep");
    EXPECT_FLOAT_EQ(g->getRecording().m_vecChangeCarTime[0].fTime, 0);
}

TEST_F(GameNodeReplayTest, ASampleIsStampedWithTheStepThatTookIt) {
    // Long frames run many steps; each sample must carry its own step's time, so within a frame the
    // stamps advance with the car (a body moving at 1 m/s) and not with the frame.
    RecordingCar* car = nullptr;
    GameNode* g = race(&car);
    b2BodyDef def;
    def.type = b2_kinematicBody;
    def.linearVelocity.Set(1, 0);
    b2Body* body = g->getWorld()->CreateBody(&def);
    car->onSample = [car, body] { car->driveTo(body->GetPosition().x); };
    const auto& samples = g->getRecording().m_vecRepPosSequence;
    std::vector<size_t> frameStart;
    for (float dt : {0.5f, 1.0f / 60, 0.45f}) {
        frameStart.push_back(samples.size());
        g->update(dt);
    }
    frameStart.push_back(samples.size());

    ASSERT_GE(frameStart[1], 3u);  // the first frame alone takes several samples
    EXPECT_FLOAT_EQ(samples[0].fTime, 0);
    auto lead = [&](size_t i) {
        return samples[i].mapPosAngle.at("carBody").pos.x / PTM_RATIO - samples[i].fTime;
    };
    for (size_t f = 0; f + 1 < frameStart.size(); ++f) {
        for (size_t i = frameStart[f] + 1; i < frameStart[f + 1]; ++i) {
            EXPECT_NEAR(samples[i].fTime - samples[i - 1].fTime, 0.2f, 1e-4) << i;
            EXPECT_NEAR(lead(i), lead(i - 1), 1e-4) << i;
        }
    }
    // Between frames the clock may run ahead of the steps by the part of a step a frame carries over.
    for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GT(samples[i].fTime, samples[i - 1].fTime) << i;
        EXPECT_NEAR(lead(i), lead(0), 1.0f / 60 + 1e-4) << i;
    }
    // The race time itself still moves by whole frames.
    EXPECT_NEAR(g->getRaceTime(), 0.5f + 1.0f / 60 + 0.45f, 1e-5);
}

TEST_F(GameNodeReplayTest, AFinishInALongFrameLeavesNoSampleAfterTheFinishTime) {
    // The car crosses the line in a frame whose later steps already took samples: the finish sample
    // is the last, at the finish time, so the run reads as finished where it ended.
    RecordingCar* car = nullptr;
    GameNode* g = race(&car);
    g->update(0.3f);
    float frameStart = g->getRaceTime();
    car->onUpdate = [g, car] {
        car->driveTo(50);
        g->EndNodeTouchedByHero();
        car->onUpdate = nullptr;
    };
    g->update(0.45f);
    const auto& samples = g->getRecording().m_vecRepPosSequence;
    ASSERT_GE(samples.size(), 2u);
    EXPECT_FLOAT_EQ(samples.back().fTime, frameStart);
    EXPECT_FLOAT_EQ(samples.back().mapPosAngle.at("carBody").pos.x, 50 * PTM_RATIO);
    for (size_t i = 1; i < samples.size(); ++i) EXPECT_GT(samples[i].fTime, samples[i - 1].fTime) << i;
    frames(g, 40);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_FLOAT_EQ(g->getRecording().m_fFinishTime, samples.back().fTime);
}

TEST_F(GameNodeReplayTest, EveryRunIsRecordedWholeUpToTenMinutes) {
    Json::Value record;
    record["turn"] = true;
    record["rs"] = true;
    record["round"] = 0;
    record["map_0"] = "arena";
    struct Case {
        const char* name;
        Json::Value pvp;
        bool saveBest;
        float limit;
    } cases[] = {
        {"own best", Json::Value(), true, 600},
        {"own best switched off", Json::Value(), false, 600},
        {"PvP recording", record, true, 600},
    };
    for (const Case& c : cases) {
        UserDefault::getInstance().setBoolForKey(kKeySaveBestGhost, c.saveBest);
        RecordingCar* car = nullptr;
        GameNode* g = race(&car, c.pvp.isNull() ? "flat" : "arena", c.pvp);
        ASSERT_FLOAT_EQ(g->getRecordLimit(), c.limit) << c.name;
        g->setRaceTime(c.limit - 0.5f);
        frames(g, 120);
        float last = g->getRecording().m_vecRepPosSequence.back().fTime;
        EXPECT_LT(last, c.limit) << c.name;
        EXPECT_GT(last, c.limit - 0.21f) << c.name;
    }
}

TEST_F(GameNodeReplayTest, TheFinishSampleEndsTheRecordingAndReplacesOneOfTheSameTime) {
    RecordingCar* car = nullptr;
    GameNode* g = race(&car);
    while (g->getRecording().m_vecRepPosSequence.size() < 2) g->update(1.0f / 60);
    // The car reaches the line later in the frame that took the sample: the race time is still the
    // sample's, since it moves on only after the frame's steps.
    g->setRaceTime(g->getRecording().m_vecRepPosSequence.back().fTime);
    car->driveTo(50);
    g->EndNodeTouchedByHero();
    ASSERT_EQ(g->getRecording().m_vecRepPosSequence.size(), 2u);
    EXPECT_FLOAT_EQ(g->getRecording().m_vecRepPosSequence.back().mapPosAngle.at("carBody").pos.x,
                    50 * PTM_RATIO);
    frames(g, 40);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_NEAR(g->getRecording().m_fFinishTime, g->getRaceTime(), 1e-6);
    EXPECT_GT(g->getRecording().m_fFinishTime, 0);

    RecordingCar* crashed = nullptr;
    GameNode* h = race(&crashed);
    frames(h, 12);
    h->carOutOfGas();
    frames(h, 40);
    EXPECT_FLOAT_EQ(h->getRecording().m_fFinishTime, -1);
}

TEST_F(GameNodeReplayTest, ARunThatBeatsTheBestIsKeptAsTheNextRacesGhost) {
    struct Case {
        const char* name;
        float metres;
        bool saveBest;
        bool kept;
    } cases[] = {
        {"not further than the best", 100, true, false},
        {"switched off", 300, false, false},
        {"a new best", 300, true, true},
    };
    MapInfo_DB row = DBHandler::m_instance.getMapsDB().at("flat");
    for (const Case& c : cases) {
        row.nBestDistance = 100;
        ASSERT_TRUE(DBHandler::m_instance.updateMap(row));
        UserDefault::getInstance().setBoolForKey(kKeySaveBestGhost, c.saveBest);
        RecordingCar* car = nullptr;
        GameNode* g = race(&car);
        for (int i = 0; i < 30; ++i) {
            car->driveTo(c.metres * float(i + 1) / 30);
            g->update(1.0f / 60);
        }
        g->carOutOfGas();
        frames(g, 40);
        EXPECT_EQ(ghostFileExists(), c.kept) << c.name;
    }

    // The next race on the map races that run as a ghost.
    RecordingCar* car = nullptr;
    GameNode* next = race(&car);
    ASSERT_NE(next->getMyRepPlayer(), nullptr);
    EXPECT_TRUE(next->getMyRepPlayer()->isLoaded());
    EXPECT_EQ(next->getMyRepPlayer()->getParent(),
              next->getGameLayer());  // moved by the camera with the world
    EXPECT_EQ(next->getMyRepPlayer()->getRepObj().m_strMapKey, "flat");
    EXPECT_FLOAT_EQ(next->getMyRepPlayer()->getRepObj().m_fFinishTime, -1);
    frames(next, 40);
    EXPECT_GT(next->getMyRepPlayer()->getCarPosition().x, 100 * PTM_RATIO);
}

TEST_F(GameNodeReplayTest, AGhostFileOfAnotherMapOrDamagedIsNotRaced) {
    RecordingCar* car = nullptr;
    GameNode* g = race(&car, "arena");
    frames(g, 13);
    CARGAME::CCarGameRepObj run = g->getRecording();
    ASSERT_TRUE(run.write("flat.rep"));  // a run of "arena" under the other map's name
    RecordingCar* other = nullptr;
    EXPECT_EQ(race(&other)->getMyRepPlayer(), nullptr);

    testsupport::writeFile(m_save.file("flat.rep"), "\x03\x00\x00\x00garbage");
    EXPECT_EQ(race(&other)->getMyRepPlayer(), nullptr);
    EXPECT_FALSE(ghostFileExists());  // a damaged ghost file is deleted
}

TEST_F(GameNodeReplayTest, ASharedLevelsRecordAndOwnBestAreGhostsInTheGameLayer) {
    RecordingCar* car = nullptr;
    GameNode* g = race(&car);
    frames(g, 13);
    const std::string file = testsupport::testDataDir() + "/levels/flat.svg";
    const std::string svg = testsupport::readFile(file);
    const std::string id = SharedLevels::sha256Hex(svg);
    // The run, as the record holder's and as the player's own best on that level.
    CARGAME::CCarGameRepObj run = g->getRecording();
    run.m_strMapKey = SharedLevels::mapName(id);
    FileUtils::getInstance().createDirectories(m_save.file("shared"));
    ASSERT_TRUE(run.write(SharedLevels::recordFile(id)));
    ASSERT_TRUE(run.write(SharedLevels::bestFile(id)));

    LevelReport report = LevelCheck::checkData(svg, file);
    ASSERT_TRUE(report.raceable()) << report.firstError();
    kengine::Director* d = kengine::Director::getInstance();
    d->replaceScene(GameNode::sharedLevelScene(id, report.readerSvg, "jeep", "flat"));
    d->applyPendingScene();
    auto* shared = static_cast<GameNode*>(d->getRunningScene()->getChildren().front());
    ASSERT_TRUE(shared->isSharedLevel());
    for (CRepPlayer* ghost : {shared->getOppRepPlayer(), shared->getMyRepPlayer()}) {
        ASSERT_NE(ghost, nullptr);
        EXPECT_TRUE(ghost->isLoaded());
        EXPECT_EQ(ghost->getParent(), shared->getGameLayer());
    }
}
