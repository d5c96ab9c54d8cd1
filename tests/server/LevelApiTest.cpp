// Shared levels through the server in process on loopback, over both stores: players share a level
// (the same file twice is one level, its first sharer its author), list it (sorts, search, pages),
// download the normalised file, send runs of the game's built-in driver on it (the house runs, recorded
// on the very level) and get their rank, a better run replacing the holder's; every refusal.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "game/levelgeom/LevelGeometry.h"
#include "game/svgplain/SVGNormaliser.h"
#include "server/LevelTestSupport.h"

using servertest::Client;
using servertest::ServerHarness;
using servertest::StoreKind;

namespace {

using namespace leveltest;

// The parameter is the store behind the harness. Each TEST_P builds its own server on it and
// reaches it through player(), which registers a name and hands back the client that is used for
// shares and runs.
class LevelApi : public testing::TestWithParam<StoreKind> {
protected:
    // A skip raised in SetUp keeps googletest from running the test body, so no test has to repeat
    // the check before it builds its harness.
    void SetUp() override { SKIP_WITHOUT_POSTGRES(GetParam()); }
    LevelClient player(ServerHarness& h, const std::string& name) { return registered(h.port(), name); }
};

}  // namespace

TEST_P(LevelApi, OneSharesTheOtherRacesAndABetterRunTakesTheRecord) {
    ServerHarness h(false, 10, GetParam());
    ASSERT_TRUE(h.ok()) << h.error();
    LevelClient ann = player(h, "Ann"), bob = player(h, "Bob");
    const std::string svg = levelVariant(0);
    // Markup, an ampersand and quotes in one name: they have to survive the JSON of the share and
    // of the list, and come back unchanged once parsed.
    const std::string name = "Meadow <b>&</b> \"co\"";

    Answer shared = ann.share(svg, name, "country");
    ASSERT_EQ(shared.status, 200) << shared.body;
    EXPECT_EQ(shared.type, "application/json");
    const std::string id = shared.json()["level"].asString();
    // The id is the SHA-256 of the normalised file, not of the upload, so the test normalises the
    // file itself to know the id to expect. A change in the normaliser's output therefore changes
    // the ids of levels.
    const SVGNormalised normalised = SVGNormaliser::normalise(svg);
    EXPECT_EQ(id, sha256Hex(normalised.svg));
    EXPECT_EQ(shared.json()["status"].asInt(), 1);
    // The same file again, from anyone: the same level, and the first sharer stays its author.
    for (LevelClient* again : {&ann, &bob}) {
        // Name and theme differ on purpose. The list below must still show the first name,
        // "country" and Ann, so a repeated share may not overwrite what is stored.
        Answer a = again->share(svg, "Another name", "moon");
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.json()["level"].asString(), id);
        EXPECT_EQ(a.json()["status"].asInt(), 1);
    }

    LevelClient stranger(h.port());  // reads need no key
    Answer list = stranger.get("/kestrun/levels");
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.body.find('<'), std::string::npos) << list.body;  // the name's markup is escaped
    Json::Value levels = list.json()["levels"];
    ASSERT_EQ(levels.size(), 1u) << list.body;
    EXPECT_EQ(levels[0]["level"].asString(), id);
    EXPECT_EQ(levels[0]["name"].asString(), name);
    EXPECT_EQ(levels[0]["author"].asString(), "Ann");
    EXPECT_EQ(levels[0]["theme"].asString(), "country");
    EXPECT_GT(levels[0]["length_m"].asDouble(), 100);
    EXPECT_EQ(levels[0]["runs"].asInt(), 0);
    EXPECT_TRUE(levels[0]["record"].isNull());
    EXPECT_TRUE(list.json()["next"].isNull());

    Answer file = stranger.get(levelPath(id) + ".svg");
    ASSERT_EQ(file.status, 200);
    // Together with the id check above this means that the SHA-256 of a downloaded file is the
    // level's id.
    EXPECT_EQ(file.body, normalised.svg);
    EXPECT_EQ(file.type, "image/svg+xml");
    // An SVG opened on its own is a document that could run scripts and load other resources. This
    // policy forbids both and leaves just the inline styles that the drawing needs; nosniff holds
    // the browser to the declared type.
    EXPECT_EQ(file.csp, "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    EXPECT_EQ(file.nosniff, "nosniff");

    const std::string car = houseCar();
    ASSERT_FALSE(car.empty());
    // The time travels twice, inside the replay and in the form beside it. The two must agree: the
    // refusal test sends a 40 s replay with 35 in the form and gets 422.
    Answer first = bob.run(id, runOn(id, 40.0), 40.0, car);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["status"].asInt(), 1);
    EXPECT_EQ(first.json()["rank"].asInt(), 1);
    // 45.0 stands behind Bob's 40.0. The run id in this answer is needed again below, to show that
    // a replaced run can no longer be downloaded.
    Answer slower = ann.run(id, runOn(id, 45.0), 45.0, car);
    ASSERT_EQ(slower.status, 200) << slower.body;
    EXPECT_EQ(slower.json()["rank"].asInt(), 2);
    // Bob's slower run than his own best keeps his best (and counts nothing).
    Answer notBetter = bob.run(id, runOn(id, 41.0), 41.0, car);
    ASSERT_EQ(notBetter.status, 200) << notBetter.body;
    // Rank 1 alone proves little, since 41.0 would also lead Ann's 45.0. It is the unchanged run
    // id two lines down that shows the 40.0 run was kept.
    EXPECT_EQ(notBetter.json()["rank"].asInt(), 1);
    EXPECT_FALSE(notBetter.json()["improved"].asBool());
    EXPECT_EQ(notBetter.json()["run"], first.json()["run"]);

    // Ann beats the record: her earlier run gives way, and she leads.
    Answer better = ann.run(id, runOn(id, 38.5), 38.5, car);
    ASSERT_EQ(better.status, 200) << better.body;
    EXPECT_EQ(better.json()["rank"].asInt(), 1);
    Answer runs = stranger.get(levelPath(id) + "/runs?top=5");
    ASSERT_EQ(runs.status, 200) << runs.body;
    Json::Value rows = runs.json()["runs"];
    // Four runs were sent, but a player holds one row per level: Ann's 38.5 and Bob's 40.0.
    ASSERT_EQ(rows.size(), 2u) << runs.body;
    EXPECT_EQ(rows[0]["rank"].asInt(), 1);
    EXPECT_EQ(rows[0]["name"].asString(), "Ann");
    EXPECT_NEAR(rows[0]["time"].asDouble(), 38.5, 1e-4);
    EXPECT_EQ(rows[0]["car"].asString(), car);
    EXPECT_EQ(rows[0]["run"], better.json()["run"]);
    EXPECT_EQ(rows[1]["name"].asString(), "Bob");
    EXPECT_EQ(rows[1]["rank"].asInt(), 2);
    EXPECT_EQ(stranger.get(levelPath(id) + "/runs?top=1").json()["runs"].size(), 1u);

    // The record's ghost is the replay as sent; the replaced run is gone.
    Answer ghost = stranger.get(levelPath(id) + "/runs/" + rows[0]["run"].asString() + ".rep");
    ASSERT_EQ(ghost.status, 200);
    // The replay is built a second time for the comparison, which works as long as runOn gives the
    // same bytes for the same level and time.
    std::vector<unsigned char> sent = runOn(id, 38.5);
    EXPECT_EQ(ghost.body, std::string(sent.begin(), sent.end()));
    EXPECT_EQ(stranger.get(levelPath(id) + "/runs/" + slower.json()["run"].asString() + ".rep").status, 404);

    // The count is of runs that were taken, not of rows that stand: the list above has two rows,
    // yet a replaced run still counts, while Bob's 41.0 never did.
    Json::Value summary = stranger.get("/kestrun/levels").json()["levels"][0];
    EXPECT_EQ(summary["runs"].asInt(), 3);  // Bob's first, Ann's first, Ann's better
    EXPECT_EQ(summary["record"]["name"].asString(), "Ann");
    EXPECT_NEAR(summary["record"]["time"].asDouble(), 38.5, 1e-4);
    EXPECT_EQ(summary["record"]["car"].asString(), car);
    // The service the pages read answers the same records.
    std::optional<kserver::LevelSummary> s = h.levels().level(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->author, "Ann");
    ASSERT_TRUE(s->record);
    EXPECT_EQ(s->record->name, "Ann");
    EXPECT_EQ(h.levels().runs(id, 10).size(), 2u);
    std::shared_ptr<const LevelGeometry> g = h.levels().geometry(id);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->hasStart());
    EXPECT_TRUE(g->hasEnd());
    // The course leads towards larger x, so the start has to lie left of the end.
    EXPECT_LT(g->start().x, g->endX());
}

TEST_P(LevelApi, ListsSortSearchAndPage) {
    ServerHarness h(false, 10, GetParam());
    ASSERT_TRUE(h.ok()) << h.error();
    LevelClient ann = player(h, "Ann"), bob = player(h, "Bob");
    // 23 levels a second apart: "Level 00" (oldest) to "Level 22", then three whose names test folding
    // and LIKE's wildcards.
    std::vector<std::string> ids;
    for (int i = 0; i < 23; ++i) {
        char name[16];
        snprintf(name, sizeof name, "Level %02d", i);
        // Each level needs a drawing of its own, because the same drawing would come back as the
        // level already shared and the list would be shorter than 23.
        Answer a = (i % 2 ? bob : ann).share(levelVariant(i + 1), name, "country");
        ASSERT_EQ(a.status, 200) << a.body;
        ids.push_back(a.json()["level"].asString());
        // Without a step of the clock several levels could carry the same time, and "newest first"
        // would have no single right answer.
        h.advance(1);
    }
    for (const char* name : {"100% ÄRGER", "a_b", "zzz"}) {
        ASSERT_EQ(ann.share(levelVariant(int(ids.size()) + 1), name, "moon").status, 200);
        // These ids are not used later. The empty entry keeps ids.size() growing, so the three
        // files are variants 24, 25 and 26 and none repeats an earlier one.
        ids.push_back("");
        h.advance(1);
    }
    LevelClient reader(h.port());
    // Returns the names on one page and the raw "next" value. The status is checked with EXPECT
    // because a fatal ASSERT returns without a value, which a lambda with a result does not allow.
    auto names = [&](const std::string& query) {
        Answer a = reader.get("/kestrun/levels" + query);
        EXPECT_EQ(a.status, 200) << query << ": " << a.body;
        // The parsed reply stays in v for the whole loop, as v["levels"] refers into it.
        const Json::Value v = a.json();
        std::vector<std::string> out;
        for (const Json::Value& l : v["levels"]) out.push_back(l["name"].asString());
        return std::make_pair(out, v["next"]);
    };

    // Newest first, 20 a page, pages from 0.
    auto [page0, next0] = names("?sort=new");
    // 26 levels make a page of 20 and one of 6. The three special names were shared last and take
    // indexes 0 to 2, so "Level 22" is at index 3.
    ASSERT_EQ(page0.size(), 20u);
    EXPECT_EQ(page0[0], "zzz");
    EXPECT_EQ(page0[3], "Level 22");
    EXPECT_EQ(next0.asInt(), 1);
    auto [page1, next1] = names("?sort=new&page=1");
    ASSERT_EQ(page1.size(), 6u);
    EXPECT_EQ(page1.back(), "Level 00");
    EXPECT_TRUE(next1.isNull());
    EXPECT_EQ(names("").first, page0);  // new is the default
    // A page past the end is an empty list with status 200; a negative or non-numeric page is a
    // 400, as the refusal test shows.
    EXPECT_TRUE(names("?page=2").first.empty());

    // By the name's fold: "100% ärger" < "a_b" < "level 00" ... < "zzz".
    auto [byName, nextName] = names("?sort=name");
    ASSERT_EQ(byName.size(), 20u);
    EXPECT_EQ(byName[0], "100% ÄRGER");
    // This is the entry that proves the folding. By plain bytes "Level 00" would come before
    // "a_b", because 'L' is 0x4C and 'a' is 0x61; folded, 'l' comes after 'a'.
    EXPECT_EQ(byName[1], "a_b");
    EXPECT_EQ(byName[2], "Level 00");
    EXPECT_EQ(names("?sort=name&page=1").first.back(), "zzz");

    // Search: case-insensitive (any script's case), and '%' and '_' are only themselves.
    struct Search {
        // The text goes into the URL as it stands, so it is written percent-encoded: "%25" asks
        // for a single '%'. The names are compared as a set, because order is not the point here.
        std::string q;
        std::set<std::string> expect;
    };
    // "level 1" finds Level 10 to 19 but not Level 01, whose text is "level 01". As LIKE wildcards
    // '%' and '_' would each match all 26 names. "%C3%A4rg" is a lower-case "ärg" that must find
    // "ÄRGER", which a fold of ASCII letters alone would miss.
    const std::vector<Search> searches = {
        {"level%201",
         {"Level 10", "Level 11", "Level 12", "Level 13", "Level 14", "Level 15", "Level 16", "Level 17",
          "Level 18", "Level 19"}},
        {"LEVEL%2022", {"Level 22"}},
        {"%25", {"100% ÄRGER"}},
        {"_", {"a_b"}},
        {"%C3%A4rg", {"100% ÄRGER"}},
        {"nothing", {}},
    };
    for (const Search& s : searches) {
        std::vector<std::string> got = names("?q=" + s.q).first;
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), s.expect) << s.q;
    }

    // Popular: by runs, most first; ties newest first.
    const std::string car = houseCar();
    // Level 03 gets two runs from two players and Level 07 gets one. The other 24 levels tie at
    // none, and "zzz", the newest of them, leads the tie.
    for (LevelClient* p : {&ann, &bob}) ASSERT_EQ(p->run(ids[3], runOn(ids[3], 40), 40, car).status, 200);
    ASSERT_EQ(ann.run(ids[7], runOn(ids[7], 40), 40, car).status, 200);
    auto [popular, nextPopular] = names("?sort=popular");
    ASSERT_GE(popular.size(), 3u);
    EXPECT_EQ(popular[0], "Level 03");
    EXPECT_EQ(popular[1], "Level 07");
    EXPECT_EQ(popular[2], "zzz");
}

TEST_P(LevelApi, RefusesWhatIsNoLevelNoRunOrNoPlayer) {
    servertest::HarnessSettings settings;
    // A small quota that the share table below must not touch: its refused files may not count as
    // new levels, or the valid shares after it would fail with 429.
    settings.maxLevelsPerPlayerDay = 2;
    ServerHarness h(false, 10, GetParam(), kserver::TransportLimits(), settings);
    ASSERT_TRUE(h.ok()) << h.error();
    LevelClient ann = player(h, "Ann");
    Client keyless(h.port());
    // Kim exists as a player but has no key, so even a well-formed key with the right id has
    // nothing to match and must give 401.
    const int keylessId = keyless.registerName("Kim");
    ASSERT_GT(keylessId, 0);
    const std::string svg = levelVariant(0);
    const std::string checks = std::string(KESTRUN_TEST_DATA_DIR) + "/levels/check/";
    // A key is the player's id, a colon and a secret. Keeping the id lets the tests pair a real
    // player with a wrong secret.
    std::string annId = ann.key.substr(0, ann.key.find(':'));

    struct Case {
        std::string what;
        std::string key;  // "" none, "ann" Ann's
        std::string file;
        std::string data;
        int status;
        std::string says;
    };
    const std::string ok = "{\"name\":\"Fine\",\"theme\":\"country\"}";
    // The table's entries carry one fault each. Those about the file or the form use Ann's real
    // key, so that the key check cannot be what refuses them.
    const std::vector<Case> cases = {
        {"no key", "", svg, ok, 401, "key"},
        {"a wrong key", annId + ":" + std::string(64, 'a'), svg, ok, 401, "wrong key"},
        {"a malformed key", "nonsense", svg, ok, 401, "key"},
        {"a keyless player", std::to_string(keylessId) + ":" + std::string(64, 'b'), svg, ok, 401, "key"},
        {"not XML", "ann", testsupport::readFile(checks + "not-xml.svg"), ok, 400, "line"},
        {"no car start", "ann", testsupport::readFile(checks + "no-herocar.svg"), ok, 400, "no herocar"},
        {"no ground", "ann", testsupport::readFile(checks + "no-terrain.svg"), ok, 400, "no terrain"},
        {"an end under the ground", "ann", testsupport::readFile(checks + "end-below-ground.svg"), ok, 400,
         "the end is below the ground"},
        {"no end", "ann", testsupport::readFile(std::string(KESTRUN_TEST_DATA_DIR) + "/levels/flat.svg"), ok,
         400, "no end"},
        {"over 1 MB", "ann", svg + std::string(1024 * 1024 + 1 - svg.size(), ' '), ok, 413, "larger than"},
        {"data not JSON", "ann", svg, "name=x", 400, "JSON"},
        {"no name", "ann", svg, "{\"theme\":\"country\"}", 400, "name"},
        {"a blank name", "ann", svg, "{\"name\":\"   \"}", 400, "1 to 40"},
        {"a name too long", "ann", svg, "{\"name\":\"" + std::string(41, 'x') + "\"}", 400, "1 to 40"},
        {"a control in the name", "ann", svg, "{\"name\":\"a\\u0007b\"}", 400, "characters"},
        {"a theme that is no key", "ann", svg, "{\"name\":\"x\",\"theme\":\"../moon\"}", 400, "theme"},
    };
    for (const Case& c : cases) {
        LevelClient client(h.port());
        client.key = c.key == "ann" ? ann.key : c.key;
        Answer a = client.share(c.file, c.data);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_EQ(a.type, "application/json") << c.what;
        // Many cases share a status, so the text is checked too; otherwise a file without a car
        // start could pass the test by being refused for something else.
        EXPECT_NE(a.json()["error"].asString().find(c.says), std::string::npos) << c.what << ": " << a.body;
    }
    // Not a multipart body at all.
    EXPECT_EQ(ann.postRaw("/kestrun/levels", "name=x", "application/x-www-form-urlencoded").status, 400);
    // Beyond the transport's bound for an upload: refused before the handler.
    EXPECT_EQ(ann.share(std::string(1024 * 1024 + 70 * 1024, ' '), ok).status, 413);
    // A file of exactly 1 MB and its form pass the transport here, and nowhere else.
    const std::string full = svg + std::string(1024 * 1024 - svg.size(), ' ');
    // This share is accepted and so uses one of Ann's two new levels for the day.
    Answer whole = ann.share(full, "{\"name\":\"Whole\"}");
    EXPECT_EQ(whole.status, 200) << whole.body;
    EXPECT_EQ(ann.postRaw("/kestrun/pvp?upload=true", full + std::string(4096, ' '), "text/plain").status, 413);

    // Two new levels a day; the same level again is no new one.
    const std::string id = ann.share(svg, "One", "").json()["level"].asString();
    // It is Ann's second new level, not her third, because the padded file and the plain svg
    // normalise to the same level. If trailing spaces changed the id, this share would already be
    // refused.
    ASSERT_EQ(ann.share(levelVariant(1), "Two", "").status, 200);
    EXPECT_EQ(ann.share(svg, "One", "").status, 200);
    Answer over = ann.share(levelVariant(2), "Three", "");
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_EQ(over.retryAfter, "86400");
    // The clock had not been advanced before, so the wait was the full day of 86400 seconds.
    // Waiting exactly as long as Retry-After says must be enough.
    h.advance(86400);
    EXPECT_EQ(ann.share(levelVariant(2), "Three", "").status, 200);

    // Runs.
    const std::string car = houseCar();
    // 64 hexadecimal digits, so well-formed as an id, but nobody has shared such a level. "meadow"
    // below is the malformed counterpart, and both get the same 404.
    const std::string absent(64, 'f');
    std::vector<unsigned char> fine = runOn(id, 40);
    struct RunCase {
        std::string what;
        std::string level;
        std::vector<unsigned char> bytes;
        std::string data;
        std::string key;
        int status;
        std::string says;
    };
    // std::to_string writes 40 as "40.000000", which is a valid JSON number. The car goes in
    // without escaping, so it must not contain quotes or backslashes.
    auto data = [&](double t, const std::string& c) {
        return "{\"time\":" + std::to_string(t) + ",\"car\":\"" + c + "\"}";
    };
    // A form that cannot be read gives 400, while 422 means a readable form whose replay does not
    // bear it out. The unfinished run also disagrees with the 40 s in its form, and the expected
    // text shows that not finishing is what gets reported.
    const std::vector<RunCase> runs = {
        {"no key", id, fine, data(40, car), "", 401, "key"},
        {"a wrong key", id, fine, data(40, car), annId + ":" + std::string(64, 'c'), 401, "wrong key"},
        {"no such level", absent, runOn(absent, 40), data(40, car), "ann", 404, "no such level"},
        {"not a level id", "meadow", fine, data(40, car), "ann", 404, "no such level"},
        {"another level's run", id, runOn(id, 40, "pvp_meadow"), data(40, car), "ann", 422,
         "not of this level"},
        {"an unfinished run", id, runOn(id, -1), data(40, car), "ann", 422, "did not finish"},
        {"the wrong time", id, fine, data(35, car), "ann", 422, "time"},
        {"the wrong car", id, fine, data(40, "rally"), "ann", 422, "car"},
        {"not a replay", id, std::vector<unsigned char>(200, 7), data(40, car), "ann", 422, "check"},
        {"an empty replay", id, {}, data(40, car), "ann", 413, "size"},
        {"no time", id, fine, "{\"car\":\"" + car + "\"}", "ann", 400, "time"},
        {"a car that is no key", id, fine, data(40, "Jeep Deluxe"), "ann", 400, "car"},
    };
    for (const RunCase& c : runs) {
        LevelClient client(h.port());
        client.key = c.key == "ann" ? ann.key : c.key;
        // runRaw takes the form as text, which is what lets the table leave out the time or send a
        // car that is not a key.
        Answer a = client.runRaw(c.level, c.bytes, c.data);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_EQ(a.type, "application/json") << c.what;
        EXPECT_NE(a.json()["error"].asString().find(c.says), std::string::npos) << c.what << ": " << a.body;
    }
    EXPECT_TRUE(h.levels().runs(id, 10).empty());  // none of them stored anything

    // Reads.
    struct Read {
        std::string path;
        int status;
    };
    // Bad parameters give 400 and things that do not exist give 404. For top, 0 and 101 are
    // already refused. The id ending in "G" has the right length but a character that no
    // hexadecimal hash contains, and 1.rep cannot be found because this level has no runs.
    for (const Read& r : std::vector<Read>{{"/kestrun/levels?sort=best", 400},
                                           {"/kestrun/levels?page=-1", 400},
                                           {"/kestrun/levels?page=x", 400},
                                           {levelPath(id) + "/runs?top=0", 400},
                                           {levelPath(id) + "/runs?top=101", 400},
                                           {levelPath(absent) + "/runs", 404},
                                           {levelPath(absent) + ".svg", 404},
                                           {levelPath(id.substr(0, 63) + "G") + ".svg", 404},
                                           {levelPath(id) + "/runs/1.rep", 404},
                                           {levelPath(id) + "/runs/x.rep", 404},
                                           {levelPath(id) + "/other", 404}})
        EXPECT_EQ(ann.get(r.path).status, r.status) << r.path;
}

// The order in the file does not matter: googletest combines tests and parameters when it starts,
// so the TEST_P that follows runs on both stores as well.
INSTANTIATE_TEST_SUITE_P(Stores, LevelApi, testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         servertest::storeName);

// Many players at once: the same file shared by all of them is one level with one author, and their runs
// on it, sent together, are all kept and ranked by time.
TEST_P(LevelApi, SharesAndRunsAtOnceStayConsistent) {
    ServerHarness h(false, 10, GetParam());
    ASSERT_TRUE(h.ok()) << h.error();
    const int n = 6;
    std::vector<LevelClient> players;
    for (int i = 0; i < n; ++i) players.push_back(player(h, "P" + std::to_string(i)));
    const std::string svg = levelVariant(0), car = houseCar();
    // The answers get their slots before the threads start. Each thread writes to its own index
    // and uses its own client, so no lock is needed, and the joins come before the first read.
    std::vector<Answer> shares(n), runs(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { shares[i] = players[i].share(svg, "Same", "snow"); });
    for (std::thread& t : threads) t.join();
    const std::string id = shares[0].json()["level"].asString();
    int fresh = 0;
    for (const Answer& a : shares) {
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.json()["level"].asString(), id);
        // "new" adds 1 for the share that created the level and 0 for one that found it there, so
        // the sum counts the creators.
        fresh += a.json()["new"].asBool();
    }
    EXPECT_EQ(fresh, 1);
    std::optional<kserver::LevelSummary> level = h.levels().level(id);
    ASSERT_TRUE(level);
    const std::string author = level->author;
    // Which of P0 to P5 comes first is up to the threads, so the test asks for just one intact
    // name of that form.
    EXPECT_TRUE(author.size() == 2 && author[0] == 'P') << author;

    threads.clear();
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            // For i from 0 to 5 the factor is 0, 5, 4, 3, 2, 1, which gives 40.0, 42.5, 42.0,
            // 41.5, 41.0 and 40.5. The times are distinct because 5 and 6 share no factor; with n
            // a multiple of 5 some would tie and the ranks below would not be certain.
            const double t = 40.0 + 0.5 * ((i * 5) % n);  // distinct times, sent in another order
            runs[i] = players[i].run(id, runOn(id, t), t, car);
        });
    for (std::thread& t : threads) t.join();
    for (const Answer& a : runs) ASSERT_EQ(a.status, 200) << a.body;
    std::vector<kserver::LevelRun> ranked = h.levels().runs(id, 100);
    ASSERT_EQ(ranked.size(), size_t(n));
    for (int r = 0; r < n; ++r) {
        EXPECT_EQ(ranked[r].rank, r + 1);
        // Rank r + 1 must hold 40.0 + 0.5 r whichever upload finished first, so a lost or swapped
        // run shows up here.
        EXPECT_NEAR(ranked[r].time, 40.0 + 0.5 * r, 1e-4);
    }
    // The six runs come from six players, so none replaces another and the count equals the number
    // of rows.
    EXPECT_EQ(h.levels().level(id)->runs, n);
}

// The head-to-head quotas hold for the level routes too: a share and a run are requests of the player,
// a run is also an upload; refused in JSON with Retry-After.
TEST(LevelQuotas, SharesAndRunsCountAsThePlayersRequestsAndUploads) {
    const std::string car = houseCar();
    {
        servertest::HarnessSettings settings;
        // A 0 switches a limit off. The second number limits requests and the third uploads, so
        // this block can run into the upload limit alone.
        settings.quotas = {0, 0, 1};  // one upload an hour
        ServerHarness h(false, 10, StoreKind::SQLite, kserver::TransportLimits(), settings);
        ASSERT_TRUE(h.ok()) << h.error();
        LevelClient ann = registered(h.port(), "Ann");
        const std::string id = ann.share(levelVariant(0), "One", "").json()["level"].asString();
        ASSERT_EQ(ann.share(levelVariant(1), "Two", "").status, 200);  // shares are no uploads
        ASSERT_EQ(ann.run(id, runOn(id, 40), 40, car).status, 200);
        // 39 would beat the 40 already stored, so the time gives no reason to turn this run down
        // and the quota is what answers.
        Answer over = ann.run(id, runOn(id, 39), 39, car);
        EXPECT_EQ(over.status, 429) << over.body;
        EXPECT_EQ(over.type, "application/json");
        EXPECT_NE(over.json()["error"].asString().find("uploads"), std::string::npos) << over.body;
        EXPECT_EQ(over.retryAfter, "3600");
    }
    {
        servertest::HarnessSettings settings;
        // The settings are fixed when the harness is built, so the second limit needs a server of
        // its own.
        settings.quotas = {0, 2, 0};  // two requests a minute
        ServerHarness h(false, 10, StoreKind::SQLite, kserver::TransportLimits(), settings);
        ASSERT_TRUE(h.ok()) << h.error();
        LevelClient ann = registered(h.port(), "Ann");
        // Registering Ann has not used up either of the two requests, or the second share would
        // already be refused.
        ASSERT_EQ(ann.share(levelVariant(0), "One", "").status, 200);
        ASSERT_EQ(ann.share(levelVariant(1), "Two", "").status, 200);
        Answer over = ann.share(levelVariant(2), "Three", "");
        EXPECT_EQ(over.status, 429) << over.body;
        EXPECT_NE(over.json()["error"].asString().find("requests"), std::string::npos) << over.body;
        EXPECT_EQ(over.retryAfter, "60");
        // A stranger's wrong key counts against nobody, and reads need no quota.
        LevelClient stranger(h.port());
        // Ann's id and colon followed by a wrong secret. Her requests are spent at this point, so
        // getting 401 and not 429 shows that the key is checked before the player's quota is
        // looked at.
        stranger.key = ann.key.substr(0, ann.key.find(':') + 1) + std::string(64, 'd');
        EXPECT_EQ(stranger.share(levelVariant(3), "Four", "").status, 401);
        EXPECT_EQ(ann.get("/kestrun/levels").status, 200);
    }
}
