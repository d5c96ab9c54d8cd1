// Head-to-head runs in the race scene: the ghosts of each mode and the map they name, the watch and its
// camera, how each run ends (the replay written, queued and sent in round order), the result pop-up and
// the step it leads to.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/network/HttpClient.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "game/app/GameConstants.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/net/UploadReplay.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/MultiLayer.h"
#include "game/scene/PlayUILayer.h"
#include "game/scene/PvpResultPopWindow.h"
#include "game/util/GameUtil.h"
#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"
#include "support/LoopbackHttpServer.h"

using namespace racetest;
using kengine::Director;
using kengine::FileUtils;

namespace {

const int kSelf = 42, kRival = 99, kMatch = 7;

class PvpRaceTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), false);
        m_oldWritable = FileUtils::getInstance().getWritablePath();
        FileUtils::getInstance().setWritablePath(m_save.path());
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_save.file("data.db"), "pvp-race-test"));
        UserInfo_DB* u = DBHandler::m_instance.getUserInfo();
        u->nUserId = kSelf;
        u->strName = "Ann";
        DBHandler::m_instance.updateUser(u);
        // Uploads go to a loopback server that stores everything.
        m_server.server().Post("/kestrun/pvp", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& f : req.files)
                if (f.first == "file") m_uploaded.push_back(f.second.filename);
            std::string data = req.has_file("data") ? req.get_file_value("data").content : std::string();
            Json::Value v;
            Json::Reader().parse(kprotocol::BodyCodec(kPvpBodyKey()).decoded(data), v);
            Json::Value answer;
            answer["pvpId"] = v["pvpId"];
            answer["round"] = v["round"];
            answer["status"] = 1;
            res.set_content(kprotocol::BodyCodec(kPvpBodyKey()).encode(Json::FastWriter().write(answer)),
                            "text/plain");
        });
        ASSERT_TRUE(m_server.start());
        setServerBaseUrlOverride(m_server.url("/kestrun/"));
        GameNode::s_heroCarFactory = [](const std::string& key) -> RaceCar* {
            return RecordingCar::create(key);
        };
    }
    void TearDown() override {
        kengine::network::HttpClient::getInstance()->shutdown();
        m_server.stop();
        setServerBaseUrlOverride("");
        DBHandler::m_instance.close();
        FileUtils::getInstance().setWritablePath(m_oldWritable);
        RaceTest::TearDown();
    }

    static Json::Value entry(int round, bool rs) {
        Json::Value e;
        e["pvpId"] = kMatch;
        e["round"] = round;
        e["turn"] = true;
        e["rs"] = rs;
        e["c_id"] = kRival;
        e["c_name"] = "Rival";
        e["win"] = 2;
        e["loss"] = 1;
        e["map_" + std::to_string(round)] = "arena";
        e["map_" + std::to_string(round + 1)] = "arena";
        return e;
    }
    // A replay of user on "map": the car moves 96 px (2 m) per 0.2 s.
    void writeRun(int round, int user, float finish, float duration = 10, const std::string& map = "arena") {
        CARGAME::CCarGameRepObj rep;
        rep.m_strMapKey = map;
        rep.m_vecChangeCarTime.push_back({"jeep", 0});
        rep.m_vecCarComponents.push_back({"jeep", {"carBody", "wheel1", "wheel2"}});
        for (float t = 0; t <= duration + 1e-3f; t += 0.2f) {
            CARGAME::REP_POS_SEQUENCE s;
            s.fTime = t;
            for (const char* part : {"carBody", "wheel1", "wheel2"})
                s.mapPosAngle[part].pos = {100 + 480 * t, 200};
            rep.addSample(s);
        }
        rep.m_fFinishTime = finish;
        char name[64];
        snprintf(name, sizeof name, "%d_%d_%d.rep", kMatch, round, user);
        ASSERT_TRUE(rep.write(name));
    }
    GameNode* pvpRace(const Json::Value& e, bool raceThisRound = false) {
        PvpEntry entry = pvpEntryOf(e);
        kengine::Scene* s = GameNode::scene("", "jeep", &entry, raceThisRound, 1);
        Director* d = Director::getInstance();
        if (d->getRunningScene())
            d->replaceScene(s);
        else
            d->runWithScene(s);
        d->applyPendingScene();
        auto* g = static_cast<GameNode*>(s->getChildren().front());
        if (auto* car = dynamic_cast<RecordingCar*>(g->getHero())) car->setFollowBody(false);
        return g;
    }
    static PvpResultPopWindow* resultOf(GameNode* g) {
        for (kengine::Node* n : g->getChildren())
            if (auto* w = dynamic_cast<PvpResultPopWindow*>(n)) return w;
        return nullptr;
    }
    // Runs frames until the run is over and the uploads in flight are answered.
    static void finish(GameNode* g, bool reachEnd) {
        if (reachEnd)
            g->EndNodeTouchedByHero();
        else
            g->carOutOfGas();
        for (int i = 0; i < 40; ++i) g->update(1.0f / 60);
        for (int i = 0; i < 500 && UploadReplay::m_instance.isBusy(); ++i) {
            Director::getInstance()->mainLoop(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<std::string> uploaded() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uploaded;
    }
    static bool queued(int round) {
        return DBHandler::m_instance.isRepUnsent(GameUtil::getUnsentPVPRepKey(kMatch, round));
    }

    testsupport::TempDir m_save;
    std::string m_oldWritable;
    testsupport::LoopbackHttpServer m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_uploaded;
};

}  // namespace

TEST(PvpOutcomeTest, TitlesAndCountsOfARaceAndOfAWatch) {
    struct Against {
        bool finished;
        float t, o;
        const char* title;
        int win, loss;
    } against[] = {
        {true, 41.2f, 41.2f, "YOU LOSE!", 0, 1},  // equal times lose
        {true, 40.0f, 41.2f, "YOU WIN!", 1, 0},  {true, 42.0f, 41.2f, "YOU LOSE!", 0, 1},
        {true, 42.0f, -1, "YOU WIN!", 1, 0},     {false, -1, 41.2f, "YOU LOSE!", 0, 1},
        {false, -1, -1, "IT IS A TIE!", 0, 0},
    };
    for (const Against& c : against) {
        int win = -9, loss = -9;
        EXPECT_EQ(HeadToHead::againstTitle(c.finished, c.t, c.o, &win, &loss), c.title) << c.t << " vs " << c.o;
        EXPECT_EQ(win, c.win);
        EXPECT_EQ(loss, c.loss);
    }
    struct Watch {
        float mine, theirs;
        const char* title;
    } watch[] = {
        {38.5f, 40.0f, "You Win!"},
        {40.0f, 38.5f, "You Lose!"},
        {-1, -1, "IT IS A TIE!"},
        {40.0f, -1, "You Win!"},
        {-1, 40.0f, "You Lose!"},
        {39.0f, 39.0f, "You Win!"}};  // the opponent raced the watched round: equal times are its loss
    for (const Watch& c : watch) EXPECT_EQ(HeadToHead::watchTitle(c.mine, c.theirs), c.title) << c.mine;
    EXPECT_EQ(PvpResultPopWindow::timeText(41.2f), "41.20s");
    EXPECT_EQ(PvpResultPopWindow::timeText(-1), "--");
}

TEST_F(PvpRaceTest, RacingAGhostSendsTheRunAndLeadsToRecordingTheNextRound) {
    writeRun(0, kRival, 41.2f);
    GameNode* g = pvpRace(entry(0, false));
    ASSERT_FALSE(g->isLeavingRace());
    EXPECT_EQ(g->getPvpMode(), kPvpModeAgainst);
    EXPECT_EQ(g->getGameLevelMapKey(), "arena");
    ASSERT_NE(g->getMyRepPlayer(), nullptr);  // the opponent's run, the race's one ghost
    EXPECT_EQ(g->getOppRepPlayer(), nullptr);
    EXPECT_FLOAT_EQ(g->getOppRepTime(), 41.2f);
    EXPECT_EQ(g->getHintLabel()->getString(), "Racing  against Rival");

    g->setGameState(kGameStateRacing);
    for (int i = 0; i < 30; ++i) g->update(1.0f / 60);
    EXPECT_GT(g->getMyRepPlayer()->getProgress(), 0.5f);  // the ghost drives
    g->setRaceTime(41.2f);
    finish(g, true);

    PvpResultPopWindow* pop = resultOf(g);
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->getResult().strTitle, "YOU LOSE!");
    EXPECT_EQ(pop->getSelfScoreLabel()->getString(), "WINS: 2");
    EXPECT_EQ(pop->getOtherScoreLabel()->getString(), "WINS: 2");
    EXPECT_EQ(pop->getSelfTimeLabel()->getString(), "41.20s");
    EXPECT_EQ(pop->getOtherTimeLabel()->getString(), "41.20s");
    EXPECT_EQ(pop->getSelfNameLabel()->getString(), "Ann");
    EXPECT_EQ(pop->getOtherNameLabel()->getString(), "Rival");
    EXPECT_EQ(pop->getEntry().nRound, 1);
    EXPECT_TRUE(pop->getEntry().bRs);
    EXPECT_EQ(pop->getEntry().nLoss, 2) << "the round counted";
    EXPECT_EQ(pop->getEntry().strMap, "arena") << "round 1's map";
    EXPECT_TRUE(FileUtils::getInstance().isFileExist(m_save.file("7_0_42.rep")));
    EXPECT_EQ(uploaded(), std::vector<std::string>{"7_0_42.rep"});
    EXPECT_FALSE(queued(0));  // the server took it
    for (int i = 0; i < 20; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_TRUE(pop->getQueuedLabel() == nullptr || !pop->getQueuedLabel()->isVisible())
        << "nothing waits: no line";

    // The back key does what the button does: the next round, recorded.
    BackButtonHandler::m_instance.BackButtonPressed();
    Director::getInstance()->applyPendingScene();
    auto* next = dynamic_cast<GameNode*>(Director::getInstance()->getRunningScene()->getChildren().front());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getPvpMode(), kPvpModeRecord);
    EXPECT_EQ(next->getPvpInfo().nRound, 1);
}

TEST_F(PvpRaceTest, ARecordingWaitsForTheRoundBeforeItAndAFailedWriteSendsNothing) {
    UnsentPVPRep earlier;
    earlier.strKey = GameUtil::getUnsentPVPRepKey(kMatch, 1);
    earlier.nPvpId = kMatch;
    earlier.nRound = 1;
    ASSERT_TRUE(DBHandler::m_instance.saveUnsentPVPRep(earlier));
    GameNode* g = pvpRace(entry(2, true));
    ASSERT_EQ(g->getPvpMode(), kPvpModeRecord);
    EXPECT_EQ(g->getMyRepPlayer(), nullptr);
    g->setGameState(kGameStateRacing);
    for (int i = 0; i < 20; ++i) g->update(1.0f / 60);
    finish(g, false);
    PvpResultPopWindow* pop = resultOf(g);
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->getResult().strTitle, "RACE SENT!");
    EXPECT_EQ(pop->getSelfTimeLabel()->getString(), "--");
    EXPECT_EQ(pop->getOtherTimeLabel()->getString(), "--");
    EXPECT_EQ(pop->getEntry().nRound, 2);
    EXPECT_TRUE(queued(2));  // saved and queued, not sent: round 1 goes first, from the lobby
    EXPECT_TRUE(uploaded().empty());
    // The title stays, and one line says the run is kept for later.
    ASSERT_NE(pop->getQueuedLabel(), nullptr);
    EXPECT_TRUE(pop->getQueuedLabel()->isVisible());
    EXPECT_EQ(pop->getQueuedLabel()->getString(), PvpResultPopWindow::kQueuedText);
    // It goes when the run has gone.
    DBHandler::m_instance.removeUnsentPVPRep(GameUtil::getUnsentPVPRepKey(kMatch, 2));
    for (int i = 0; i < 20; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_FALSE(pop->getQueuedLabel()->isVisible());
    // The turn is over: the button leads back to the lobby.
    kengine::Scene* lobby = PvpResultPopWindow::nextScene(kPvpModeRecord, "jeep", pop->getEntry());
    ASSERT_FALSE(lobby->getChildren().empty());
    EXPECT_NE(dynamic_cast<MultiLayer*>(lobby->getChildren().front()), nullptr);

    // A run with nothing recorded (ended before its first step) cannot be written: no row, no upload.
    GameNode* h = pvpRace(entry(3, true));
    h->setGameState(kGameStateRacing);
    finish(h, false);
    ASSERT_NE(resultOf(h), nullptr);
    EXPECT_FALSE(queued(3));
    EXPECT_TRUE(uploaded().empty());
}

TEST_F(PvpRaceTest, TheWatchEndsWithTheRunThatEndsItAndFollowsThatGhost) {
    writeRun(0, kSelf, 3.0f, 3.0f);
    writeRun(0, kRival, 4.0f, 4.0f);
    GameNode* g = pvpRace(entry(1, false));
    ASSERT_FALSE(g->isLeavingRace());
    ASSERT_EQ(g->getPvpMode(), kPvpModeWatch);
    ASSERT_NE(g->getMyRepPlayer(), nullptr);
    ASSERT_NE(g->getOppRepPlayer(), nullptr);
    EXPECT_FLOAT_EQ(g->getWatchEndTime(), 3.0f);
    EXPECT_EQ(g->getWatchedRepPlayer(), g->getMyRepPlayer());  // the player's run finished first
    EXPECT_EQ(g->getHintLabel()->getString(), "Tap to watch result");
    ASSERT_NE(g->getPlayUILayer(), nullptr);
    EXPECT_FALSE(g->getPlayUILayer()->getAccelerator()->isVisible()) << "nothing to drive: no pedals";
    EXPECT_FALSE(g->getPlayUILayer()->getBrake()->isVisible());

    g->ccTouchBegan(touchAt(568, 320).get());  // the first tap starts the replays
    EXPECT_EQ(g->getGameState(), kGameStateRacing);
    EXPECT_EQ(g->getHintLabel()->getString(), "Tap to skip");
    for (int i = 0; i < 200 && g->getGameState() == kGameStateRacing; ++i) g->update(1.0f / 60);
    EXPECT_EQ(g->getGameState(), kGameStateOver);
    EXPECT_GT(g->getRaceTime(), 3.0f);
    EXPECT_LT(g->getRaceTime(), 3.1f);
    PvpResultPopWindow* pop = resultOf(g);
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->getResult().strTitle, "You Win!");
    EXPECT_EQ(pop->getMode(), kPvpModeWatch);
    EXPECT_FALSE(g->getHintLabel()->isVisible());
    EXPECT_TRUE(uploaded().empty());  // watching sends nothing
}

TEST_F(PvpRaceTest, WithoutTheOwnRunTheOpponentsNamesTheMapAndNoUsableRunGoesBack) {
    writeRun(0, kRival, -1, 4.0f);
    GameNode* g = pvpRace(entry(1, false));
    ASSERT_FALSE(g->isLeavingRace());
    EXPECT_EQ(g->getMyRepPlayer(), nullptr);
    ASSERT_NE(g->getOppRepPlayer(), nullptr);
    EXPECT_EQ(g->getGameLevelMapKey(), "arena");
    EXPECT_FLOAT_EQ(g->getMyRepTime(), -1);
    EXPECT_FLOAT_EQ(g->getWatchEndTime(), 4.0f);  // neither finished: the longer run
    EXPECT_EQ(g->getWatchedRepPlayer(), g->getOppRepPlayer());

    // A replay naming a map that is not a PvP map of this version is refused like a missing one.
    writeRun(0, kRival, 4.0f, 4.0f, "flat");
    EXPECT_TRUE(pvpRace(entry(1, false))->isLeavingRace());
    writeRun(0, kRival, 4.0f, 4.0f, "../../decode/MapInfo");
    EXPECT_TRUE(pvpRace(entry(0, false))->isLeavingRace());
    GameNode* none = pvpRace(entry(5, false), true);  // no files at all
    EXPECT_TRUE(none->isLeavingRace());
    none->update(1.0f / 60);  // a head-to-head race that cannot run goes back to the lobby
    Director::getInstance()->applyPendingScene();
    EXPECT_NE(dynamic_cast<MultiLayer*>(Director::getInstance()->getRunningScene()->getChildren().front()),
              nullptr);
}

TEST_F(PvpRaceTest, ARunOverAMinuteIsRecordedWholeAndItsGhostIsOnTheGroundAtNinetySeconds) {
    // The recorder drives 110 s at 2 m/s along the ground and finishes.
    GameNode* g = pvpRace(entry(0, true));
    ASSERT_EQ(g->getPvpMode(), kPvpModeRecord);
    auto* car = dynamic_cast<RecordingCar*>(g->getHero());
    ASSERT_NE(car, nullptr);
    float ground = car->getPositionY();
    g->setGameState(kGameStateRacing);
    for (int i = 0; i < 110 * 60; ++i) {
        car->driveTo(2.0f * g->getRaceTime());
        g->update(1.0f / 60);
    }
    finish(g, true);
    ASSERT_TRUE(FileUtils::getInstance().isFileExist(m_save.file("7_0_42.rep")));

    CARGAME::CCarGameRepObj rep;
    ASSERT_TRUE(rep.read(m_save.file("7_0_42.rep")));
    EXPECT_NEAR(rep.m_fFinishTime, 110.0f, 0.05f);
    EXPECT_NEAR(rep.m_fDuration, rep.m_fFinishTime, 1e-4f) << "the last sample is at the finish";
    const auto& samples = rep.m_vecRepPosSequence;
    ASSERT_GT(samples.size(), 550u);
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_LE(samples[i].fTime - samples[i - 1].fTime, 0.2f + 1e-3f) << "no hole at " << samples[i].fTime;

    // The opponent races that run: at 90 s its ghost is where the recorder was, on the ground.
    ASSERT_TRUE(
        testsupport::writeFile(m_save.file("7_0_99.rep"), testsupport::readFile(m_save.file("7_0_42.rep"))));
    GameNode* race = pvpRace(entry(0, false));
    ASSERT_NE(race->getMyRepPlayer(), nullptr);
    race->setGameState(kGameStateRacing);
    race->setRaceTime(90.0f);
    race->update(1.0f / 60);
    CRepPlayer* ghost = race->getMyRepPlayer();
    EXPECT_NEAR(ghost->getCarPosition().x, 2.0f * 90.0f * PTM_RATIO, 2.0f * 0.2f * PTM_RATIO);
    EXPECT_NEAR(ghost->getCarPosition().y, ground, 0.01f);
    EXPECT_FALSE(ghost->isRecordEnded());
    ASSERT_NE(race->getPlayUILayer(), nullptr);
    auto* note = race->getPlayUILayer()->getGhostRecordEndsLabel();
    EXPECT_TRUE(note == nullptr || !note->isVisible());
}

TEST_F(PvpRaceTest, AnOldSixtySecondRunHoldsItsGhostAndItsMarkerSaysTheRecordEnds) {
    // An old file: the first minute, then only the finish sample at 114.25 s.
    CARGAME::CCarGameRepObj rep;
    rep.m_strMapKey = "arena";
    rep.m_vecChangeCarTime.push_back({"jeep", 0});
    rep.m_vecCarComponents.push_back({"jeep", {"carBody", "wheel1", "wheel2"}});
    auto add = [&](float t, float x) {
        CARGAME::REP_POS_SEQUENCE s;
        s.fTime = t;
        for (const char* part : {"carBody", "wheel1", "wheel2"}) s.mapPosAngle[part].pos = {x, 200};
        rep.addSample(s);
    };
    for (int i = 0; i < 300; ++i) add(0.2f * float(i), 100 + 96.0f * float(i));
    add(114.25f, 71910);
    rep.m_fFinishTime = 114.25f;
    ASSERT_TRUE(rep.write("7_0_99.rep"));
    float lastX = 100 + 96.0f * 299;

    GameNode* g = pvpRace(entry(0, false));
    ASSERT_NE(g->getMyRepPlayer(), nullptr);
    EXPECT_FLOAT_EQ(g->getOppRepTime(), 114.25f) << "the finish time still decides the round";
    g->setGameState(kGameStateRacing);
    CRepPlayer* ghost = g->getMyRepPlayer();
    for (float t : {59.9f, 75.0f, 90.0f, 114.0f}) {
        SCOPED_TRACE(t);
        g->setRaceTime(t);
        g->update(1.0f / 60);
        EXPECT_NEAR(ghost->getCarPosition().x, lastX, 0.5f) << "held, not slid through the sky";
        EXPECT_FLOAT_EQ(ghost->getCarPosition().y, 200);
        EXPECT_TRUE(ghost->isRecordEnded());
        auto* note = g->getPlayUILayer() ? g->getPlayUILayer()->getGhostRecordEndsLabel() : nullptr;
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->getString(), "record ends");
    }
    g->setRaceTime(115.0f);
    g->update(1.0f / 60);
    EXPECT_FLOAT_EQ(ghost->getCarPosition().x, 71910) << "at the finish once its time has come";
    EXPECT_FALSE(ghost->isRecordEnded());
    EXPECT_FALSE(g->getPlayUILayer()->getGhostRecordEndsLabel()->isVisible());
}
