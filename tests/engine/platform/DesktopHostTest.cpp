#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/KeyboardDispatcher.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/DesktopHost.h"
#include "engine/render/Image.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/LabelTTF.h"
#include "support/LoopbackHttpServer.h"

using namespace kengine;

namespace {
class DesktopHostTest : public ::testing::Test {
protected:
    void TearDown() override { Director::getInstance()->reset(); }
};

struct TouchLog : Layer {
    std::vector<std::string> events;
    bool init() override {
        Layer::init();
        setTouchMode(TouchMode::OneByOne);
        setTouchEnabled(true);
        return true;
    }
    bool ccTouchBegan(Touch* t) override {
        events.push_back("began " + std::to_string(int(t->getLocation().x)) + "," +
                         std::to_string(int(t->getLocation().y)));
        return true;
    }
    void ccTouchMoved(Touch*) override { events.push_back("moved"); }
    void ccTouchEnded(Touch* t) override {
        events.push_back("ended start " + std::to_string(int(t->getStartLocation().x)));
    }
    void ccTouchCancelled(Touch*) override { events.push_back("cancelled"); }
};
}  // namespace

TEST_F(DesktopHostTest, ScriptedTouchesKeysAndBackReachTheGame) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 10;
    o.fixedDt = true;
    std::string err;
    ASSERT_TRUE(
        parseInputScript("1, down, 100, 200\n2, move, 150, 200\n3, up, 150, 210\n"
                         "4, down, 10, 10, 3\n5, cancel, 10, 10, 3\n6, key, right, down\n7, back\n",
                         &o.script, &err))
        << err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Director::getInstance()->setDesignResolutionSize(1136, 640);
    Scene* scene = Scene::create();
    auto* layer = createAutoreleased<TouchLog>();
    scene->addChild(layer);
    Director::getInstance()->runWithScene(scene);
    std::vector<KeyCode> keys;
    Director::getInstance()->getKeyboardDispatcher()->addListener([&](const KeyEvent& e) {
        if (e.pressed) keys.push_back(e.code);
        return false;
    });
    int backs = 0;
    host.onBackKey = [&] { ++backs; };
    Director::getInstance()->applyPendingScene();
    EXPECT_EQ(host.run(), 0);
    EXPECT_EQ(layer->events, (std::vector<std::string>{"began 100,200", "moved", "ended start 100",
                                                       "began 10,10", "cancelled"}));
    EXPECT_EQ(keys, (std::vector<KeyCode>{KeyCode::Right, KeyCode::Escape}));
    EXPECT_EQ(backs, 1);
}

TEST_F(DesktopHostTest, AScriptWaitsForANamedNodeTapsItAndTypes) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 400;
    o.fixedDt = true;
    std::string err;
    // The button shows at frame 50; the script's later frames count from when the wait ends.
    ASSERT_TRUE(parseInputScript("1, text, Ann\n2, wait, ok\n3, tap, ok\n10, quit\n", &o.script, &err))
        << err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Director::getInstance()->setDesignResolutionSize(1136, 640);
    Scene* scene = Scene::create();
    auto* layer = createAutoreleased<TouchLog>();
    scene->addChild(layer);
    Node* ok = Node::create();
    ok->setName("ok");
    ok->setContentSize(Size(100, 40));
    ok->setPosition(Vec2(500, 300));
    ok->setVisible(false);
    scene->addChild(ok);
    EditBox* box = EditBox::create(Size(440, 50), nullptr);
    scene->addChild(box);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    box->beginEditing();
    host.beforeFrame = [&](long frame) {
        if (frame == 50) ok->setVisible(true);
    };
    EXPECT_EQ(host.run(), 0);
    EXPECT_EQ(layer->events, (std::vector<std::string>{"began 550,320", "ended start 550"}));
    EXPECT_EQ(box->getText(), "Ann");
    EXPECT_EQ(host.getFrameCount(), 50 + 8 + 1) << "the quit at 10 came 8 frames after the wait ended";

    // Nothing to tap: the script fails and the run says so.
    HostOptions bad = o;
    ASSERT_TRUE(parseInputScript("1, tap, missing\n", &bad.script, &err)) << err;
    DesktopHost host2(bad);
    ASSERT_TRUE(host2.init(&err)) << err;
    EXPECT_EQ(host2.run(), 3);
    std::vector<InputScriptEvent> events;
    EXPECT_FALSE(parseInputScript("1, wait, ok, -3\n", &events, &err));
    EXPECT_FALSE(parseInputScript("1, tap\n", &events, &err));
    EXPECT_FALSE(parseInputScript("1, idle, 0\n", &events, &err));
    EXPECT_TRUE(parseInputScript("1, idle\n2, idle, 5\n", &events, &err)) << err;
}

// Without GL a frame costs microseconds: a wait for a screen that shows when an answer comes must not
// spin through the frame limit while the answer is on its way.
TEST_F(DesktopHostTest, AWaitForAScreenFedByTheNetworkIsPacedWhileTheAnswerIsDue) {
    testsupport::LoopbackHttpServer server;
    server.server().Get("/list", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content("rows", "text/plain");
    });
    ASSERT_TRUE(server.start());
    HostOptions o;
    o.mode = DisplayMode::None;
    o.fixedDt = true;
    std::string err;
    ASSERT_TRUE(parseInputScript("1, wait, row0, 30\n2, quit\n", &o.script, &err)) << err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Scene* scene = Scene::create();
    Node* row = Node::create();
    row->setName("row0");
    row->setContentSize(Size(100, 40));
    row->setVisible(false);
    scene->addChild(row);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    network::HttpRequest* r = network::HttpRequest::create();
    r->setUrl(server.url("/list"));
    std::string body;
    r->setResponseCallback(nullptr, [&](network::HttpClient*, network::HttpResponse* res) {
        body = res->getResponseDataString();
        row->setVisible(true);
    });
    network::HttpClient::getInstance()->send(r);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.run(), 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    network::HttpClient::getInstance()->shutdown();
    EXPECT_EQ(body, "rows");
    // Each frame of the wait sleeps at least a millisecond while the answer is due.
    EXPECT_LE(double(host.getFrameCount()), ms + 3) << "the wait spun unpaced";
}

TEST_F(DesktopHostTest, FocusedEditBoxTakesTextAndBackspace) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 2;
    std::string err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Scene* scene = Scene::create();
    EditBox* box = EditBox::create(Size(440, 50), nullptr);
    ASSERT_NE(box, nullptr);
    scene->addChild(box);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    box->beginEditing();
    int backs = 0;
    host.onBackKey = [&] { ++backs; };
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", "Zoë");
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    host.run();
    EXPECT_EQ(box->getText(), "Zoë");
    host.key(KeyCode::Backspace, true);
    host.key(KeyCode::Backspace, false);
    EXPECT_EQ(box->getText(), "Zo");
    EXPECT_EQ(backs, 0) << "Backspace edits the focused box instead of going back";
    // The editing keys reach the box and nothing else: Left and Right are no pedals while it has focus.
    std::vector<KeyCode> dispatched;
    Director::getInstance()->getKeyboardDispatcher()->addListener([&](const KeyEvent& k) {
        dispatched.push_back(k.code);
        return false;
    });
    const std::pair<KeyCode, const char*> keys[] = {
        {KeyCode::Home, "Zo"}, {KeyCode::Delete, "o"},   {KeyCode::End, "o"},  {KeyCode::Left, "o"},
        {KeyCode::Delete, ""}, {KeyCode::Backspace, ""}, {KeyCode::Right, ""},
    };
    for (const auto& [code, text] : keys) {
        host.key(code, true);
        host.key(code, false);
        EXPECT_EQ(box->getText(), text);
    }
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(backs, 0);
    host.key(KeyCode::Escape, true);
    EXPECT_EQ(backs, 1) << "Escape stays the back key";
    box->endEditing();
    host.key(KeyCode::Backspace, true);
    EXPECT_EQ(backs, 2);
}

TEST_F(DesktopHostTest, KeysTypedIntoAFocusedBoxAreItsAloneAndAHeldKeyLetsGoWhereItWasPressed) {
    HostOptions o;
    o.mode = DisplayMode::None;
    std::string err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Scene* scene = Scene::create();
    EditBox* box = EditBox::create(Size(440, 50), nullptr);
    scene->addChild(box);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    KeyboardDispatcher* keys = Director::getInstance()->getKeyboardDispatcher();
    std::vector<std::string> heard;
    keys->addListener([&](const KeyEvent& k) {
        heard.push_back(std::to_string(int(k.code)) + (k.pressed ? " down" : " up"));
        return false;
    });
    auto name = [](KeyCode c, bool down) { return std::to_string(int(c)) + (down ? " down" : " up"); };
    host.key(KeyCode::Right, true);  // held before the box takes the focus
    box->beginEditing();
    for (KeyCode c : {KeyCode::A, KeyCode::D, KeyCode::P, KeyCode::W, KeyCode::S, KeyCode::Space, KeyCode::Up,
                      KeyCode::Down, KeyCode::Left}) {
        host.key(c, true);
        EXPECT_FALSE(keys->isPressed(c)) << int(c) << ": a key typed into the box is held for no one else";
        host.key(c, false);
    }
    host.key(KeyCode::D, true);
    host.key(KeyCode::Right, false);
    box->endEditing();
    host.key(KeyCode::D, false);  // typed into the box, let go after it closed
    EXPECT_EQ(heard, (std::vector<std::string>{name(KeyCode::Right, true), name(KeyCode::Right, false),
                                               name(KeyCode::D, false)}));
    EXPECT_FALSE(keys->isPressed(KeyCode::Right));
    EXPECT_FALSE(keys->isPressed(KeyCode::D));
    heard.clear();
    host.key(KeyCode::D, true);
    host.key(KeyCode::D, false);
    EXPECT_EQ(heard, (std::vector<std::string>{name(KeyCode::D, true), name(KeyCode::D, false)}))
        << "without a focused box the keys are the game's again";
}

TEST_F(DesktopHostTest, ScriptedTextGoesIntoTheFocusedBox) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 4;
    o.fixedDt = true;
    std::string err;
    ASSERT_TRUE(parseInputScript("1, text, Ann, B.\n2, key, backspace, down\n3, text, o\n", &o.script, &err))
        << err;
    std::vector<InputScriptEvent> bad;
    EXPECT_FALSE(parseInputScript("1, text\n", &bad, &err));
    EXPECT_EQ(err, "line 1: text needs the characters to type");
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Scene* scene = Scene::create();
    EditBox* box = EditBox::create(Size(440, 50), nullptr);
    scene->addChild(box);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->applyPendingScene();
    box->beginEditing();
    host.run();
    EXPECT_EQ(box->getText(), "Ann, Bo") << "the rest of the line, commas included";
}

namespace {
// Peak resident memory of this process so far (kB), as the kernel counts it; -1 when unreadable.
long peakResidentKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

// A race frame in small: layers over the whole screen, each its own batch.
struct ScreenLayers : Node {
    void draw(Renderer& r, const AffineTransform&) override {
        const BlendMode modes[2] = {BlendMode::Alpha, BlendMode::Additive};
        for (int i = 0; i < 8; ++i) {
            Vertex q[4];
            const float xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
            for (int k = 0; k < 4; ++k) {
                q[k].x = xs[k];
                q[k].y = ys[k];
                q[k].color = Color4B(200, 100, 50, 64);
            }
            r.drawQuad(nullptr, q, modes[i % 2]);
        }
    }
};
}  // namespace

TEST_F(DesktopHostTest, HeadlessFramesKeepPeakMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory in quarantine: peak RSS says nothing here";
#endif
    HostOptions o;
    o.mode = DisplayMode::Offscreen;
    o.frameWidth = 320;
    o.frameHeight = 240;
    o.maxFrames = 3000;
    o.fixedDt = true;
    std::string err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    if (host.getActualMode() != DisplayMode::Offscreen) GTEST_SKIP() << "no offscreen GL context";
    ASSERT_GT(peakResidentKb(), 0) << "no VmHWM in /proc/self/status";
    Director::getInstance()->setDesignResolutionSize(320, 240);
    Scene* scene = Scene::create();
    scene->addChild(createAutoreleased<ScreenLayers>());
    Director::getInstance()->runWithScene(scene);
    long after300 = -1;
    host.beforeFrame = [&](long frame) {
        if (frame == 300) after300 = peakResidentKb();
    };
    EXPECT_EQ(host.run(), 0);
    const long after3000 = peakResidentKb();
    ASSERT_GT(after300, 0);
    EXPECT_LE(double(after3000), double(after300) * 1.2)
        << "peak RSS " << after300 << " kB after 300 frames, " << after3000 << " kB after 3000";
}

TEST_F(DesktopHostTest, F2TogglesTheFrameStatisticsOverlay) {
    HostOptions o;
    o.mode = DisplayMode::None;
    o.maxFrames = 40;
    o.fixedDt = true;
    std::string err;
    ASSERT_TRUE(parseInputScript("2, key, f2, down\n3, key, f2, up\n", &o.script, &err)) << err;
    DesktopHost host(o);
    ASSERT_TRUE(host.init(&err)) << err;
    Director* d = Director::getInstance();
    d->setDesignResolutionSize(1136, 640);
    d->runWithScene(Scene::create());
    bool keyReachedGame = false;
    d->getKeyboardDispatcher()->addListener([&](const KeyEvent& e) {
        keyReachedGame |= e.code == KeyCode::F2;
        return false;
    });
    EXPECT_FALSE(d->isDisplayStats());
    EXPECT_EQ(host.run(), 0);
    EXPECT_TRUE(d->isDisplayStats());
    EXPECT_FALSE(keyReachedGame);
    ASSERT_NE(d->getStatsNode(), nullptr);
    auto* text = dynamic_cast<LabelTTF*>(d->getStatsNode()->getChildByTag(1));
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->getString().find(" fps"), std::string::npos) << text->getString();
    EXPECT_NE(text->getString().find("ms p99"), std::string::npos) << text->getString();
    EXPECT_NE(text->getString().find("draw calls"), std::string::npos) << text->getString();
    EXPECT_GT(d->getFrameStats().frameCount(), 30);
    host.key(KeyCode::F2, true);
    EXPECT_FALSE(d->isDisplayStats());
    d->setStatsNode(nullptr);
}

TEST_F(DesktopHostTest, OnlyTheOffscreenDisplayOpensEarly) {
    for (DisplayMode mode : {DisplayMode::None, DisplayMode::Window}) {
        HostOptions o;
        o.mode = mode;
        DesktopHost host(o);
        EXPECT_FALSE(host.openDisplayEarly()) << int(mode);
        EXPECT_EQ(host.getView(), nullptr) << int(mode);
    }
    // Made on its thread and never taken: the host still ends cleanly.
    HostOptions o;
    o.mode = DisplayMode::Offscreen;
    o.frameWidth = 64;
    o.frameHeight = 48;
    DesktopHost abandoned(o);
    EXPECT_TRUE(abandoned.openDisplayEarly());
}

TEST_F(DesktopHostTest, DisplayOpenedEarlyDrawsOnTheThreadThatRunsTheGame) {
    HostOptions o;
    o.mode = DisplayMode::Offscreen;
    o.frameWidth = 64;
    o.frameHeight = 48;
    o.maxFrames = 2;
    o.fixedDt = true;
    DesktopHost host(o);
    ASSERT_TRUE(host.openDisplayEarly());
    EXPECT_FALSE(host.openDisplayEarly()) << "a second display while the first is being made";
    std::string err;
    ASSERT_TRUE(host.init(&err)) << err;
    if (host.getActualMode() != DisplayMode::Offscreen) GTEST_SKIP() << "no offscreen GL context";
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
    Director* d = Director::getInstance();
    ASSERT_NE(d->getRenderer(), nullptr);
    d->setDesignResolutionSize(64, 48);
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 64, 48));
    d->runWithScene(scene);
    EXPECT_EQ(host.run(), 0);
    Renderer* r = d->getRenderer();
    r->requestFrameCapture();
    d->drawScene();
    Image img;
    ASSERT_TRUE(r->readPixels(img));
    EXPECT_EQ(img.pixelAt(32, 24), 0xFF0000FFu);
    EXPECT_EQ(img.pixelAt(1, 1), 0xFF0000FFu);
}
