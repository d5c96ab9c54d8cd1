// The menus from the outside: the program starts on map selection, the first card leads on through the
// garage into a race, the exit pop-up ends the program, and an autopilot run comes back to map selection
// with its best distance on the card. Taps are at the places the shipped layouts put things (1136 × 640):
// the first map card's middle (142, 320), the first car card (140, 320), the upgrade screen's start
// button (1000, 56), and the exit pop-up's exit (428, 224) and cancel (708, 224) buttons.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

std::string kestrun() { return testsupport::binPath("kestrun"); }
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The text the card of a map showed the last time it came on screen ("" when it never did).
std::string lastCardText(const std::string& output, const std::string& mapKey) {
    const std::string tag = "Map card " + mapKey + ": ";
    size_t at = output.rfind(tag);
    if (at == std::string::npos) return "";
    size_t start = at + tag.size();
    return output.substr(start, output.find('\n', start) - start);
}

const char* kIntoTheRace =
    "20, down, 142, 320\n21, up, 142, 320\n"     // the first map
    "70, down, 140, 320\n71, up, 140, 320\n"     // the first car
    "120, down, 1000, 56\n121, up, 1000, 56\n";  // start

}  // namespace

TEST(MenuFlow, BackOpensTheExitPopUpWhoseCancelStaysAndWhoseExitEndsTheProgram) {
    testsupport::TempDir dir;
    // Screenshots are probes: one is taken only if the program is still running at its frame.
    std::string stillRunning = dir.file("after-cancel.png"), afterExit = dir.file("after-exit.png");
    testsupport::writeFile(dir.file("exit.script"),
                           "5, back\n30, down, 708, 224\n31, up, 708, 224\n"
                           "40, screenshot, " +
                               stillRunning +
                               "\n"
                               "50, back\n75, down, 428, 224\n76, up, 428, 224\n"
                               "90, screenshot, " +
                               afterExit + "\n");
    auto r = runProcess({kestrun(), "--headless", "--fixed-dt", "--frames", "200", "--touch-script",
                         dir.file("exit.script"), "--data-dir", dir.file("data")},
                        {"SDL_VIDEODRIVER=offscreen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(exists(stillRunning)) << "cancel ended the program\n" << r.output;
    EXPECT_FALSE(exists(afterExit)) << "exit did not end the program\n" << r.output;
}

TEST(MenuFlow, TheFirstMapLeadsIntoARaceAndTheRunComesBackWithItsBestOnTheCard) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("race.script"), kIntoTheRace);
    std::string summary = dir.file("summary.json");
    auto r = runProcess({kestrun(), "--no-gl", "--fixed-dt", "--verbose", "--autopilot", "--frames", "600",
                         "--touch-script", dir.file("race.script"), "--data-dir", dir.file("data"),
                         "--summary", summary});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(lastCardText(r.output, "countryside"), "Best: 0m") << "a first start unlocks the first map";
    Json::Value s = testsupport::readJson(summary);
    ASSERT_EQ(s["map"].asString(), "countryside") << "no race was entered\n" << r.output;
    EXPECT_EQ(s["car"].asString(), "jeep");

    ASSERT_GT(s["race_time_s"].asDouble(), 0) << "the race entered from the menus did not start driving";

    // The whole run: the autopilot drives until the run is over; a tap in the middle of the screen
    // every 2.5 s closes the game-over pop-up once it takes touches (the pedals are at the sides).
    std::string script = kIntoTheRace;
    for (int frame = 300; frame < 40000; frame += 150)
        script +=
            std::to_string(frame) + ", down, 568, 600\n" + std::to_string(frame + 1) + ", up, 568, 600\n";
    testsupport::writeFile(dir.file("run.script"), script);
    testsupport::TempDir data;
    r = runProcess(
        {kestrun(), "--no-gl", "--fixed-dt", "--verbose", "--autopilot", "--frames", "40000",
         "--touch-script", dir.file("run.script"), "--data-dir", data.path(), "--summary", summary},
        {}, 300);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    s = testsupport::readJson(summary);
    ASSERT_EQ(s["state"].asString(), "over") << "the run did not end";

    // What the run saved is what the card must show.
    DBHandler save;
    ASSERT_TRUE(save.initWithFile(data.file("data.db"), PlatFormUtil::getOpenUDID()));
    ASSERT_EQ(save.getMapsDB().count("countryside"), 1u);
    int saved = save.getMapsDB().at("countryside").nBestDistance;
    save.close();
    EXPECT_GT(saved, 0);
    EXPECT_LE(saved, s["best_m"].asInt());
    EXPECT_EQ(lastCardText(r.output, "countryside"), "Best: " + std::to_string(saved) + "m")
        << "back on map selection, the card shows the new best";
}
