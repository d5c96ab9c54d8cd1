// The shared levels client against a scripted loopback server: the answers it accepts, the download's
// checks, the key it sends, and which failures keep a queued run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/network/HttpClient.h"
#include "engine/scene/Director.h"
#include "game/app/GameConstants.h"
#include "game/database/DBHandler.h"
#include "game/net/SharedLevels.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace kengine;
using testsupport::LoopbackHttpServer;
using testsupport::TempDir;

namespace {

const std::string kId = std::string(64, 'a');

TEST(SharedLevelsAnswers, OnlyTheDocumentedShapesAreAccepted) {
    const std::string level =
        "{\"level\":\"" + kId +
        "\",\"name\":\"Hills\",\"author\":\"Ann\",\"theme\":\"country\",\"length_m\":187.2,"
        "\"runs\":3,\"record\":{\"name\":\"Bo\",\"time\":16.07,\"car\":\"jeep\"}}";
    SharedLevels::Page page;
    ASSERT_TRUE(SharedLevels::parsePage("{\"levels\":[" + level + "],\"next\":1}", &page));
    ASSERT_EQ(page.levels.size(), 1u);
    EXPECT_EQ(page.next, 1);
    const SharedLevels::Level& l = page.levels[0];
    EXPECT_EQ(l.id, kId);
    ASSERT_TRUE(l.record.has_value());
    EXPECT_EQ(l.record->name, "Bo");
    EXPECT_EQ(SharedLevels::rowText(l), "Hills  by Ann  -  country  -  187 m  -  record 16.07 s by Bo");
    // The same page object still holds a level and next 1 from the parse above, so this also shows
    // that parsing replaces old contents and turns a null next into -1.
    ASSERT_TRUE(SharedLevels::parsePage("{\"levels\":[],\"next\":null}", &page));
    EXPECT_TRUE(page.levels.empty());
    EXPECT_EQ(page.next, -1);

    // Changes one thing in the good level and wraps it in an otherwise valid page, so a refusal
    // comes from that change. The text in from must occur in level: find would otherwise give npos
    // and replace would throw std::out_of_range.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = level;
        s.replace(s.find(from), from.size(), to);
        return "{\"levels\":[" + s + "],\"next\":null}";
    };
    // The whole-page faults come first: a missing next, for example, is refused although a null
    // one is fine. Then come faults inside one level. The id must be 64 lowercase hex digits,
    // which matters because it also goes into URLs and a local file name.
    const std::string badPages[] = {
        "",
        "[]",
        "{\"levels\":[]}",
        "{\"levels\":{},\"next\":null}",
        "{\"levels\":[],\"next\":\"2\"}",
        with(kId, "../../etc"),
        with(kId, std::string(64, 'A')),
        with("\"runs\":3", "\"runs\":\"3\""),
        with("\"record\":{\"name\":\"Bo\",\"time\":16.07,\"car\":\"jeep\"}", "\"record\":1"),
        with("\"time\":16.07", "\"time\":\"fast\""),
        with("\"name\":\"Hills\",", ""),
    };
    for (const std::string& bad : badPages) {
        SharedLevels::Page p;
        EXPECT_FALSE(SharedLevels::parsePage(bad, &p)) << bad;
    }

    std::string id;
    EXPECT_TRUE(SharedLevels::parseShareAnswer("{\"level\":\"" + kId + "\",\"status\":1,\"new\":true}", &id));
    EXPECT_EQ(id, kId);
    // A well-formed id is not enough without status 1, and status 1 does not excuse a malformed
    // id.
    EXPECT_FALSE(SharedLevels::parseShareAnswer("{\"level\":\"" + kId + "\",\"status\":0}", &id));
    EXPECT_FALSE(SharedLevels::parseShareAnswer("{\"level\":\"x\",\"status\":1}", &id));
    int rank = 0;
    EXPECT_TRUE(SharedLevels::parseRunAnswer("{\"status\":1,\"rank\":3}", &rank));
    EXPECT_EQ(rank, 3);
    // Ranks count from 1, so 0 is refused just like a missing rank.
    EXPECT_FALSE(SharedLevels::parseRunAnswer("{\"status\":1,\"rank\":0}", &rank));
    EXPECT_FALSE(SharedLevels::parseRunAnswer("{\"status\":1}", &rank));
    std::vector<SharedLevels::Run> runs;
    EXPECT_TRUE(SharedLevels::parseRuns(
        "{\"runs\":[{\"rank\":1,\"name\":\"Bo\",\"time\":16.07,\"car\":\"jeep\",\"run\":12}]}", &runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run, 12);
    EXPECT_FALSE(
        SharedLevels::parseRuns("{\"runs\":[{\"rank\":1,\"name\":\"Bo\",\"time\":1,\"car\":\"j\"}]}", &runs));

    // Code 0 means that no reply came. Otherwise a JSON error field is quoted and plain text is
    // cut after its first line. Markup with a control byte, or JSON without an error field, is
    // passed over in favour of the HTTP code.
    struct Error {
        long code;
        std::string body, said;
    } errors[] = {
        {0, "", "no answer from the server"},
        {400, "{\"error\":\"line 3: no terrain\"}", "line 3: no terrain"},
        {401, "the player's key is missing\nmore", "the player's key is missing"},
        {502, "<html>\x01", "HTTP 502"},
        {500, "{\"status\":0}", "HTTP 500"},
    };
    for (const Error& e : errors) EXPECT_EQ(SharedLevels::firstError(e.code, e.body), e.said) << e.body;
    // The search text is percent-encoded byte by byte, so & and = cannot split the query and é
    // becomes its two UTF-8 bytes, %C3%A9. The second call shows that an empty search and page 0
    // leave their parameters out.
    EXPECT_EQ(SharedLevels::listUrl("http://h/kestrun/", SharedLevels::Sort::Popular, "a b&c=d/é", 2),
              "http://h/kestrun/levels?sort=popular&q=a%20b%26c%3Dd%2F%C3%A9&page=2");
    EXPECT_EQ(SharedLevels::listUrl("http://h/kestrun/", SharedLevels::Sort::New, "", 0),
              "http://h/kestrun/levels?sort=new");
    EXPECT_EQ(SharedLevels::idOfMapName("shared:" + kId), kId);
    EXPECT_EQ(SharedLevels::idOfMapName("custom:" + kId), "");
}

// Gives each test its own writable directory, database, player and server. The settings, the
// writable path, the open database and the base URL are process-wide, so TearDown has to undo what
// SetUp and start() change, or it would leak into later tests.
class SharedLevelsClient : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
        m_savedWritable = FileUtils::getInstance().getWritablePath();
        ASSERT_TRUE(FileUtils::getInstance().setWritablePath(m_dir.path()));
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "net-test"));
        UserInfo_DB* u = DBHandler::m_instance.getUserInfo();
        u->nUserId = 42;
        u->strName = "Ann";
        DBHandler::m_instance.updateUser(u);
        DBHandler::m_instance.setPlayerKey(42, std::string(64, 'b'));
    }
    void TearDown() override {
        // The client goes down while the server still runs. The database is closed while m_dir
        // still exists, since members are destroyed after TearDown.
        network::HttpClient::getInstance()->shutdown();
        m_server.stop();
        DBHandler::m_instance.close();
        if (!m_savedWritable.empty()) FileUtils::getInstance().setWritablePath(m_savedWritable);
        setServerBaseUrlOverride("");
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
    }
    // Called after the routes are registered. The path /kestrun/ has to match the prefix in the
    // route patterns.
    void start() {
        ASSERT_TRUE(m_server.start());
        setServerBaseUrlOverride(m_server.url("/kestrun/"));
    }
    TempDir m_dir;
    std::string m_savedWritable;
    LoopbackHttpServer m_server;
};

TEST_F(SharedLevelsClient, ADownloadMustBeTheLevelAskedForAndRaceable) {
    const std::string good =
        testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg");
    const std::string unraceable =
        testsupport::readFile(testsupport::testDataDir() + "/levels/check/no-herocar.svg");
    // The handler reads this through a reference, so each case swaps the file by assigning to it.
    // The id in the request path is ignored, which lets the second case receive a file that does
    // not belong to its id.
    std::string served;
    m_server.server().Get(
        R"(/kestrun/levels/([0-9a-f]+)\.svg)",
        [&](const httplib::Request&, httplib::Response& res) { res.set_content(served, "image/svg+xml"); });
    m_server.server().Get(R"(/kestrun/levels/([0-9a-f]+)/runs)",
                          [&](const httplib::Request&, httplib::Response& res) {
                              res.set_content("{\"runs\":[]}", "application/json");
                          });
    start();
    // A level's id is the SHA-256 of its file. The second case sends a good file under another id,
    // so the id check has to refuse it. The third uses the matching id, so it gets past that check
    // and must fail on being raceable.
    struct Case {
        std::string what, served, askedFor;
        bool ok;
        std::string said;
    } cases[] = {
        {"the level", good, SharedLevels::sha256Hex(good), true, ""},
        {"another file than the id names", good, std::string(64, 'c'), false, "not the level asked for"},
        {"a file that cannot be raced", unraceable, SharedLevels::sha256Hex(unraceable), false,
         "the level cannot be raced"},
    };
    for (const Case& c : cases) {
        served = c.served;
        bool answered = false, ok = false;
        std::string why;
        // The callback writes to locals of this loop pass by reference, so waitForAnswers has to
        // come before they are read or go out of scope.
        SharedLevels::fetchLevel(nullptr, c.askedFor, [&](bool o, const std::string& w, int) {
            answered = true;
            ok = o;
            why = w;
        });
        SharedLevels::waitForAnswers();
        ASSERT_TRUE(answered) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(FileUtils::getInstance().isFileExist(m_dir.file(SharedLevels::levelFile(c.askedFor))), c.ok)
            << c.what << ": a file that fails is not kept";
    }
}

TEST_F(SharedLevelsClient, AQueuedRunStaysUntilTakenOrRefusedForWhatItIs) {
    int code = 200;
    std::string key, data, file;
    m_server.server().Post(R"(/kestrun/levels/([0-9a-f]+)/runs)", [&](const httplib::Request& req,
                                                                      httplib::Response& res) {
        key = req.get_header_value("Kestrun-Key");
        data = req.get_file_value("data").content;
        file = req.get_file_value("file").content;
        res.status = code;
        res.set_content(code == 200 ? "{\"status\":1,\"rank\":2}" : "{\"error\":\"no\"}", "application/json");
    });
    start();
    // Replies that do not condemn the run itself keep it for another try: no answer (0), 401, 404,
    // 409, 429 and 503. With 400, 413 or 422 it is dropped, as it is once accepted with 200.
    struct Case {
        int code;
        bool kept;
    } cases[] = {{0, true},   {401, true},  {404, true},  {409, true},  {429, true},
                 {503, true}, {400, false}, {413, false}, {422, false}, {200, false}};
    for (const Case& c : cases) {
        // Queued anew on each pass because some cases remove it. After a kept case the old entry
        // is still there, yet the count below stays at 1.
        ASSERT_TRUE(SharedLevels::queueRun(kId, "replay bytes", 16.07f, "jeep"));
        ASSERT_TRUE(SharedLevels::hasQueuedRun(kId));
        // Points the client at a loopback port where no connection is expected to succeed. The
        // real URL is put back after the wait, or the following cases would have no server.
        if (c.code == 0) setServerBaseUrlOverride("http://127.0.0.1:1/kestrun/");
        code = c.code;
        bool answered = false, ok = false;
        int rank = 0;
        SharedLevels::sendQueuedRun(nullptr, kId, [&](bool o, int r, int, const std::string&) {
            answered = true;
            ok = o;
            rank = r;
        });
        SharedLevels::waitForAnswers();
        setServerBaseUrlOverride(m_server.url("/kestrun/"));
        ASSERT_TRUE(answered) << c.code;
        EXPECT_EQ(ok, c.code == 200) << c.code;
        EXPECT_EQ(rank, c.code == 200 ? 2 : 0);
        EXPECT_EQ(SharedLevels::hasQueuedRun(kId), c.kept) << c.code;
        EXPECT_EQ(SharedLevels::queuedLevels().size(), c.kept ? 1u : 0u) << c.code;
        // No request reached the handler here, so there is nothing captured to compare.
        if (c.code == 0) continue;
        EXPECT_EQ(key, "42:" + std::string(64, 'b'));
        EXPECT_EQ(file, "replay bytes");
        Json::Value v;
        Json::Reader().parse(data, v);
        // The time went in as a float, and 16.07f is not exactly 16.07, hence the tolerance.
        EXPECT_NEAR(v["time"].asDouble(), 16.07, 1e-5) << data;
        EXPECT_EQ(v["car"].asString(), "jeep");
    }
}

}  // namespace
