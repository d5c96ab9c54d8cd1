// Hostile shared levels through the server: every hostile file the level reader's fuzzing kept and every
// checker fixture is refused with a reason or stored without anything that runs or fetches, and the
// server goes on answering; a level carrying script, handlers and external references is stored
// stripped of all of them; a name carrying markup is stored as its text and answered escaped.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/levelgeom/LevelGeometry.h"
#include "server/LevelTestSupport.h"

using servertest::ServerHarness;
using namespace leveltest;

namespace {

bool holds(const std::string& text, const std::string& what) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(text).find(lower(what)) != std::string::npos;
}

const char* const kActive[] = {"<script",     "<foreignObject", "<iframe",      "<style",
                               "<set",        "<animate",       "onload",       "onclick",
                               "onmouseover", "javascript:",    "evil.example", "@import"};

}  // namespace

TEST(LevelHostile, EveryHostileFileIsRefusedOrStoredInert) {
    ServerHarness h(false);
    ASSERT_TRUE(h.ok()) << h.error();
    LevelClient ann = registered(h.port(), "Ann");
    LevelClient reader(h.port());
    const std::string data = std::string(KESTRUN_TEST_DATA_DIR);
    for (const char* dir : {"/fuzz/svg_level", "/fuzz/svg_plain", "/fuzz/level_upload", "/levels/check",
                            "/levels/inkscape", "/levels"}) {
        for (const auto& e : std::filesystem::directory_iterator(data + dir)) {
            if (e.path().extension() != ".svg") continue;
            const std::string name = e.path().filename().string();
            SCOPED_TRACE(name);
            Answer a = ann.share(testsupport::readFile(e.path().string()), "Hostile", "");
            ASSERT_TRUE(a.status == 200 || a.status == 400) << a.status << " " << a.body;
            Json::Value v = a.json();
            if (a.status == 400) {
                EXPECT_FALSE(v["error"].asString().empty()) << a.body;
                continue;
            }
            Answer file = reader.get(levelPath(v["level"].asString()) + ".svg");
            ASSERT_EQ(file.status, 200);
            for (const char* active : kActive) EXPECT_FALSE(holds(file.body, active)) << active;
            EXPECT_EQ(file.csp, "default-src 'none'; style-src 'unsafe-inline'; sandbox");
        }
    }
    EXPECT_EQ(reader.get("/kestrun/health").status, 200);
}

TEST(LevelHostile, ScriptHandlersAndExternalReferencesNeverReachTheStoredFile) {
    ServerHarness h(false);
    ASSERT_TRUE(h.ok()) << h.error();
    LevelClient ann = registered(h.port(), "Ann");
    const std::string svg =
        testsupport::readFile(std::string(KESTRUN_TEST_DATA_DIR) + "/fuzz/level_upload/active-content.svg");
    for (const char* active : kActive) ASSERT_TRUE(holds(svg, active)) << active;  // the fixture has each
    // Otherwise a raceable level: it is stored, stripped.
    Answer a = ann.share(svg, "Active", "country");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string id = a.json()["level"].asString();
    std::optional<std::string> stored = h.levels().file(id);
    ASSERT_TRUE(stored);
    for (const char* active : kActive) EXPECT_FALSE(holds(*stored, active)) << active << "\n" << *stored;
    EXPECT_EQ(id, sha256Hex(*stored));
    std::shared_ptr<const LevelGeometry> g = h.levels().geometry(id);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->hasStart());
    EXPECT_TRUE(g->hasEnd());
}

TEST(LevelHostile, ANameWithMarkupIsStoredAsTextAndAnsweredEscaped) {
    ServerHarness h(false);
    ASSERT_TRUE(h.ok()) << h.error();
    LevelClient ann = registered(h.port(), "Ann");
    const std::vector<std::string> names = {"<script>alert(1)</script>", "<img src=x onerror=alert(1)>",
                                            "a & b \"quoted\" 'single'", "</textarea><b>"};
    int n = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Answer a = ann.share(levelVariant(++n), name, "");
        ASSERT_EQ(a.status, 200) << a.body;
        const std::string id = a.json()["level"].asString();
        std::optional<kserver::LevelSummary> s = h.levels().level(id);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->name, name);  // the text as given, for each page to escape its own way
        for (const std::string& path :
             {std::string("/kestrun/levels"), std::string("/kestrun/levels?sort=name")}) {
            Answer l = ann.get(path);
            ASSERT_EQ(l.status, 200);
            EXPECT_EQ(l.body.find('<'), std::string::npos) << l.body;
            EXPECT_EQ(l.body.find('>'), std::string::npos) << l.body;
            bool found = false;
            const Json::Value v = l.json();
            for (const Json::Value& e : v["levels"]) found = found || e["name"].asString() == name;
            EXPECT_TRUE(found) << l.body;
        }
    }
}
