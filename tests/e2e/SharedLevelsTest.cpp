// Shared levels through the program against the built kestrun-server: --share and --shared and their
// exit codes, two players racing one level with the built-in driver (the record, its ghost, a better run
// replacing the holder's), and the list screen driven by a touch script (sort, search, a tap that races).
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "game/database/DBHandler.h"
#include "game/net/PvpBodies.h"
#include "game/net/SharedLevels.h"
#include "game/platform/PlatFormUtil.h"
#include "game/util/GameUtil.h"
#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/RequestBodies.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

using testsupport::ProcessResult;
using testsupport::runProcess;

namespace {

// The path comes from KESTRUN_SOURCE_DIR, so these tests read the source tree as well as the built
// programs. This is the level the driver races to its end in the tests below, which is why they
// use it wherever a finished run is needed.
const std::string kExample = std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg";
const std::string kInkscape = testsupport::testDataDir() + "/levels/inkscape/";

// Keeps the last 4000 characters, where a program's final messages are. A log of 5000 characters
// starts at 1000, and a shorter one is kept whole. The size test has to come first, since size()
// is unsigned and the subtraction would wrap round on a short log.
std::string tail(const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); }

// One kestrun-server with a data folder of its own, so levels, players and runs of one test do not
// show up in another. Members are destroyed in reverse order, so the process goes before the
// folder it writes to; keep data declared ahead of process.
struct Server {
    testsupport::TempDir data;
    std::unique_ptr<testsupport::ChildProcess> process;
    Server() {
        // Port 0 lets the system pick a free port, so several servers can run at once, as the
        // first test needs. The --house-after value is passed as a string like every other
        // argument.
        process = std::make_unique<testsupport::ChildProcess>(
            testsupport::binPath("kestrun-server"),
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--data", data.path(), "--resources",
                                     testsupport::resourcesDir(), "--house-after", "3600"});
    }
    // Call this and check its result before port(), base() or any request: with port 0 the real
    // port exists only once the server has bound it.
    bool up() { return process->waitFor("listening on"); }
    int port() const { return process->port(); }
    // Ends with a slash, so callers append "levels/" and an id directly. It asks the process for
    // its port and so cannot be called after process is reset.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()) + "/kestrun/"; }
    // Gives a null value when there is no answer or the status is not 200. Its "levels" or "runs"
    // member is then null too, with size 0, so a failed request shows up in the callers' size
    // checks rather than as a crash.
    Json::Value get(const std::string& path) {
        httplib::Client http("127.0.0.1", port());
        auto r = http.Get(path);
        return r && r->status == 200 ? testsupport::parseJson(r->body) : Json::Value();
    }
    // The rows come in the server's order, which the tests read as rank order: row 0 is the
    // record.
    Json::Value runs(const std::string& id) { return get("/kestrun/levels/" + id + "/runs?top=10")["runs"]; }
};

// A player of the game: a data folder whose save holds a name registered with the server and its key.
struct Player {
    testsupport::TempDir dir;
    std::string name;
    // Stays 0 until join has read the id the server gave.
    int id = 0;
    std::string data() const { return dir.file("data"); }

    // Runs the program on this player's save against the given server and waits for it to end. The
    // test's own arguments go last, so a test can give an option a second time: the "no server"
    // case passes another --server and expects that one to be used.
    ProcessResult kestrun(const Server& server, std::vector<std::string> args, int timeoutSec = 300) const {
        std::vector<std::string> argv = {testsupport::binPath("kestrun"),
                                         "--no-gl",
                                         "--fixed-dt",
                                         "--data-dir",
                                         data(),
                                         "--server",
                                         server.base()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, {}, timeoutSec);
    }
    // Makes the player known on both sides. One frame of the program creates the save, a name
    // request to the server brings an id and a key, and both are then written into that save. It
    // runs before any command that needs the key, and while no program has the save open. False
    // means one of the steps failed.
    bool join(const Server& server, const std::string& who) {
        name = who;
        if (kestrun(server, {"--frames", "1"}).exitCode != 0) return false;  // the save's first start
        httplib::Client http("127.0.0.1", server.port());
        // The name request is a form with one field, data, holding the encoded name JSON. The
        // "new" in the Kestrun-Key header is what asks the server to hand out a key.
        std::string body = "data=" + kprotocol::BodyCodec("lamp907312").encode(kprotocol::nameJson(who));
        auto r = http.Post("/kestrun/updateName", {{"Kestrun-Key", "new"}}, body,
                           "application/x-www-form-urlencoded");
        if (!r || r->status != 200) return false;
        // The answer's body begins with the id in decimal. atoi gives 0 for text that is not a
        // number, and the id test below refuses that.
        id = atoi(r->body.c_str());
        std::string key = r->get_header_value("Kestrun-Key");
        // The key header has the form id:key. For id 7 the prefix is "7:", and a header "7:ab"
        // leaves "ab" to be saved; a header made out for another id fails the comparison.
        std::string prefix = std::to_string(id) + ":";
        if (id <= 0 || key.compare(0, prefix.size(), prefix) != 0) return false;
        DBHandler save;
        if (!save.initWithFile(data() + "/data.db", PlatFormUtil::getOpenUDID())) return false;
        UserInfo_DB* user = save.getUserInfo();
        user->nUserId = id;
        user->strName = who;
        // setPlayerKey takes the id and the bare key separately, so the prefix is cut off here. If
        // updateUser fails the key is not written, but the save is closed either way.
        bool ok = save.updateUser(user) && save.setPlayerKey(id, key.substr(prefix.size()));
        save.close();
        return ok;
    }
};

// The id --share printed, or empty.
std::string sharedId(const ProcessResult& r) {
    // Looks for a line made up of exactly 64 lowercase hex digits, the length of a SHA-256 in hex.
    // The first group matches the line's start, so the id is group 2. An address containing the id
    // does not match, because the digits do not begin its line.
    std::smatch m;
    static const std::regex id("(^|\\n)([0-9a-f]{64})\\n");
    return std::regex_search(r.output, m, id) ? m[2].str() : std::string();
}

// Reads a replay file the game wrote. The reader's result is not passed on, so callers compare
// m_strMapKey with the level's key before relying on the times.
CARGAME::CCarGameRepObj readRun(const std::string& path) {
    CARGAME::CCarGameRepObj rep;
    std::string bytes = testsupport::readFile(path);
    rep.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return rep;
}

}  // namespace

// Runs a table of commands against one server. The cases show the rule for exit codes: 0 when the
// work was done, 1 when the save, the server or the level stands in the way, 2 when an argument or
// the named file is at fault. Each case also looks for the text that tells its reason, since
// several share a code.
TEST(SharedLevels, ShareAndSharedExitCodes) {
    Server server;
    ASSERT_TRUE(server.up()) << server.process->output();
    // keyless does not join, so its save has no key when it tries to share.
    Player ann, keyless;
    ASSERT_TRUE(ann.join(server, "Ann"));
    testsupport::TempDir files;
    // Well-formed SVG with nothing but an empty group: it can be opened and sent, and the refusal
    // then comes as status 400 with exit code 1, unlike the missing file, which gives 2.
    testsupport::writeFile(files.file("note.svg"), "<svg xmlns='http://www.w3.org/2000/svg'><g/></svg>\n");
    ProcessResult shared = ann.kestrun(server, {"--share", kExample, "--name", "Rolling hills"});
    ASSERT_EQ(shared.exitCode, 0) << tail(shared.output);
    const std::string id = sharedId(shared);
    // An assertion that stops the test, because the cases below are built from this id.
    ASSERT_TRUE(SharedLevels::isLevelId(id)) << shared.output;
    EXPECT_NE(shared.output.find(server.base() + "levels/" + id), std::string::npos) << shared.output;

    // Has the right length and digits for an id, so it passes the check of the form and fails only
    // as a level the server does not have. "abc123" in the table fails the form check itself.
    const std::string unknown(64, '0');
    Server gone;  // a port that was a server's and answers no more
    ASSERT_TRUE(gone.up());
    // The address has to be taken while the process object still exists; after the reset base()
    // would go through a null pointer.
    const std::string goneBase = gone.base();
    gone.process.reset();
    // One command line and what must come of it. The player is a pointer because ann and keyless
    // belong to the test, and said may stand anywhere in the output.
    struct Case {
        const char* what;
        const Player* player;
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    } cases[] = {
        {"the same level again is the same id", &ann, {"--share", kExample, "--name", "Again"}, 0, id},
        {"no key in the save",
         &keyless,
         {"--share", kExample, "--name", "Mine"},
         1,
         "the player's key is missing"},
        {"not a level", &ann, {"--share", files.file("note.svg"), "--name", "Note"}, 1, "(400)"},
        {"no such file", &ann, {"--share", files.file("missing.svg"), "--name", "Gone"}, 2, "cannot open"},
        {"no such theme",
         &ann,
         {"--share", kExample, "--name", "Odd", "--theme", "nowhere"},
         2,
         "no map has the theme 'nowhere'"},
        {"no name", &ann, {"--share", kExample}, 2, "--share needs --name NAME"},
        {"an unknown level", &ann, {"--shared", unknown}, 1, "no such level on the server"},
        {"a bad id", &ann, {"--shared", "abc123"}, 2, "bad shared level 'abc123'"},
        {"no server", &ann, {"--shared", id, "--server", goneBase}, 1, "no answer from the server"},
        {"raced and sent",
         &ann,
         {"--shared", id, "--autopilot", "--frames", "12000"},
         0,
         "rank 1 on the shared level"},
    };
    // Expectations rather than assertions, so one failing case does not hide the ones after it.
    // The cases run in table order on the same server and saves; the race comes last and gets rank
    // 1 as the level's first run.
    for (const Case& c : cases) {
        ProcessResult r = c.player->kestrun(server, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << tail(r.output);
        EXPECT_NE(r.output.find(c.said), std::string::npos) << c.what << "\n" << tail(r.output);
    }
}

// Follows one level through its life: shared without a record, raced by Bo, raced by Ann against
// his replay, then improved by Bo. It leans on the built-in driver with --fixed-dt repeating its
// run, so a second race by Bo brings no better time and the faster run has to be made by hand.
TEST(SharedLevels, TwoPlayersRaceALevelAgainstItsRecordAndABetterRunReplacesTheHolders) {
    Server server;
    ASSERT_TRUE(server.up()) << server.process->output();
    Player ann, bo;
    ASSERT_TRUE(ann.join(server, "Ann"));
    ASSERT_TRUE(bo.join(server, "Bo"));
    ProcessResult r =
        ann.kestrun(server, {"--share", kExample, "--name", "Rolling hills", "--theme", "country"});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    const std::string id = sharedId(r);
    ASSERT_FALSE(id.empty()) << r.output;
    Json::Value list = server.get("/kestrun/levels?sort=new");
    ASSERT_EQ(list["levels"].size(), 1u) << list;
    EXPECT_EQ(list["levels"][0]["author"].asString(), "Ann");
    // The record stays null until a run has been accepted.
    EXPECT_TRUE(list["levels"][0]["record"].isNull());

    // Bo downloads it and races it first: the record is his.
    testsupport::TempDir out;
    std::string summary = out.file("bo.json");
    // The frame count is an upper limit that must leave the driver time to finish; the "over"
    // state below shows that it did.
    r = bo.kestrun(server, {"--shared", id, "--autopilot", "--frames", "12000", "--summary", summary});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    EXPECT_NE(r.output.find("rank 1 on the shared level"), std::string::npos) << tail(r.output);
    // The first race has nothing to race against: the server holds no run and Bo's folder holds no
    // best.
    EXPECT_NE(r.output.find("no record's ghost and no best of yours"), std::string::npos) << tail(r.output);
    Json::Value s = testsupport::readJson(summary);
    EXPECT_EQ(s["map"].asString(), "shared:" + id);
    EXPECT_EQ(s["state"].asString(), "over");
    // A run cut short carries a reason, such as OUT OF FUEL, so an empty one stands for reaching
    // the end.
    EXPECT_EQ(s["reason"].asString(), "") << "the run did not reach the end";
    // The id is the SHA-256 of the level's file, so this shows that the stored download is byte
    // for byte what the server lists under that id.
    EXPECT_EQ(SharedLevels::sha256Hex(testsupport::readFile(bo.data() + "/shared/" + id + ".svg")), id);
    CARGAME::CCarGameRepObj best = readRun(bo.data() + "/shared/" + id + ".best.rep");
    EXPECT_EQ(best.m_strMapKey, "shared:" + id);
    EXPECT_FALSE(std::filesystem::exists(bo.data() + "/shared/unsent/" + id + ".json"))
        << "a sent run leaves the queue";
    Json::Value runs = server.runs(id);
    ASSERT_EQ(runs.size(), 1u) << runs;
    EXPECT_EQ(runs[0]["name"].asString(), "Bo");
    EXPECT_EQ(runs[0]["rank"].asInt(), 1);
    // The tolerance is a little over a hundredth of a second, so a time rounded to hundredths in
    // the list still matches the replay's float.
    EXPECT_NEAR(runs[0]["time"].asDouble(), best.m_fFinishTime, 0.011);

    // Ann races against Bo's record: his run is her ghost.
    r = ann.kestrun(server, {"--shared", id, "--autopilot", "--frames", "12000"});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    // The expected time goes through the game's own timeText, so the comparison does not depend on
    // how the text is laid out.
    EXPECT_NE(
        r.output.find("against the record's ghost (" + SharedLevels::timeText(best.m_fFinishTime) + ")"),
        std::string::npos)
        << tail(r.output);
    // The record's replay is kept apart from the player's own best: .record.rep here, .best.rep
    // for Bo above. Its time comes from the replay itself, not from the list, so it is compared as
    // a float without the wider tolerance.
    CARGAME::CCarGameRepObj ghost = readRun(ann.data() + "/shared/" + id + ".record.rep");
    EXPECT_EQ(ghost.m_strMapKey, "shared:" + id);
    EXPECT_FLOAT_EQ(ghost.m_fFinishTime, best.m_fFinishTime);
    // Checks only that the run was sent and ranked; the two rows below show that it was stored
    // beside Bo's.
    EXPECT_NE(r.output.find("rank "), std::string::npos) << tail(r.output);
    runs = server.runs(id);
    ASSERT_EQ(runs.size(), 2u) << runs;

    // The same run again is no better than Bo's own best: nothing is sent.
    r = bo.kestrun(server, {"--shared", id, "--autopilot", "--frames", "12000"});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    EXPECT_NE(r.output.find("your best (" + SharedLevels::timeText(best.m_fFinishTime) + ")"),
              std::string::npos);
    // A rank is printed when a run has been sent, so its absence shows that this one was held
    // back.
    EXPECT_EQ(r.output.find("rank "), std::string::npos) << tail(r.output);

    // A faster run of Bo's waits in his queue (the program ended before it went): the next start sends
    // it, and it takes his earlier run's place.
    CARGAME::CCarGameRepObj faster = best;
    const float scale = 0.97f;
    // Every time in the replay shrinks by the same factor while the positions stay, so the run
    // still reaches the end and its samples, car changes, finish and duration agree. With a finish
    // at 40 s, the new one is 38.8 s and a sample at 10 s moves to 9.7 s.
    for (auto& p : faster.m_vecRepPosSequence) p.fTime *= scale;
    for (auto& c : faster.m_vecChangeCarTime) c.fTime *= scale;
    faster.m_fFinishTime = best.m_fFinishTime * scale;
    faster.m_fDuration = best.m_fDuration * scale;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(faster.encode(&bytes));
    // A queued run is a pair of files named by the level's id: the replay, and a JSON file with
    // the time and the car. Both must be there and must agree on the time.
    testsupport::writeFile(bo.data() + "/shared/unsent/" + id + ".rep",
                           std::string(bytes.begin(), bytes.end()));
    testsupport::writeFile(bo.data() + "/shared/unsent/" + id + ".json",
                           "{\"time\":" + std::to_string(faster.m_fFinishTime) + ",\"car\":\"jeep\"}");
    // Two frames without the driver are too few to finish a race, so a rank in this output can
    // only belong to the queued run.
    r = bo.kestrun(server, {"--shared", id, "--frames", "2"});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    EXPECT_NE(r.output.find("your queued run is rank 1"), std::string::npos) << tail(r.output);
    runs = server.runs(id);
    // Still two rows: a player's better run takes the place of the earlier one instead of being
    // added.
    ASSERT_EQ(runs.size(), 2u) << runs;
    EXPECT_EQ(runs[0]["name"].asString(), "Bo");
    EXPECT_NEAR(runs[0]["time"].asDouble(), faster.m_fFinishTime, 0.011);
}

namespace {

// The rows the list screen showed last, as it logs them.
std::string lastRows(const std::string& log) {
    // Each match overwrites the one before, so the last list shown remains, or an empty string if
    // there was none. The pattern asks for a row count with sort and search, which leaves out the
    // layer's other messages.
    std::string rows;
    static const std::regex line(
        "SharedLevelsLayer: ([0-9]+ rows \\(sort [a-z]+, search \"[^\"]*\"\\)[^\\n]*)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) rows = (*it)[1].str();
    return rows;
}

}  // namespace

// A touch script drives the list screen while the log tells what it showed. Three levels are
// shared and one is raced beforehand, so that each sort order and the search give a result that
// can be told apart. The final tap races the level found, and the summary, the stored file and the
// server's runs must all name that level.
TEST(SharedLevels, TheListScreenSortsSearchesAndATapRacesTheLevel) {
    Server server;
    ASSERT_TRUE(server.up()) << server.process->output();
    Player ann, bo;
    ASSERT_TRUE(ann.join(server, "Ann"));
    ASSERT_TRUE(bo.join(server, "Bo"));
    // The names are chosen against the order of sharing. Newest first gives Zany circle, Arc,
    // Rolling hills; by name it is Arc, Rolling hills, Zany circle; and "circ" is found in one
    // name only.
    struct Level {
        std::string file, name, id;
    } levels[] = {{kExample, "Rolling hills", ""},
                  {kInkscape + "arc.svg", "Arc", ""},
                  {kInkscape + "circle.svg", "Zany circle", ""}};
    for (Level& l : levels) {
        ProcessResult r = ann.kestrun(server, {"--share", l.file, "--name", l.name});
        ASSERT_EQ(r.exitCode, 0) << l.name << "\n" << tail(r.output);
        l.id = sharedId(r);
    }
    // Bo's run on the hills gives it a record, and the most runs.
    ProcessResult r = bo.kestrun(server, {"--shared", levels[0].id, "--autopilot", "--frames", "12000"});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);

    testsupport::TempDir dir;
    // Each step that asks the server for a list is followed by a wait for a row. Rows count from
    // 0, so sharedRow2 stands for a full list of three, while the search leaves one row and waits
    // for sharedRow0. The sort stays on popular during the search, which is why the last list is
    // expected with both.
    std::string script =
        "5, wait, sharedLevels\n6, tap, sharedLevels\n"
        "60, down, 140, 320\n61, up, 140, 320\n"    // the first car
        "110, down, 1000, 56\n111, up, 1000, 56\n"  // start
        "112, wait, sharedRow2\n113, idle\n"
        "120, tap, sharedSortName\n121, idle\n122, wait, sharedRow2\n"
        "130, tap, sharedSortPopular\n131, idle\n132, wait, sharedRow2\n"
        "140, tap, sharedSearchBox\n141, text, circ\n142, tap, sharedSearch\n143, idle\n144, wait, "
        "sharedRow0\n"
        "150, tap, sharedRow0\n151, idle\n"
        // The built-in driver finishes the run; the game-over pop-up says the rank it got.
        "160, wait, sharedRank, 120\n161, idle\n162, quit\n";
    testsupport::writeFile(dir.file("list.script"), script);
    std::string summary = dir.file("summary.json");
    // The script ends the program with quit, so the frame count is only an upper limit. The driver
    // takes over once the tap on the row has started the race.
    std::vector<std::string> argv = {testsupport::binPath("kestrun"),
                                     "--no-gl",
                                     "--fixed-dt",
                                     "--verbose",
                                     "--autopilot",
                                     "--data-dir",
                                     bo.data(),
                                     "--server",
                                     server.base(),
                                     "--frames",
                                     "20000",
                                     "--touch-script",
                                     dir.file("list.script"),
                                     "--summary",
                                     summary};
    r = runProcess(argv, {}, 300);
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    std::vector<std::string> seen;
    static const std::regex line("SharedLevelsLayer: ([^\\n]*)");
    // Keeps all the layer's messages in order, since the lists for the earlier sorts are gone from
    // the screen by the end.
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), line), end; it != end; ++it)
        seen.push_back((*it)[1].str());
    // Compares whole messages, so the count, the sort, the search and the order of all the rows
    // have to fit.
    auto shown = [&](const std::string& rows) {
        return std::find(seen.begin(), seen.end(), rows) != seen.end();
    };
    EXPECT_TRUE(shown("3 rows (sort new, search \"\"): Zany circle | Arc | Rolling hills")) << tail(r.output);
    EXPECT_TRUE(shown("3 rows (sort name, search \"\"): Arc | Rolling hills | Zany circle"))
        << tail(r.output);
    // The search result has to be the last list shown, because the script then taps row 0 of it.
    EXPECT_EQ(lastRows(r.output), "1 rows (sort popular, search \"circ\"): Zany circle") << tail(r.output);
    bool popularFirst = false;
    // rfind with position 0 tests for a prefix. Only the first row is fixed: the other two levels
    // have no runs, and their order between themselves is left open.
    for (const std::string& s : seen)
        if (s.rfind("3 rows (sort popular, search \"\"): Rolling hills", 0) == 0) popularFirst = true;
    EXPECT_TRUE(popularFirst) << "the level with a run leads the popular sort\n" << tail(r.output);
    Json::Value s = testsupport::readJson(summary);
    EXPECT_EQ(s["map"].asString(), "shared:" + levels[2].id) << "the tap raced the level it showed";
    EXPECT_EQ(SharedLevels::sha256Hex(testsupport::readFile(bo.data() + "/shared/" + levels[2].id + ".svg")),
              levels[2].id);
    EXPECT_EQ(s["state"].asString(), "over");
    // The time depends on the run, so only the text around it is checked. Rank 1 is certain
    // because nobody has raced this level before.
    EXPECT_NE(r.output.find("GameOverPopWindow: New best "), std::string::npos) << tail(r.output);
    EXPECT_NE(r.output.find(" - rank 1\n"), std::string::npos) << tail(r.output);
    Json::Value runs = server.runs(levels[2].id);
    ASSERT_EQ(runs.size(), 1u) << runs;
    EXPECT_EQ(runs[0]["name"].asString(), "Bo");
}

// Shares a level from inside a race instead of by --share. The name comes from the text typed in
// the pop-up and the theme from the race's --theme, and both must arrive at the server with the
// player's name as author.
TEST(SharedLevels, F6InALevelRaceSharesItUnderTheNameTyped) {
    Server server;
    ASSERT_TRUE(server.up()) << server.process->output();
    Player ann;
    ASSERT_TRUE(ann.join(server, "Ann"));
    testsupport::TempDir dir;
    // F6 opens the pop-up, and the script waits for its name box before typing, as text sent
    // earlier would have no box to go to. The last wait is for the status that follows the
    // confirmation.
    testsupport::writeFile(dir.file("share.script"),
                           "10, key, f6, down\n11, key, f6, up\n"
                           "12, wait, shareNameBox, 30\n13, text, My hill\n"
                           "14, tap, shareConfirm\n15, idle\n16, wait, shareStatus\n");
    ProcessResult r = ann.kestrun(server, {"--level", kExample, "--theme", "snow", "--frames", "60",
                                           "--touch-script", dir.file("share.script")});
    ASSERT_EQ(r.exitCode, 0) << tail(r.output);
    Json::Value list = server.get("/kestrun/levels?sort=new");
    ASSERT_EQ(list["levels"].size(), 1u) << list << tail(r.output);
    // A reference into list, which therefore has to outlive the checks below.
    const Json::Value& level = list["levels"][0];
    EXPECT_EQ(level["name"].asString(), "My hill");
    EXPECT_EQ(level["author"].asString(), "Ann");
    EXPECT_EQ(level["theme"].asString(), "snow");
    EXPECT_NE(r.output.find("Share: the level is shared as " + level["level"].asString() + ": " +
                            server.base() + "levels/" + level["level"].asString()),
              std::string::npos)
        << tail(r.output);
}

// Keys typed into the share pop-up's name box are the box's: whatever pedal keys the name is typed with,
// the race goes on exactly as when only the letters arrived, and a pedal held when F6 opened the pop-up
// lets go when its key does.
TEST(SharedLevels, KeysTypedIntoTheShareBoxNeverReachThePedals) {
    Server server;
    ASSERT_TRUE(server.up()) << server.process->output();
    Player ann;
    ASSERT_TRUE(ann.join(server, "Ann"));
    // Each key typed as it comes from a keyboard (press, its character, release), or as its character
    // alone; a press without a character moves the caret or nothing.
    auto typed = [](int frame, const std::string& keys, bool withKeys) {
        std::string s;
        for (char c : keys) {
            // The frame number moves on once per character and is shared by its press, text and
            // release. typed(43, "sw", true) puts all three lines for s on frame 43 and those for
            // w on 44; without keys the text lines fall on the same frames, so both scripts stay
            // in step.
            std::string f = std::to_string(frame++), name(1, c);
            if (withKeys) s += f + ", key, " + name + ", down\n";
            s += f + ", text, " + name + "\n";
            if (withKeys) s += f + ", key, " + name + ", up\n";
        }
        return s;
    };
    // Frames 50 to 53 lie after the longest name typed from frame 42 and before the button at 60,
    // so the arrows are pressed while the box is open.
    const std::string arrows =  // the caret goes left and back; up and down move nothing in one line
        "50, key, left, down\n50, key, left, up\n51, key, right, down\n51, key, right, up\n"
        "52, key, up, down\n52, key, up, up\n53, key, down, down\n53, key, down, up\n";
    const std::string f6 = "40, key, f6, down\n40, key, f6, up\n41, wait, shareNameBox, 30\n";
    const std::string cancel = "60, tap, shareCancel\n";
    const std::string share =
        "60, tap, shareConfirm\n61, idle\n62, wait, shareStatus\n63, tap, shareCancel\n";
    // P resumes the race paused under the pop-up; the run ends at the same script frame whatever the
    // waits took.
    const std::string resume = "70, key, p, down\n70, key, p, up\n", end = "200, quit\n";
    // Two scripts that must lead to the same race. In plain the gas is let go on frame 40, as F6
    // opens the pop-up; in keyed it is let go on frame 42, inside it. The race is paused there, so
    // the two extra frames must not count. The names hold P as well, which must not resume the
    // race, and the first case keeps D down until after the box has closed.
    struct Case {
        const char* what;
        std::string plain, keyed;  // the same name, typed as characters only / with the keys pressed
        bool shared;
        // The last case opens the pop-up before the race has begun and so has no P to resume it;
        // it must end as "ready".
        const char* state;  // at the end: racing again after P resumed it, or still at the start
    } cases[] = {
        {"racing with the gas held through F6, cancelled",
         "5, key, right, down\n40, key, right, up\n" + f6 + typed(42, "dasp", false) + cancel + resume,
         "5, key, right, down\n" + f6 + "42, key, right, up\n" + typed(42, "dasp", true) + arrows +
             "55, key, d, down\n55, text, d\n" + cancel + "61, key, d, up\n" + resume,
         false, "racing"},
        {"racing with the gas let go inside the box",
         "5, key, right, down\n40, key, right, up\n" + f6 + typed(43, "sw", false) + cancel + resume,
         "5, key, right, down\n" + f6 + "42, key, right, up\n" + typed(43, "sw", true) + cancel + resume,
         false, "racing"},
        {"racing, shared",
         "5, key, right, down\n40, key, right, up\n" + f6 + typed(42, "wadp", false) + share + resume,
         "5, key, right, down\n40, key, right, up\n" + f6 + typed(42, "wadp", true) + arrows + share + resume,
         true, "racing"},
        {"before the start, cancelled", f6 + typed(42, "adp", false) + cancel,
         f6 + typed(42, "adp", true) + arrows + cancel, false, "ready"},
    };
    for (const Case& c : cases) {
        Json::Value summaries[2];
        std::string outputs[2];
        // Index 0 is the plain script and 1 the keyed one, in both arrays.
        for (int keyed = 0; keyed < 2; ++keyed) {
            testsupport::TempDir dir;
            testsupport::writeFile(dir.file("typing.script"), (keyed ? c.keyed : c.plain) + end);
            ProcessResult r =
                ann.kestrun(server, {"--level", kExample, "--frames", "5000", "--touch-script",
                                     dir.file("typing.script"), "--summary", dir.file("s.json")});
            ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << tail(r.output);
            EXPECT_EQ(r.output.find("Input script:"), std::string::npos) << c.what << "\n" << tail(r.output);
            summaries[keyed] = testsupport::readJson(dir.file("s.json"));
            outputs[keyed] = r.output;
        }
        const Json::Value& plain = summaries[0];
        const Json::Value& keyed = summaries[1];
        ASSERT_TRUE(plain.isObject() && keyed.isObject()) << c.what;
        EXPECT_EQ(plain["state"].asString(), c.state) << c.what << "\n" << tail(outputs[0]);
        // Guards against two races that agree only because both stayed paused. At 1/60 s a frame,
        // frames 5 to 40 give about 0.6 s, so more than 1.5 s needs the stretch from P at 70 to
        // the end at 200.
        if (std::string(c.state) == "racing") {
            EXPECT_GT(plain["race_time_s"].asDouble(), 1.5) << c.what << ": the race went on after P";
        }
        EXPECT_EQ(keyed["state"], plain["state"]) << c.what << "\n" << tail(outputs[1]);
        // Compared without a tolerance: with a fixed step, the same pedal input gives the same
        // numbers, so even one frame of a pedal wrongly held may show here, in the time or in the
        // fuel.
        EXPECT_EQ(keyed["distance_m"], plain["distance_m"]) << c.what << "\n" << tail(outputs[1]);
        EXPECT_EQ(keyed["race_time_s"], plain["race_time_s"]) << c.what;
        EXPECT_EQ(keyed["fuel"], plain["fuel"]) << c.what << ": a pedal was held that no key held";
        // The name shared has to be just the characters typed, neither doubled by the key presses
        // nor changed by the arrows. The list is read after both runs, and the line in outputs[1]
        // shows that the keyed run went through sharing too.
        if (c.shared) {
            Json::Value list = server.get("/kestrun/levels?sort=name");
            bool named = false;
            for (const Json::Value& l : list["levels"]) named |= l["name"].asString() == "wadp";
            EXPECT_TRUE(named) << c.what << ": the name typed is the name shared\n" << list;
            EXPECT_NE(outputs[1].find("Share: the level is shared as "), std::string::npos) << c.what;
        }
    }
}
