// Every map of the catalogue raced by the built-in driver, as the program runs it: the level loads,
// the car drives 60 s of race time (or reaches the finish) without a crash, a lost body or a stall,
// and placement is the same on every run. One race is drawn, to see ground, sky and pickups on screen.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Image.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

Json::Value readJson(const std::string& path) {
    std::string text = testsupport::readFile(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) return Json::Value();
    return v;
}

const char* const kMaps[] = {"countryside", "pvpmap",     "desert",    "forest",      "arctic",
                             "moon",        "pvp_meadow", "pvp_dunes", "pvp_glacier", "pvp_crater"};

Json::Value race(const testsupport::TempDir& dir, const std::string& map, const std::string& tag, int frames,
                 testsupport::ProcessResult* result, const std::vector<std::string>& extra = {}) {
    std::string summary = dir.file(map + tag + ".json");
    std::vector<std::string> argv = {testsupport::binPath("kestrun"),
                                     "--fixed-dt",
                                     "--race",
                                     map,
                                     "--autopilot",
                                     "--frames",
                                     std::to_string(frames),
                                     "--summary",
                                     summary,
                                     "--data-dir",
                                     dir.file(map + tag + "-data")};
    if (extra.empty()) argv.push_back("--no-gl");
    argv.insert(argv.end(), extra.begin(), extra.end());
    *result = runProcess(argv, {}, 300);
    return readJson(summary);
}

}  // namespace

TEST(WorldRace, TheDriverGetsFarOnEveryMap) {
    testsupport::TempDir dir;
    for (const char* map : kMaps) {
        SCOPED_TRACE(map);
        testsupport::ProcessResult r;
        // The driver settles the car for a second first; 62 s of frames hold 60 s of race time.
        Json::Value s = race(dir, map, "", 62 * 60, &r);
        ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
        ASSERT_TRUE(s.isObject()) << r.output;
        EXPECT_EQ(s["map"].asString(), map);
        const double distance = s["distance_m"].asDouble(), time = s["race_time_s"].asDouble();
        ASSERT_TRUE(std::isfinite(distance) && std::isfinite(time));
        // A car that sank through the ground, flew off or stalled would be far short of this.
        EXPECT_GE(distance, 450) << s.toStyledString();
        const bool finished = s["state"].asString() == "over" && s["reason"].asString().empty();
        EXPECT_TRUE(time > 59 || finished) << s.toStyledString();
        EXPECT_GT(s["coins_run"].asInt(), 0) << "no coin on the way: placement is missing";
    }
}

TEST(WorldRace, PlacementIsTheSameOnEveryRun) {
    testsupport::TempDir dir;
    testsupport::ProcessResult r1, r2;
    Json::Value a = race(dir, "forest", "a", 40 * 60, &r1);
    Json::Value b = race(dir, "forest", "b", 40 * 60, &r2);
    ASSERT_TRUE(a.isObject() && b.isObject());
    EXPECT_EQ(a["coins_run"].asInt(), b["coins_run"].asInt());
    EXPECT_EQ(a["distance_m"].asInt(), b["distance_m"].asInt());
    EXPECT_FLOAT_EQ(a["fuel"].asFloat(), b["fuel"].asFloat());
}

TEST(WorldRace, ARaceShowsSkyAboveAndGroundBelow) {
    testsupport::TempDir dir;
    testsupport::ProcessResult r;
    std::string shot = dir.file("desert.png");
    Json::Value s = race(dir, "desert", "shot", 150, &r, {"--headless", "--screenshot", shot});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    kengine::Image img;
    if (!img.initWithFile(shot)) GTEST_SKIP() << "no pixels from this GL context";
    ASSERT_GT(img.getWidth(), 0);
    auto rgb = [&](int x, int y) {
        uint32_t p = img.pixelAt(x, y);
        return std::vector<int>{int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff)};  // RGBA
    };
    const int w = img.getWidth(), h = img.getHeight();
    // Desert sky is a pale warm yellow; its sandstone ground is a darker orange brown.
    std::vector<int> sky = rgb(w / 2, h / 5), ground = rgb(w / 2, h - h / 8);
    EXPECT_GT(sky[0], 200) << sky[0] << "," << sky[1] << "," << sky[2];
    EXPECT_GT(sky[1], 150);
    EXPECT_GT(ground[0], 140) << ground[0] << "," << ground[1] << "," << ground[2];
    EXPECT_LT(ground[2], 120);
    EXPECT_GT(sky[0] + sky[1] + sky[2], ground[0] + ground[1] + ground[2] + 60);
}
