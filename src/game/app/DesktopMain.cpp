#include "game/app/DesktopMain.h"

#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/LaunchTimer.h"
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/DesktopHost.h"
#include "engine/platform/FrameStats.h"
#include "engine/platform/FrameTimes.h"
#include "engine/platform/InputScript.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/LabelTTF.h"
#include "game/app/BackButtonHandler.h"
#include "game/app/CommandLine.h"
#include "game/app/GameApplication.h"
#include "game/app/GameConstants.h"
#include "game/app/NativeEntry.h"
#include "game/audio/AudioHelper.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/Autopilot.h"
#include "game/levelsvg/CustomLevel.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/net/PvpAnswer.h"
#include "game/net/PvpBodies.h"
#include "game/net/SharedLevels.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/MultiLayer.h"
#include "protocol/CarGameRepObj.h"

using namespace kengine;

static std::string dirName(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? "." : p.substr(0, s);
}

std::string findResourcesDir(const std::string& exe) {
    FileUtils& fu = FileUtils::getInstance();
    std::string dir = dirName(exe);
    for (const std::string& c :
         {dir + "/Resources", dir + "/../Resources", dir + "/" KESTRUN_RELATIVE_RESOURCES,
          std::string(KESTRUN_INSTALL_RESOURCES)})
        if (fu.isDirectoryExist(c)) return c;
    return "";
}

// The summary file is written plainly (not through FileUtils, which logs its own line on failure) so a
// bad path gives exactly one line.
static bool writeSummary(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

static std::string absolutePath(const std::string& path) {
    char cwd[4096];
    if (FileUtils::isAbsolutePath(path) || !getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

static std::string executablePath(const char* argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0 ? argv0 : "kestrun";
}

// The area each picture covered per frame, largest first, in screens (1 = every pixel of the design area
// once): what the GL driver fills.
static void printOverdraw() {
    Renderer* r = Director::getInstance()->getRenderer();
    if (!r || r->getCoverageFrames() == 0) return;
    const double frames = r->getCoverageFrames();
    std::vector<std::pair<double, std::string>> rows;
    double total = 0, opaque = 0;
    for (const auto& [name, fills] : r->getCoverage()) {
        rows.emplace_back(fills / frames, name);
        total += fills / frames;
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ", opaque") == 0) opaque += fills / frames;
    }
    std::sort(rows.rbegin(), rows.rend());
    printf("overdraw over %d frames: %.2f screens per frame (%.2f opaque, %.2f blended)\n",
           r->getCoverageFrames(), total, opaque, total - opaque);
    for (const auto& [fills, name] : rows) printf("  %6.3f  %s\n", fills, name.c_str());
}

// The catalogues and the save, for the work the command line does before any scene (the player's key
// is in the save); closed again so the launch opens them as always.
// False, with the reason on stderr, when the save cannot be opened.
static bool openSaveForCommandLine() {
    GameDataLoader::m_instance.init();
    MapInfoLoader::m_instance.init();
    DBHandler::m_instance.init();
    if (DBHandler::m_instance.getOpenError().empty()) return true;
    fprintf(stderr, "kestrun: the save cannot be opened: %s\n", DBHandler::m_instance.getOpenError().c_str());
    return false;
}

static std::string themeOrDefault(const std::string& theme, std::string* error) {
    MapInfoLoader catalogue;
    catalogue.init();
    std::vector<std::string> all = CustomLevel::themes(catalogue);
    std::string list;
    for (const std::string& t : all) list += (list.empty() ? "" : ", ") + t;
    if (theme.empty()) return all.empty() ? std::string() : all.front();
    std::string t = theme.compare(0, 6, "scene/") == 0 ? theme.substr(6) : theme;
    for (const std::string& known : all)
        if (known == t) return t;
    *error = "no map has the theme '" + theme + "' (themes: " + list + ")";
    return std::string();
}

// --share: uploads the level and prints its id and web page.
static int shareFromCommandLine(const CommandLine& cl) {
    std::string error, theme = themeOrDefault(cl.theme, &error), svg;
    if (!error.empty()) {
        fprintf(stderr, "kestrun: %s\n", error.c_str());
        return 2;
    }
    std::string path = absolutePath(cl.shareFile);
    if (!LevelCheck::readFile(path, &svg, &error)) {
        fprintf(stderr, "kestrun: %s\n", error.c_str());
        return 2;
    }
    if (!openSaveForCommandLine()) return 1;
    int code = 1;
    std::string file = path.substr(path.find_last_of('/') + 1);
    SharedLevels::shareLevel(nullptr, svg, file, cl.shareName, theme,
                             [&code](bool ok, const std::string& idOrError, int http) {
                                 if (ok) {
                                     printf("%s\n%s\n", idOrError.c_str(),
                                            SharedLevels::pageUrl(PvpBodies::baseUrl(), idOrError).c_str());
                                     code = 0;
                                 } else {
                                     fprintf(stderr, "kestrun: the server did not take the level (%d): %s\n",
                                             http, idOrError.c_str());
                                 }
                             });
    SharedLevels::waitForAnswers();
    network::HttpClient::getInstance()->shutdown();
    DBHandler::m_instance.close();
    return code;
}

// --shared, before the race: the level and its record's run downloaded into the data folder.
static int fetchSharedFromCommandLine(const CommandLine& cl, std::string* theme) {
    std::string error;
    *theme = themeOrDefault(cl.theme, &error);
    if (!error.empty()) {
        fprintf(stderr, "kestrun: %s\n", error.c_str());
        return 2;
    }
    if (!openSaveForCommandLine()) return 1;
    // Without --theme, the theme the list screen saw the level in.
    FileUtils& fu = FileUtils::getInstance();
    if (cl.theme.empty() && fu.isFileExist(fu.getWritablePath() + SharedLevels::infoFile(cl.sharedLevel))) {
        Json::Value meta;
        if (PvpAnswer::parseJson(
                fu.getStringFromFile(fu.getWritablePath() + SharedLevels::infoFile(cl.sharedLevel)), &meta) &&
            meta.isObject() && meta["theme"].isString()) {
            std::string ignored, kept = themeOrDefault(meta["theme"].asString(), &ignored);
            if (ignored.empty()) *theme = kept;
        }
    }
    int code = 0;
    SharedLevels::fetchLevel(nullptr, cl.sharedLevel, [&](bool ok, const std::string& why, int http) {
        if (ok) return;
        fprintf(stderr, "kestrun: cannot race the shared level %s: %s%s\n", cl.sharedLevel.c_str(),
                why.c_str(), http == 0 ? " (is the server running? see --server)" : "");
        code = 1;
    });
    SharedLevels::waitForAnswers();
    // A run that beat the best but was not sent (no server then, or the program ended first) goes now.
    if (code == 0 && SharedLevels::hasQueuedRun(cl.sharedLevel)) {
        SharedLevels::sendQueuedRun(
            nullptr, cl.sharedLevel, [&](bool ok, int rank, int http, const std::string& why) {
                if (ok)
                    printf("kestrun: your queued run is rank %d on the shared level %s\n", rank,
                           cl.sharedLevel.c_str());
                else
                    fprintf(stderr, "kestrun: your queued run was not sent (%d): %s\n", http, why.c_str());
            });
        SharedLevels::waitForAnswers();
    }
    DBHandler::m_instance.close();
    return code;
}

int runDesktop(int argc, char** argv) {
    CommandLine cl;
    std::string error;
    if (!parseCommandLine(argc, argv, &cl, &error)) {
        fprintf(stderr, "kestrun: %s\n", error.c_str());
        return 2;
    }
    if (cl.help) {
        fputs(commandLineHelp("kestrun").c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        printf("kestrun %s\n", GameConstants::version());
        return 0;
    }
    if (cl.headless && cl.noGL) {
        fprintf(stderr, "kestrun: --headless and --no-gl exclude each other\n");
        return 2;
    }

    if (!cl.logFile.empty() && !setLogFile(cl.logFile)) {
        fprintf(stderr, "kestrun: cannot write the log file %s\n", cl.logFile.c_str());
        return 2;
    }
    setLogLevel(cl.verbose ? LogLevel::Debug : LogLevel::Info);
    logLaunchStep("command line");

    FileUtils& fu = FileUtils::getInstance();
    std::string dataDir = cl.dataDir.empty() ? defaultDataDir() : cl.dataDir;
    if (!fu.setWritablePath(dataDir)) {
        fprintf(stderr, "kestrun: the data directory %s cannot be created or written\n", dataDir.c_str());
        return 2;
    }
    UserDefault::getInstance().loadFrom(fu.getWritablePath());
    setServerBaseUrlOverride(cl.server);
    if (!cl.caFile.empty()) {
        if (!fu.isFileExist(cl.caFile)) {
            fprintf(stderr, "kestrun: the CA file %s cannot be read\n", cl.caFile.c_str());
            return 2;
        }
        network::HttpClient::getInstance()->setCaFile(cl.caFile);
    }
    logLaunchStep("data directory and settings");

    std::string res = cl.resourcesDir.empty() ? findResourcesDir(executablePath(argv[0])) : cl.resourcesDir;
    if (res.empty() || !fu.isDirectoryExist(res))
        log("Resources not found%s%s; the game goes on without pictures and data", res.empty() ? "" : " at ",
            res.c_str());
    else
        fu.setSearchPaths({res});
    logLaunchStep("resources");

    HostOptions ho;
    ho.mode = cl.noGL ? DisplayMode::None : cl.headless ? DisplayMode::Offscreen : DisplayMode::Window;
    ho.frameWidth = cl.frameWidth;
    ho.frameHeight = cl.frameHeight;
    ho.maxFrames = cl.frames;
    ho.fixedDt = cl.fixedDt;
    ho.screenshotPath = cl.screenshot;
    if (!cl.touchScript.empty()) {
        bool ok = false;
        auto bytes = fu.getFileData(cl.touchScript, &ok);
        if (!ok) {
            fprintf(stderr, "kestrun: cannot read the touch script %s\n", cl.touchScript.c_str());
            return 2;
        }
        if (!parseInputScript(std::string(bytes.begin(), bytes.end()), &ho.script, &error)) {
            fprintf(stderr, "kestrun: %s: %s\n", cl.touchScript.c_str(), error.c_str());
            return 2;
        }
    }
    if (!cl.summary.empty() && !writeSummary(cl.summary, "{}\n")) {
        fprintf(stderr, "kestrun: cannot write the summary file %s\n", cl.summary.c_str());
        return 2;
    }
    // A replay given by name is read once here and never deleted, valid or not. A name that is not a
    // file is looked up among the shipped replays ("countryside" is replays/countryside.rep).
    if (!cl.replayFile.empty() && access(cl.replayFile.c_str(), F_OK) != 0) {
        for (const std::string& name : {"replays/" + cl.replayFile, "replays/" + cl.replayFile + ".rep"}) {
            std::string found = fu.fullPathForFilename(name);
            if (FileUtils::isAbsolutePath(found) && access(found.c_str(), R_OK) == 0) {
                cl.replayFile = found;
                break;
            }
        }
    }
    CARGAME::CCarGameRepObj replay;
    if (!cl.replayFile.empty() && !replay.readKeep(cl.replayFile)) {
        fprintf(stderr, "kestrun: %s is not a replay this game can show: %s\n", cl.replayFile.c_str(),
                replay.lastError().c_str());
        return 1;
    }
    if (cl.timedemo) {
        ho.fixedDt = true;
        ho.vsync = false;
    }
    if (!cl.saveReplay.empty()) cl.saveReplay = absolutePath(cl.saveReplay);
    GameNode::s_strSaveReplayPath = cl.saveReplay;
    if (!cl.stats.empty() && !writeSummary(cl.stats, FrameStats::csvHeader())) {
        fprintf(stderr, "kestrun: cannot write the stats file %s\n", cl.stats.c_str());
        return 2;
    }
    if (!cl.shareFile.empty()) return shareFromCommandLine(cl);
    Autopilot::s_bEnabled = cl.autopilot;
    Autopilot::s_bQuitWhenOver =
        cl.autopilot && (!cl.raceMap.empty() || !cl.levelFile.empty() || !cl.sharedLevel.empty());
    if (!cl.sharedLevel.empty()) {
        std::string theme;
        if (int failed = fetchSharedFromCommandLine(cl, &theme)) return failed;
        std::string id = cl.sharedLevel, car = cl.sharedCar;
        GameApplication::s_firstSceneFactory = [id, theme, car]() -> Scene* {
            std::string why;
            Scene* race = GameNode::sharedLevelRace(id, theme, car, &why);
            if (!race) log("kestrun: the shared level %s cannot be raced: %s", id.c_str(), why.c_str());
            return race;
        };
    }
    if (!cl.levelFile.empty()) {
        // A player's own level is checked before anything opens, so its author reads why it cannot run.
        MapInfoLoader catalogue;
        catalogue.init();
        std::string map = CustomLevel::mapForTheme(catalogue, cl.theme), themes;
        for (const std::string& t : CustomLevel::themes(catalogue))
            themes += (themes.empty() ? "" : ", ") + t;
        if (map.empty()) {
            fprintf(stderr, "kestrun: no map has the theme '%s' (themes: %s)\n", cl.theme.c_str(),
                    themes.c_str());
            return 2;
        }
        std::string path = absolutePath(cl.levelFile), svg, why;
        if (!LevelCheck::readFile(path, &svg, &why)) {
            fprintf(stderr, "kestrun: %s\n", why.c_str());
            return 2;
        }
        LevelReport report = LevelCheck::checkData(svg, path, cl.svgLegacy);
        if (!report.raceable()) {
            fprintf(stderr, "kestrun: the level cannot be raced:\n%s", report.toText().c_str());
            return 1;
        }
        std::string car = cl.levelCar, plain = report.readerSvg;
        bool legacy = cl.svgLegacy;
        GameApplication::s_firstSceneFactory = [path, plain, car, map, legacy] {
            return GameNode::customLevelScene(path, plain, car, map, legacy);
        };
    }
    if (!cl.raceMap.empty()) {
        std::string map = cl.raceMap, car = cl.raceCar;
        GameApplication::s_firstSceneFactory = [map, car] {
            return GameNode::scene(map, car, nullptr, false, 1);
        };
    }
    if (!cl.lobbyCar.empty()) {
        std::string car = cl.lobbyCar;
        GameApplication::s_firstSceneFactory = [car] { return MultiLayer::scene(car); };
    }
    if (!cl.replayFile.empty()) {
        bool timedemo = cl.timedemo;
        GameApplication::s_firstSceneFactory = [replay, timedemo] {
            return GameNode::replayScene(replay, timedemo);
        };
    }
    // Without a window, and with no driver asked for, the sound would go to SDL's dummy driver: nowhere.
    // Opening it would only add a mixer thread whose sleeps the exit waits for, so the player stays
    // closed and records what the game asks for.
    const char* audioDriver = getenv("SDL_AUDIODRIVER");
    const bool audible = ho.mode == DisplayMode::Window || (audioDriver && *audioDriver);

    PlatFormUtil::setHasKeyboard(true);
    NativeEntry::onLoad(nullptr);
    // The platform's audio player; without a device the game runs silent.
    if (audible)
        AudioEngine::getInstance().init();
    else
        KLOG_DEBUG("AudioEngine: no window and no SDL_AUDIODRIVER: sound is off");
    logLaunchStep("audio device");
    int code = 0;
    {
        DesktopHost host(ho);
        // Headless, the display is made on a thread while the catalogues and the save load here. With an
        // audio device open the sounds would load through SDL meanwhile: then the steps stay in turn.
        if (!audible && host.openDisplayEarly()) NativeEntry::prepareLaunch(ho.frameWidth, ho.frameHeight);
        if (!host.init(&error)) {
            fprintf(stderr, "kestrun: cannot open the display: %s\n", error.c_str());
            return 1;
        }
        logLaunchStep("display");
        if (cl.overdraw) {
            if (Renderer* r = Director::getInstance()->getRenderer())
                r->setCoverageCounting(true);
            else
                log("Overdraw: nothing is drawn without GL");
        }
        host.onSurfaceCreated = [](int w, int h) { NativeEntry::onSurfaceCreated(w, h); };
        host.onEnterBackground = [] {
            if (GameApplication* app = NativeEntry::application()) app->applicationDidEnterBackground();
        };
        host.onEnterForeground = [] {
            if (GameApplication* app = NativeEntry::application()) app->applicationWillEnterForeground();
        };
        host.onBackKey = [] { BackButtonHandler::m_instance.BackButtonPressed(); };
        // The timedemo's frame times: from one frame's start to the next, the last one to the loop's end.
        FrameTimes frameStats;
        std::chrono::steady_clock::time_point frameStart;
        if (cl.timedemo) {
            host.beforeFrame = [&](long) {
                auto now = std::chrono::steady_clock::now();
                if (frameStart.time_since_epoch().count())
                    frameStats.add(std::chrono::duration<double>(now - frameStart).count());
                frameStart = now;
            };
        }
        host.surfaceRecreated();
        // The launch ends with the menu music; a race started from the command line keeps its own.
        if (!cl.raceMap.empty() || !cl.levelFile.empty() || !cl.sharedLevel.empty()) {
            Director* d = Director::getInstance();
            Scene* first = d->getNextScene() ? d->getNextScene() : d->getRunningScene();
            GameNode* race = first && !first->getChildren().empty()
                                 ? dynamic_cast<GameNode*>(first->getChildren().front())
                                 : nullptr;
            if (race && !race->isLeavingRace()) AudioHelper::m_instance.playBackgroundMusic(kMusicGameLevel);
        }
        code = host.run();
        // However the program ends (window closed, quit pop-up, frame limit, SIGTERM through SDL's quit
        // event), a run in progress is settled before the summary and the save are final.
        GameNode::settleRunningRace();
        // A shared run on its way to the server is answered before the program goes.
        SharedLevels::waitForAnswers();
        if (!cl.sharedLevel.empty()) {
            const GameNode::SharedSend& sent = GameNode::lastSharedSend();
            if (sent.sent) {
                printf("kestrun: the run is rank %d on the shared level %s\n", sent.rank,
                       cl.sharedLevel.c_str());
            } else if (sent.queued) {
                fprintf(stderr, "kestrun: the run beat your best but was not sent (%d): %s%s\n", sent.code,
                        sent.answered ? sent.why.c_str() : "no answer",
                        SharedLevels::hasQueuedRun(cl.sharedLevel) ? "; it stays queued" : "");
                if (code == 0) code = 1;
            } else if (!GameNode::lastRaceSummary().valid) {
                fprintf(stderr, "kestrun: the shared level %s was not raced\n", cl.sharedLevel.c_str());
                if (code == 0) code = 1;
            }
        }
        if (cl.timedemo) {
            if (frameStart.time_since_epoch().count())
                frameStats.add(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count());
            printf("timedemo %s at %dx%d (%s): %s\n", cl.replayFile.c_str(), cl.frameWidth, cl.frameHeight,
                   host.getActualMode() == DisplayMode::Window      ? "window"
                   : host.getActualMode() == DisplayMode::Offscreen ? "offscreen"
                                                                    : "no GL",
                   FrameTimes::format(frameStats.summary()).c_str());
        }
        if (cl.overdraw) printOverdraw();
        if (!cl.stats.empty() && !writeSummary(cl.stats, Director::getInstance()->getFrameStats().toCsv())) {
            fprintf(stderr, "kestrun: cannot write the stats file %s\n", cl.stats.c_str());
            if (code == 0) code = 2;
        }
        UserDefault::getInstance().flush();
        AudioEngine::getInstance().leaveDeviceForExit();
        NativeEntry::shutdown();
        LabelTTF::purgeFontCache();
    }
    if (!cl.saveReplay.empty() && !fu.isFileExist(cl.saveReplay)) {
        fprintf(stderr, "kestrun: no replay written to %s (the run did not end, or it recorded nothing)\n",
                cl.saveReplay.c_str());
        if (code == 0) code = 1;
    }
    if (!cl.summary.empty() && !writeSummary(cl.summary, GameNode::lastRaceSummary().toJson())) {
        fprintf(stderr, "kestrun: cannot write the summary file %s\n", cl.summary.c_str());
        if (code == 0) code = 2;
    }
    setLogFile("");
    return code;
}
