// The lobby and the name pop-up, pressed at their fixed positions, against the built kestrun-server: a
// name registered through the pop-up, a new match paired with a second player, and the turn that
// follows the other player's recording: the play button downloads it, checks it and starts the race.
#include <httplib.h>

#include "engine/ui/EditBox.h"
#include "engine/ui/LabelTTF.h"
#include "game/scene/InputNamePopWindow.h"
#include "game/scene/PvpItemNode.h"
#include "game/scene/PvpSceneTestSupport.h"
#include "support/ChildProcess.h"

using namespace kengine;
using namespace pvptest;

namespace {

// The second player, speaking the protocol directly.
struct OtherPlayer {
    httplib::Client http;
    int id = 0;
    explicit OtherPlayer(int port) : http("127.0.0.1", port) {}
    bool registerName(const std::string& name) {
        auto r = http.Post("/kestrun/updateName", "data=" + hexOf(kprotocol::nameJson(name)),
                           "application/x-www-form-urlencoded");
        id = r && r->status == 200 ? atoi(r->body.c_str()) : 0;
        return id > 0;
    }
    std::string match(const std::string& name) {
        auto r = http.Post("/kestrun/pvp", "match=true&data=" + hexOf(kprotocol::matchJson(id, name)),
                           "application/x-www-form-urlencoded");
        return r && r->status == 200 ? plainOf(r->body) : std::string();
    }
    // The matches of this player as the server lists them.
    std::string query() {
        auto r = http.Post("/kestrun/pvp", "query=true&data=" + hexOf(kprotocol::queryJson(id)),
                           "application/x-www-form-urlencoded");
        return r && r->status == 200 ? plainOf(r->body) : std::string();
    }
    int upload(int pvp, int round, const std::string& map, float time) {
        std::string bytes = replayBytes(map);
        CARGAME::CCarGameRepObj rep;
        rep.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // The whole run played faster or slower, so it still reaches the end, as the server's checks
        // require.
        if (time > 0 && rep.m_fFinishTime > 0) {
            const float scale = time / rep.m_fFinishTime;
            for (auto& s : rep.m_vecRepPosSequence) s.fTime *= scale;
            for (auto& c : rep.m_vecChangeCarTime) c.fTime *= scale;
        }
        rep.m_fFinishTime = time;
        std::vector<unsigned char> out;
        rep.encode(&out);
        httplib::MultipartFormDataItems items = {
            {"file", std::string(out.begin(), out.end()), kprotocol::replayFileName(pvp, round, id),
             "application/octet-stream"},
            {"data", hexOf(kprotocol::uploadJson(pvp, round, id, time)), "", ""}};
        auto r = http.Post("/kestrun/pvp?upload=true", items);
        return r ? r->status : 0;
    }
};

class LobbyServerTest : public PvpSceneTest {
protected:
    void SetUp() override {
        PvpSceneTest::SetUp();
        // The maps the server may name are the game's own.
        MapInfoLoader::m_instance.loadLines(GameUtil::splitLines(
            testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/config/MapInfo.csv")));
    }
};

TEST_F(LobbyServerTest, ANameANewMatchAndTheTurnAfterTheOtherPlayersRecording) {
    testsupport::TempDir serverData;
    testsupport::ChildProcess server(testsupport::binPath("kestrun-server"),
                                     {"--listen", "127.0.0.1:0", "--data", serverData.path(), "--resources",
                                      testsupport::resourcesDir(), "--house-after", "3600"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    setServerBaseUrlOverride("http://127.0.0.1:" + std::to_string(server.port()) + "/kestrun/");

    OtherPlayer bo(server.port());
    ASSERT_TRUE(bo.registerName("Bo"));
    EXPECT_EQ(bo.match("Bo"), " ") << "Bo waits for someone";

    // Ann has no name yet: the pop-up comes first; she types it and confirms.
    MultiLayer* lobby = enterLobby();
    InputNamePopWindow* popup = childOf<InputNamePopWindow>(lobby);
    ASSERT_NE(popup, nullptr);
    tap(Vec2(568, 360));  // the text box
    ASSERT_NE(EditBox::getFocused(), nullptr);
    EditBox::getFocused()->insertText("Ann");
    tap(Vec2(438, 202));  // OK
    pump();
    EXPECT_EQ(childOf<InputNamePopWindow>(lobby), nullptr);
    int ann = DBHandler::m_instance.getUserInfo()->nUserId;
    EXPECT_GT(ann, 0);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->strName, "Ann");
    EXPECT_FALSE(lobby->isWaiting());

    // New match: paired with Bo, who records round 0 first.
    tap(Vec2(150, 400));
    pump();
    ASSERT_EQ(lobby->getRowCount(), 1);
    PvpItemNode* row = lobby->getRow(0);
    EXPECT_EQ(row->getEntry().strOpponentName, "Bo");
    EXPECT_FALSE(row->getEntry().bTurn);
    EXPECT_TRUE(row->getWaitingLabel()->isVisible());
    int pvp = row->getEntry().nPvpId;
    std::string map0 = row->getEntry().strMap;
    EXPECT_EQ(MapInfoLoader::m_instance.getMapType(map0), MAPTYPE_PVP);

    ASSERT_EQ(bo.upload(pvp, 0, map0, 40.0f), 200);

    // Without leaving, the lobby asks again by itself: the same row, in place, now Ann's turn.
    advance(MultiLayer::kRefreshInterval + 1);
    ASSERT_EQ(lobby->getRowCount(), 1);
    EXPECT_EQ(lobby->getRow(0), row) << "updated in place";
    EXPECT_TRUE(row->getEntry().bTurn);
    EXPECT_TRUE(row->getPlayButton()->isVisible());
    EXPECT_FALSE(row->getWaitingLabel()->isVisible());
    EXPECT_EQ(lobby->getStatusText(), "");

    // Back in the lobby it is Ann's turn: play fetches Bo's run, checks it and starts the race.
    lobby = enterLobby();
    pump();
    ASSERT_EQ(lobby->getRowCount(), 1);
    PvpEntry e = lobby->getRow(0)->getEntry();
    EXPECT_TRUE(e.bTurn);
    EXPECT_FALSE(e.bRs);
    EXPECT_EQ(e.nRound, 0);
    tap(Vec2(1016, 560));  // row 0's play button
    pump();
    std::string opp = kprotocol::replayFileName(pvp, 0, bo.id);
    ASSERT_TRUE(fileExists(opp));
    CARGAME::CCarGameRepObj got;
    ASSERT_TRUE(got.readKeep(file(opp)));
    EXPECT_EQ(got.m_strMapKey, map0);
    ASSERT_EQ(m_races.size(), 1u);
    EXPECT_EQ(m_races[0], e);
    network::HttpClient::getInstance()->shutdown();  // lets the kept-alive connections go
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

// The real program, driven by a touch script at the documented points and names: it registers a name,
// asks for a match (paired with the waiting player) and invites a friend.
TEST_F(LobbyServerTest, TheProgramsLobbyIsPlayedByATouchScript) {
    testsupport::TempDir serverData, gameData;
    testsupport::ChildProcess server(testsupport::binPath("kestrun-server"),
                                     {"--listen", "127.0.0.1:0", "--data", serverData.path(), "--resources",
                                      testsupport::resourcesDir(), "--house-after", "3600"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/kestrun/";
    OtherPlayer bo(server.port());
    ASSERT_TRUE(bo.registerName("Bo"));
    ASSERT_EQ(bo.match("Bo"), " ");
    ASSERT_TRUE(testsupport::writeFile(gameData.file("friends.json"),
                                       R"([{"id":"f1","name":"Cy"},{"id":"f2","name":"Dee"}])"));
    ASSERT_TRUE(testsupport::writeFile(gameData.file("touch.txt"),
                                       "1, wait, nameBox, 30\n"
                                       "2, text, Ann\n"
                                       "3, down, 438, 202\n4, up, 438, 202\n"  // OK
                                       "5, idle, 30\n"
                                       "6, down, 150, 400\n7, up, 150, 400\n"  // new match
                                       "8, idle, 30\n"
                                       "9, wait, pvpWaiting0, 30\n"
                                       "10, tap, lobbyInvite\n"
                                       "11, wait, friend1, 30\n"
                                       "12, tap, friend1\n"  // untick Dee
                                       "13, tap, inviteSend\n"
                                       "30, quit\n"));
    testsupport::ProcessResult run = testsupport::runProcess(
        {testsupport::binPath("kestrun"), "--lobby", "jeep", "--no-gl", "--frames", "3600", "--data-dir",
         gameData.path(), "--server", url, "--touch-script", gameData.file("touch.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("post name is "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fbSendRequestCallback : 502, 1"), std::string::npos) << run.output;
    Json::Value line;
    ASSERT_TRUE(PvpAnswer::parseJson(testsupport::readFile(gameData.file("app-requests.jsonl")), &line));
    EXPECT_EQ(line["to"].size(), 1u);
    EXPECT_EQ(line["to"][0].asString(), "f1");

    PvpAnswer::MatchList list;
    ASSERT_TRUE(PvpAnswer::parseMatchList(bo.query(), &list));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].strOpponentName, "Ann");
    EXPECT_TRUE(list.entries[0].bTurn) << "Bo asked first: he records round 0";
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

TEST_F(LobbyServerTest, AMakerAloneSeesTheSearchAndThenTheHousesMatchWithoutLeaving) {
    testsupport::TempDir serverData;
    testsupport::ChildProcess server(testsupport::binPath("kestrun-server"),
                                     {"--listen", "127.0.0.1:0", "--data", serverData.path(), "--resources",
                                      testsupport::resourcesDir(), "--house-after", "0.2"});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    setServerBaseUrlOverride("http://127.0.0.1:" + std::to_string(server.port()) + "/kestrun/");
    OtherPlayer ann(server.port());
    ASSERT_TRUE(ann.registerName("Ann"));
    setPlayer(ann.id, "Ann");

    MultiLayer* lobby = enterLobby();
    pump();
    EXPECT_EQ(lobby->getRowCount(), 0);
    tap(Vec2(150, 400));  // New Match: nobody else is waiting
    pump();
    EXPECT_EQ(lobby->getRowCount(), 0);
    EXPECT_TRUE(lobby->isLookingForOpponent());
    LabelTTF* line = lobby->getLookingLabel();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());

    // The house takes the waiting match; a refresh of the open lobby shows it.
    for (int i = 0; i < 400 && lobby->getRowCount() == 0; ++i) {
        advance(0.25f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(lobby->getRowCount(), 1);
    EXPECT_TRUE(lobby->getRow(0)->getEntry().bTurn) << "the maker records round 0";
    EXPECT_FALSE(lobby->isLookingForOpponent());
    EXPECT_FALSE(line->isVisible());
    network::HttpClient::getInstance()->shutdown();
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

}  // namespace
