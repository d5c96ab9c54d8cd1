// The server's shared-level pages in a real browser: the built kestrun-server on loopback, levels shared
// and a run recorded through the level API, then headless Chromium renders the list page and a level
// page. Its DOM must hold the level's name and record row, a hostile name only as text, and its
// screenshots must be real renders: the page's stylesheet applied (its header colour), the ground drawn
// in its colour on the level page and nowhere on the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/render/Image.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/BodyCodec.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

const char* kBodyKey = "lamp907312";
const char* kChromium = "/usr/bin/chromium";
// Level names that would be markup (a name holds at most 40 characters, so two levels).
const std::string kScriptName = "<script>alert(1)</script>", kImageName = "\"><img src=x onerror=alert(1)>";
constexpr int kWidth = 1200, kHeight = 800;

struct Browser {
    int exitCode = -1;
    std::string out;  // stdout: the DOM for --dump-dom
    std::string log;  // stderr
};

// Chromium headless in its own process group, its profile in dir; the whole group is killed on the
// way out, whether it finished, hung past timeoutSec or left helpers behind.
Browser chromium(const std::string& dir, const std::vector<std::string>& args, int timeoutSec = 90) {
    Browser b;
    std::string profile = dir + "/profile", logFile = dir + "/chromium.log";
    std::filesystem::create_directories(profile);
    int fds[2];
    if (pipe(fds) != 0) return b;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int err = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[1], 1);
        if (err >= 0) dup2(err, 2);
        close(fds[0]);
        close(fds[1]);
        setenv("HOME", profile.c_str(), 1);
        setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
        setenv("XDG_CACHE_HOME", profile.c_str(), 1);
        std::vector<std::string> all = {
            kChromium,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-dev-shm-usage",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-extensions",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-proxy-server",
            "--hide-scrollbars",
            "--force-device-scale-factor=1",
            "--user-data-dir=" + profile,
            "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    char buf[65536];
    int status = 0;
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) b.out.append(buf, static_cast<size_t>(n));
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    if (!exited) waitpid(pid, &status, 0);
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) b.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    b.exitCode = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    b.log = testsupport::readFile(logFile);
    return b;
}

struct Rgb {
    int r, g, b;
};

// Pixels of a screenshot within a small distance of a colour, and the columns they fall in.
struct ColourArea {
    long pixels = 0;
    std::set<int> columns;
    int top = kHeight, bottom = -1;
};
ColourArea areaOf(const kengine::Image& img, Rgb c, int tolerance = 6) {
    ColourArea a;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const uint8_t* p = img.getData() + (static_cast<size_t>(y) * img.getWidth() + x) * 4;
            if (std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
                std::abs(p[2] - c.b) <= tolerance) {
                ++a.pixels;
                a.columns.insert(x);
                a.top = std::min(a.top, y);
                a.bottom = std::max(a.bottom, y);
            }
        }
    return a;
}

const Rgb kHeaderColour{0x2f, 0x3b, 0x2a}, kGroundColour{0x5a, 0x8f, 0x29}, kStartColour{0x1f, 0x6f, 0xd1},
    kEndColour{0xd1, 0x26, 0x1f};

struct Player {
    int id = 0;
    std::string key;
};

Player registerPlayer(httplib::Client& http, const std::string& name) {
    std::string json = "{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}";
    auto r = http.Post("/kestrun/updateName", {{"Kestrun-Key", "new"}},
                       "data=" + kprotocol::BodyCodec(kBodyKey).encode(json),
                       "application/x-www-form-urlencoded");
    Player p;
    if (r && r->status == 200) {
        p.id = atoi(r->body.c_str());
        p.key = r->get_header_value("Kestrun-Key");
    }
    return p;
}

std::string jsonText(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// Shares a level through the API; its id, or "" (with the answer in *why).
std::string share(httplib::Client& http, const Player& p, const std::string& svg, const std::string& name,
                  std::string* why) {
    Json::Value data;
    data["name"] = name;
    data["theme"] = "countryside";
    httplib::MultipartFormDataItems items = {{"file", svg, "level.svg", "image/svg+xml"},
                                             {"data", jsonText(data), "", "application/json"}};
    auto r = http.Post("/kestrun/levels", {{"Kestrun-Key", p.key}}, items);
    if (!r) return *why = "no answer", "";
    *why = std::to_string(r->status) + " " + r->body;
    return r->status == 200 ? parse(r->body)["level"].asString() : "";
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string tail(const std::string& s) { return s.substr(s.size() > 3000 ? s.size() - 3000 : 0); }

TEST(LevelWebPage, ChromiumRendersTheListAndALevelPageWithItsRecordAndAHostileNameAsText) {
    if (access(kChromium, X_OK) != 0)
        GTEST_SKIP()
            << "chromium is not installed (scripts/install-deps installs it with KESTRUN_TEST_DEPS=1)";
    testsupport::TempDir dir;
    testsupport::ChildProcess server(testsupport::binPath("kestrun-server"),
                                     {"--listen", "127.0.0.1:0", "--data", dir.file("data"), "--resources",
                                      testsupport::resourcesDir(), "--house-runs", dir.file("none")});
    ASSERT_TRUE(server.waitFor("listening on")) << server.output();
    httplib::Client http("127.0.0.1", server.port());
    http.set_read_timeout(30, 0);
    Player ann = registerPlayer(http, "Ann"), bob = registerPlayer(http, "Bob");
    ASSERT_GT(ann.id, 0);
    ASSERT_FALSE(bob.key.empty());

    // Two levels: a shipped map, and the same map told apart by an empty group under a hostile name.
    std::string meadow =
        testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/maps/pvp/pvp_meadow.svg");
    std::string why;
    std::string id = share(http, ann, meadow, "Meadow Ridge", &why);
    ASSERT_EQ(id.size(), 64u) << why;
    std::vector<std::string> hostileIds;
    for (const std::string& name : {kScriptName, kImageName}) {
        std::string variant = meadow;
        variant.insert(variant.find('>', variant.find("<svg")) + 1,
                       "<g id=\"variant" + std::to_string(hostileIds.size()) + "\"></g>");
        hostileIds.push_back(share(http, ann, variant, name, &why));
        ASSERT_EQ(hostileIds.back().size(), 64u) << why;
        ASSERT_NE(hostileIds.back(), id);
    }

    // Bob's record: the built-in driver's run of that map (recorded at build time), named as the level.
    CARGAME::CCarGameRepObj rep;
    std::string house = testsupport::readFile(testsupport::binPath("house/pvp_meadow.rep"));
    ASSERT_TRUE(rep.readVersion2_old(reinterpret_cast<const unsigned char*>(house.data()), house.size()));
    ASSERT_GT(rep.m_fFinishTime, 0);
    ASSERT_FALSE(rep.m_vecChangeCarTime.empty());
    rep.m_strMapKey = "shared:" + id;
    std::vector<unsigned char> run;
    rep.encode(&run);
    Json::Value runData;
    runData["time"] = rep.m_fFinishTime;
    runData["car"] = rep.m_vecChangeCarTime[0].strCarKey;
    httplib::MultipartFormDataItems runItems = {
        {"file", std::string(run.begin(), run.end()), "run.rep", "application/octet-stream"},
        {"data", jsonText(runData), "", "application/json"}};
    auto ranked =
        http.Post(("/kestrun/levels/" + id + "/runs").c_str(), {{"Kestrun-Key", bob.key}}, runItems);
    ASSERT_TRUE(ranked);
    ASSERT_EQ(ranked->status, 200) << ranked->body;
    EXPECT_EQ(parse(ranked->body)["rank"].asInt(), 1);
    auto runs = http.Get(("/kestrun/levels/" + id + "/runs").c_str());
    ASSERT_TRUE(runs && runs->status == 200);
    const int64_t runId = parse(runs->body)["runs"][0]["run"].asInt64();
    const std::string car = rep.m_vecChangeCarTime[0].strCarKey;
    // The time as a race clock shows it: seconds, or minutes from a minute on.
    const long hundredths = std::lround(rep.m_fFinishTime * 100);
    char clock[32];
    if (hundredths < 6000)
        snprintf(clock, sizeof clock, "%ld.%02ld s", hundredths / 100, hundredths % 100);
    else
        snprintf(clock, sizeof clock, "%ld:%02ld.%02ld", hundredths / 6000, hundredths / 100 % 60,
                 hundredths % 100);
    const std::string listRecord =
        std::string("<td class=\"num\">") + clock + "</td><td>Bob <small>(" + car + ")</small></td>";
    const std::string replayPath = "/kestrun/levels/" + id + "/runs/" + std::to_string(runId) + ".rep";
    const std::string runRow = std::string("<tr><td class=\"num\">1</td><td>Bob</td><td class=\"num\">") +
                               clock + "</td><td>" + car + "</td><td><a href=\"" + replayPath +
                               "\">replay</a></td></tr>";

    std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    std::string listUrl = base + "/kestrun/levels/", levelUrl = base + "/kestrun/levels/" + id,
                scriptUrl = base + "/kestrun/levels/" + hostileIds[0],
                imageUrl = base + "/kestrun/levels/" + hostileIds[1];

    // The answers themselves: an HTML type, the policy and no sniffing; an id that is none is a page too.
    for (const std::string& path :
         {std::string("/kestrun/levels/"), "/kestrun/levels/" + id,
          std::string("/kestrun/levels/") + std::string(64, 'A'),
          std::string("/kestrun/levels/") + std::string(64, '0'), std::string("/kestrun/levels/nothing")}) {
        auto r = http.Get(path.c_str());
        ASSERT_TRUE(r) << path;
        bool known = path == "/kestrun/levels/" || path == "/kestrun/levels/" + id;
        EXPECT_EQ(r->status, known ? 200 : 404) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(r->get_header_value("Content-Security-Policy").compare(0, 19, "default-src 'none';"), 0)
            << path;
    }

    // What the level page links to is there: the replay, and the normalised file sent so that it runs
    // nothing.
    auto replay = http.Get(replayPath.c_str());
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 200);
    EXPECT_EQ(replay->body, std::string(run.begin(), run.end()));
    auto file = http.Get(("/kestrun/levels/" + id + ".svg").c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_EQ(file->get_header_value("Content-Security-Policy").compare(0, 19, "default-src 'none';"), 0);
    EXPECT_NE(file->get_header_value("Content-Security-Policy").find("sandbox"), std::string::npos);

    struct Page {
        std::string url, name;
        bool ground;
    } shown[] = {{listUrl, "list", false},
                 {levelUrl, "level", true},
                 {scriptUrl, "script", true},
                 {imageUrl, "image", true}};
    std::string shots = dir.file("shots");
    std::filesystem::create_directories(shots);
    for (const Page& page : shown) {
        SCOPED_TRACE(page.name);
        Browser dom = chromium(dir.file("dom-" + page.name), {"--dump-dom", page.url});
        ASSERT_EQ(dom.exitCode, 0) << tail(dom.log);
        // Chromium's DOM serialised again: an element anyone injected would be there as an element.
        EXPECT_EQ(dom.out.find("<script"), std::string::npos);
        EXPECT_EQ(dom.out.find("<img"), std::string::npos);
        EXPECT_EQ(occurrences(dom.out, "onerror="), occurrences(dom.out, "&lt;img src=x onerror="))
            << "an onerror attribute outside the escaped text";
        // A hostile name as Chromium serialises text again.
        const std::string scriptText = "&lt;script&gt;alert(1)&lt;/script&gt;",
                          imageText = "\"&gt;&lt;img src=x onerror=alert(1)&gt;";
        if (page.name == "list") {
            EXPECT_NE(dom.out.find(">Meadow Ridge</a>"), std::string::npos) << tail(dom.out);
            EXPECT_NE(dom.out.find(listRecord), std::string::npos) << listRecord << "\n" << tail(dom.out);
            EXPECT_NE(dom.out.find(">" + scriptText + "</a>"), std::string::npos) << tail(dom.out);
            EXPECT_NE(dom.out.find(">" + imageText + "</a>"), std::string::npos) << tail(dom.out);
        } else if (page.name == "level") {
            EXPECT_NE(dom.out.find("<h1 class=\"level-name\">Meadow Ridge</h1>"), std::string::npos)
                << tail(dom.out);
            EXPECT_NE(dom.out.find("<svg class=\"ground\""), std::string::npos);
            EXPECT_NE(dom.out.find(runRow), std::string::npos) << runRow << "\n" << tail(dom.out);
        } else {
            EXPECT_NE(dom.out.find("<h1 class=\"level-name\">" +
                                   (page.name == "script" ? scriptText : imageText) + "</h1>"),
                      std::string::npos)
                << tail(dom.out);
            EXPECT_NE(dom.out.find("No runs yet"), std::string::npos);
        }

        std::string png = shots + "/" + page.name + ".png";
        Browser shot = chromium(dir.file("shot-" + page.name), {"--screenshot=" + png, page.url});
        ASSERT_EQ(shot.exitCode, 0) << tail(shot.log);
        std::string bytes = testsupport::readFile(png);
        kengine::Image img;
        ASSERT_TRUE(
            img.initWithEncodedData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        ASSERT_EQ(img.getWidth(), kWidth);
        ASSERT_EQ(img.getHeight(), kHeight);
        // The stylesheet applied (the policy let its hash through): the header bar across the top.
        ColourArea header = areaOf(img, kHeaderColour, 2);
        EXPECT_GT(header.columns.size(), static_cast<size_t>(kWidth * 9 / 10));
        EXPECT_EQ(header.top, 0);
        ColourArea ground = areaOf(img, kGroundColour);
        if (page.ground) {
            // The ground spans the main column (60em wide) under the header.
            EXPECT_GT(ground.columns.size(), static_cast<size_t>(kWidth / 2));
            EXPECT_GT(ground.top, header.bottom);
            EXPECT_GT(areaOf(img, kStartColour).pixels, 0);
            EXPECT_GT(areaOf(img, kEndColour).pixels, 0);
        } else {
            EXPECT_EQ(ground.pixels, 0);
        }
        if (std::getenv("KESTRUN_KEEP_SCREENSHOTS"))
            testsupport::writeFile(
                std::string(std::getenv("KESTRUN_KEEP_SCREENSHOTS")) + "/" + page.name + ".png", bytes);
    }
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

}  // namespace
