#include "engine/platform/DesktopHost.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/base/FileUtils.h"
#include "engine/base/LaunchTimer.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/input/MouseWheel.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/network/HttpClient.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/LabelTTF.h"

namespace kengine {

namespace {
enum Phase { kBegan, kMoved, kEnded, kCancelled };
constexpr int kMouseTouchId = 0;
constexpr int kFirstFingerId = 1;
constexpr float kTriggerThreshold = 0.3f;

KeyCode keyFromSDL(SDL_Keycode k) {
    switch (k) {
        case SDLK_LEFT:
            return KeyCode::Left;
        case SDLK_RIGHT:
            return KeyCode::Right;
        case SDLK_UP:
            return KeyCode::Up;
        case SDLK_DOWN:
            return KeyCode::Down;
        case SDLK_a:
            return KeyCode::A;
        case SDLK_d:
            return KeyCode::D;
        case SDLK_p:
            return KeyCode::P;
        case SDLK_w:
            return KeyCode::W;
        case SDLK_s:
            return KeyCode::S;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_AC_BACK:
            return KeyCode::Escape;
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_RETURN:
            return KeyCode::Enter;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        case SDLK_F2:
            return KeyCode::F2;
        case SDLK_F3:
            return KeyCode::F3;
        case SDLK_F5:
            return KeyCode::F5;
        case SDLK_F6:
            return KeyCode::F6;
        case SDLK_F11:
            return KeyCode::F11;
        case SDLK_F12:
            return KeyCode::F12;
        default:
            return KeyCode::Unknown;
    }
}

KeyCode padButton(Uint8 b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            return KeyCode::PadA;
        case SDL_CONTROLLER_BUTTON_B:
            return KeyCode::PadB;
        case SDL_CONTROLLER_BUTTON_BACK:
            return KeyCode::PadBack;
        case SDL_CONTROLLER_BUTTON_START:
            return KeyCode::PadStart;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return KeyCode::PadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return KeyCode::PadRight;
        default:
            return KeyCode::Unknown;
    }
}

// Keys a focused text box takes for itself (Escape stays the back key).
bool editBoxKey(EditBox* box, KeyCode code) {
    switch (code) {
        case KeyCode::Backspace:
            box->deleteBackward();
            return true;
        case KeyCode::Delete:
            box->deleteForward();
            return true;
        case KeyCode::Left:
            box->moveCaretLeft();
            return true;
        case KeyCode::Right:
            box->moveCaretRight();
            return true;
        case KeyCode::Home:
            box->moveCaretHome();
            return true;
        case KeyCode::End:
            box->moveCaretEnd();
            return true;
        case KeyCode::Enter:
            box->returnPressed();
            return true;
        default:
            return false;
    }
}

bool isEditingKey(KeyCode c) {
    return c == KeyCode::Backspace || c == KeyCode::Delete || c == KeyCode::Left || c == KeyCode::Right ||
           c == KeyCode::Home || c == KeyCode::End || c == KeyCode::Enter;
}

// Keys that type a character into a focused text box or move its caret: the box's alone while it has the
// focus, whatever they do elsewhere (letters and arrows are pedals in a race).
bool isTypingKey(KeyCode c) {
    switch (c) {
        case KeyCode::A:
        case KeyCode::D:
        case KeyCode::P:
        case KeyCode::W:
        case KeyCode::S:
        case KeyCode::Space:
        case KeyCode::Up:
        case KeyCode::Down:
            return true;
        default:
            return isEditingKey(c);
    }
}

bool isBackKey(KeyCode c) {
    return c == KeyCode::Escape || c == KeyCode::Backspace || c == KeyCode::PadB || c == KeyCode::PadBack;
}
}  // namespace

DesktopHost::DesktopHost(HostOptions options) : m_opt(std::move(options)) {}

DesktopHost::~DesktopHost() {
    if (m_mode == DisplayMode::Window)
        Director::getInstance()->getKeyboardDispatcher()->setStateProbe(nullptr);
    for (auto& [id, t] : m_touches) t->release();
    m_touches.clear();
    for (void* c : m_controllers) SDL_GameControllerClose(static_cast<SDL_GameController*>(c));
    if (m_opening.joinable()) m_opening.join();
    Director::getInstance()->setRenderer(nullptr);
    Director::getInstance()->setOpenGLView(nullptr);
    m_view.reset();
    if (m_sdlEventsInit) SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

GLViewConfig DesktopHost::viewConfig() const {
    GLViewConfig cfg;
    cfg.mode = m_opt.mode;
    cfg.width = m_opt.frameWidth;
    cfg.height = m_opt.frameHeight;
    cfg.title = m_opt.title;
    cfg.vsync = m_opt.vsync;
    return cfg;
}

bool DesktopHost::openDisplayEarly() {
    if (m_opt.mode != DisplayMode::Offscreen || m_view || m_opening.joinable()) return false;
    // Mesa's EGL set-up (loading the driver and libLLVM) is most of a headless start: it runs while the
    // caller loads the catalogues. SDL's offscreen driver keeps no per-thread state beyond the current
    // context, which the thread leaves free, and SDL's own thread-local data (the error text, the current
    // window), which a thread SDL did not start must free itself. The environment is written here,
    // before the thread starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    GLViewConfig cfg = viewConfig();
    m_opening = std::thread([this, cfg] {
        m_view = GLView::create(cfg, &m_openError);
        if (m_view) m_view->releaseCurrent();
        SDL_TLSCleanup();
    });
    return true;
}

bool DesktopHost::init(std::string* error) {
    std::string err;
    const bool openedEarly = m_opening.joinable();
    if (openedEarly) {
        m_opening.join();
        err = m_openError;
        if (m_view) m_view->makeCurrent();
    }
    // Touch screens send finger events; the synthesized mouse copies would be duplicates.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    Uint32 subsystems = SDL_INIT_EVENTS;
    if (m_opt.mode == DisplayMode::Window) subsystems |= SDL_INIT_GAMECONTROLLER;
    if (SDL_InitSubSystem(subsystems) != 0) {
        // Only the window mode truly needs SDL's event queue.
        if (m_opt.mode == DisplayMode::Window) {
            if (error) *error = std::string("cannot start SDL: ") + SDL_GetError();
            return false;
        }
    } else {
        m_sdlEventsInit = true;
    }

    GLViewConfig cfg = viewConfig();
    if (!openedEarly) m_view = GLView::create(cfg, &err);
    if (!m_view && m_opt.mode == DisplayMode::Offscreen) {
        log("Headless: no offscreen GL context (%s); running without drawing", err.c_str());
        cfg.mode = DisplayMode::None;
        m_view = GLView::create(cfg, &err);
    }
    if (!m_view) {
        if (error) *error = err;
        return false;
    }
    m_mode = m_view->getMode();
    Director* d = Director::getInstance();
    d->setFrameSize(Size(float(m_opt.frameWidth), float(m_opt.frameHeight)));
    if (m_view->hasGL()) {
        d->setOpenGLView(m_view.get());
        std::unique_ptr<Renderer> r = createGLRenderer();
        if (!r) {
            if (error) *error = "cannot build the GL renderer";
            return false;
        }
        d->setRenderer(std::move(r));
    } else {
        d->setOpenGLView(nullptr);
        d->setRenderer(nullptr);
    }
    d->setFixedDeltaTime(m_opt.fixedDt);
    if (m_mode == DisplayMode::Window) {
        openControllers();
        installKeyStateProbe();
    }
    return true;
}

void DesktopHost::installKeyStateProbe() {
    // Keys and triggers held before the window saw their press (held while the game started, or while
    // another window had the focus) read as held from the devices themselves.
    Director::getInstance()->getKeyboardDispatcher()->setStateProbe([this](KeyCode c) {
        int n = 0;
        const Uint8* keys = SDL_GetKeyboardState(&n);
        auto key = [&](SDL_Scancode s) { return keys && int(s) < n && keys[s] != 0; };
        auto trigger = [&](SDL_GameControllerAxis axis) {
            for (void* pad : m_controllers)
                if (SDL_GameControllerGetAxis(static_cast<SDL_GameController*>(pad), axis) / 32767.0f >=
                    kTriggerThreshold)
                    return true;
            return false;
        };
        switch (c) {
            case KeyCode::Right:
                return key(SDL_SCANCODE_RIGHT);
            case KeyCode::Left:
                return key(SDL_SCANCODE_LEFT);
            case KeyCode::Up:
                return key(SDL_SCANCODE_UP);
            case KeyCode::Down:
                return key(SDL_SCANCODE_DOWN);
            case KeyCode::A:
                return key(SDL_GetScancodeFromKey(SDLK_a));
            case KeyCode::D:
                return key(SDL_GetScancodeFromKey(SDLK_d));
            case KeyCode::PadTriggerLeft:
                return trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            case KeyCode::PadTriggerRight:
                return trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            default:
                return false;
        }
    });
}

void DesktopHost::openControllers() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        if (SDL_GameController* c = SDL_GameControllerOpen(i)) {
            m_controllers.push_back(c);
            log("Gamepad: %s", SDL_GameControllerName(c));
        }
    }
}

Vec2 DesktopHost::glToView(float x, float y) const {
    return Vec2(x, Director::getInstance()->getWinSize().height - y);
}

void DesktopHost::handleTouch(int phase, int id, const Vec2& view) {
    TouchDispatcher* td = Director::getInstance()->getTouchDispatcher();
    auto it = m_touches.find(id);
    if (phase == kBegan) {
        if (it != m_touches.end()) {
            // A lost "up": end the old touch before starting again.
            handleTouch(kCancelled, id, it->second->getLocationInView());
        }
        Touch* t = Touch::create(id, view, Director::getInstance()->getWinSize().height);
        t->retain();
        m_touches[id] = t;
        td->touchesBegan({t});
        return;
    }
    if (it == m_touches.end()) return;
    Touch* t = it->second;
    t->setTouchInfo(view);
    if (phase == kMoved) {
        td->touchesMoved({t});
        return;
    }
    m_touches.erase(it);
    if (phase == kEnded)
        td->touchesEnded({t});
    else
        td->touchesCancelled({t});
    t->release();
}

void DesktopHost::touchDown(int id, float x, float y) { handleTouch(kBegan, id, glToView(x, y)); }
void DesktopHost::touchMove(int id, float x, float y) { handleTouch(kMoved, id, glToView(x, y)); }
void DesktopHost::touchUp(int id, float x, float y) { handleTouch(kEnded, id, glToView(x, y)); }
void DesktopHost::touchCancel(int id, float x, float y) { handleTouch(kCancelled, id, glToView(x, y)); }

void DesktopHost::key(KeyCode code, bool pressed) {
    if (code == KeyCode::Unknown) return;
    // A focused text box takes the keys that type or edit; Backspace is then not the back key, nor are the
    // letters and arrows pedals. A key pressed into the box is released there too, while a key held from
    // before the box took the focus is released where it was pressed: no pedal is left down either way.
    KeyboardDispatcher* keys = Director::getInstance()->getKeyboardDispatcher();
    if (EditBox* box = EditBox::getFocused()) {
        if (isTypingKey(code) && (pressed || m_boxKeys.count(code))) {
            if (pressed) {
                editBoxKey(box, code);
                m_boxKeys.insert(code);
            } else {
                m_boxKeys.erase(code);
                keys->noteState(KeyEvent{code, false, false});
            }
            return;
        }
    }
    // Released after the box closed: the listeners hear it (a race may have read the key as held from
    // the device), which lets go of nothing they did not hold.
    if (!pressed) m_boxKeys.erase(code);
    KeyEvent e{code, pressed, false};
    if (pressed && code == KeyCode::F11 && m_view) {
        auto start = std::chrono::steady_clock::now();
        m_view->setFullscreen(!m_view->isFullscreen());
        Size f = m_view->getFrameSize();
        KLOG_DEBUG(
            "F11: fullscreen %s, frame %.0fx%.0f, in %.1f ms", m_view->isFullscreen() ? "on" : "off", f.width,
            f.height,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return;
    }
    if (code == KeyCode::F2) {
        if (pressed) toggleStatsOverlay();
        return;
    }
    if (pressed && code == KeyCode::F12) {
        takeScreenshot(FileUtils::getInstance().getWritablePath() + "screenshot-" +
                       std::to_string(static_cast<long long>(time(nullptr))) + ".png");
        return;
    }
    bool consumed = keys->dispatch(e);
    if (!consumed && pressed && isBackKey(code) && onBackKey) onBackKey();
}

void DesktopHost::surfaceRecreated() {
    if (!onSurfaceCreated) return;
    Size f = Director::getInstance()->geometry().getFrameSize();
    onSurfaceCreated(int(f.width), int(f.height));
}

void DesktopHost::enterBackground() {
    if (m_background) return;
    m_background = true;
    if (onEnterBackground) onEnterBackground();
}

void DesktopHost::enterForeground() {
    if (!m_background) return;
    m_background = false;
    if (onEnterForeground) onEnterForeground();
}

void DesktopHost::takeScreenshot(const std::string& path) {
    Director* d = Director::getInstance();
    if (Renderer* r = d->getRenderer()) {
        // A window's back buffer is undefined after a swap: draw the current state again and keep a copy.
        r->requestFrameCapture();
        d->drawScene();
    }
    if (d->saveScreenshot(path)) log("Screenshot saved to %s", path.c_str());
}

void DesktopHost::toggleStatsOverlay() {
    Director* d = Director::getInstance();
    if (!d->getStatsNode()) {
        // Built on first use, so a run that never shows it loads no font for it.
        auto* panel = LayerColor::create(Color4B(0, 0, 0, 150), 420, 34);
        auto* text = LabelTTF::create("", "Arial", 20, Size(), TextHAlignment::Left);
        if (!panel || !text) return;
        text->setAnchorPoint(Vec2(0, 0.5f));
        text->setPosition(8, 17);
        text->setTag(1);
        panel->addChild(text);
        d->setStatsNode(panel);
    }
    d->setDisplayStats(!d->isDisplayStats());
    refreshStatsOverlay();
}

void DesktopHost::refreshStatsOverlay() {
    Director* d = Director::getInstance();
    Node* panel = d->getStatsNode();
    if (!panel || !d->isDisplayStats()) return;
    const Vec2 origin = d->getVisibleOrigin();
    const Size size = d->getVisibleSize();
    panel->setPosition(origin.x + 8, origin.y + size.height - panel->getContentSize().height - 8);
    auto* text = dynamic_cast<LabelTTF*>(panel->getChildByTag(1));
    if (!text) return;
    const FrameStats::Window w = d->getFrameStats().lastSecond();
    char line[160];
    snprintf(line, sizeof line, "%.0f fps   %.2f ms mean   %.2f ms p99   %.0f draw calls", w.fps, w.meanMs,
             w.p99Ms, w.drawCalls);
    text->setString(line);
    panel->setContentSize(Size(text->getContentSize().width + 16, panel->getContentSize().height));
}

void DesktopHost::pumpEvents() {
    if (!m_sdlEventsInit) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                if (onCloseRequested)
                    onCloseRequested();
                else
                    m_quit = true;
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                enterBackground();
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                enterForeground();
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // The event carries the size SDL believes in; the frame takes the real one.
                        if (m_view) m_view->syncToDrawable();
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        enterBackground();
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        enterForeground();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_RENDER_DEVICE_RESET:
                surfaceRecreated();
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                m_mouseDown = e.type == SDL_MOUSEBUTTONDOWN;
                handleTouch(m_mouseDown ? kBegan : kEnded, kMouseTouchId,
                            Director::getInstance()->geometry().frameToDesignView(
                                Vec2(float(e.button.x), float(e.button.y))));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID || !m_mouseDown) break;
                handleTouch(kMoved, kMouseTouchId,
                            Director::getInstance()->geometry().frameToDesignView(
                                Vec2(float(e.motion.x), float(e.motion.y))));
                break;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                Vec2 view = Director::getInstance()->geometry().frameToDesignView(Vec2(float(mx), float(my)));
                float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                Vec2 scroll(flip * float(e.wheel.x), flip * float(e.wheel.y));
                Vec2 location(view.x, Director::getInstance()->getWinSize().height - view.y);
                NotificationCenter::getInstance().postNotification(kMouseWheelNotification,
                                                                   MouseWheelEvent::create(location, scroll));
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                long long key = (static_cast<long long>(e.tfinger.touchId) << 20) ^ e.tfinger.fingerId;
                if (e.type == SDL_FINGERDOWN) {
                    int id = kFirstFingerId;
                    for (;; ++id) {
                        bool used = false;
                        for (auto& [k, v] : m_fingerIds) used |= v == id;
                        if (!used) break;
                    }
                    m_fingerIds[key] = id;
                }
                auto it = m_fingerIds.find(key);
                if (it == m_fingerIds.end()) break;
                Size f = Director::getInstance()->geometry().getFrameSize();
                Vec2 view = Director::getInstance()->geometry().frameToDesignView(
                    Vec2(e.tfinger.x * f.width, e.tfinger.y * f.height));
                int phase = e.type == SDL_FINGERDOWN ? kBegan : e.type == SDL_FINGERUP ? kEnded : kMoved;
                handleTouch(phase, it->second, view);
                if (e.type == SDL_FINGERUP) m_fingerIds.erase(it);
                break;
            }
            case SDL_TEXTINPUT:
                if (EditBox* box = EditBox::getFocused()) box->insertText(e.text.text);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                KeyCode c = keyFromSDL(e.key.keysym.sym);
                if (c == KeyCode::Unknown) break;
                // Held editing keys repeat inside a text box (Enter excepted); elsewhere repeats are ignored.
                if (e.key.repeat && !(isEditingKey(c) && c != KeyCode::Enter && EditBox::getFocused())) break;
                key(c, e.type == SDL_KEYDOWN);
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which))
                    m_controllers.push_back(c);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                key(padButton(e.cbutton.button), e.type == SDL_CONTROLLERBUTTONDOWN);
                break;
            case SDL_CONTROLLERAXISMOTION: {
                float v = e.caxis.value / 32767.0f;
                float* last = nullptr;
                KeyCode code = KeyCode::Unknown;
                if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) {
                    last = &m_triggerLeft;
                    code = KeyCode::PadTriggerLeft;
                } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                    last = &m_triggerRight;
                    code = KeyCode::PadTriggerRight;
                }
                if (!last) break;
                bool was = *last >= kTriggerThreshold, now = v >= kTriggerThreshold;
                *last = v;
                if (was != now) key(code, now);
                break;
            }
            default:
                break;
        }
    }
}

Node* DesktopHost::findVisibleNode(const std::string& name) const {
    Scene* scene = Director::getInstance()->getRunningScene();
    if (!scene || !scene->isVisible()) return nullptr;
    std::vector<Node*> stack{scene};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->getName() == name) return n;
        for (Node* c : n->getChildren())
            if (c->isVisible()) stack.push_back(c);
    }
    return nullptr;
}

void DesktopHost::runScript() {
    using K = InputScriptEvent::Kind;
    auto wallSeconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    while (m_scriptPos < m_opt.script.size() && m_opt.script[m_scriptPos].frame + m_scriptShift <= m_frame) {
        const InputScriptEvent& e = m_opt.script[m_scriptPos];
        if (e.kind == K::Wait || e.kind == K::Idle) {
            bool ready = e.kind == K::Wait ? findVisibleNode(e.text) != nullptr
                                           : network::HttpClient::getInstance()->getPendingCount() == 0;
            if (!ready) {
                if (m_waitStartedAt < 0) m_waitStartedAt = wallSeconds();
                if (wallSeconds() - m_waitStartedAt > e.seconds) {
                    log("Input script: \"%s\" did not show within %.0f s; quitting", e.text.c_str(),
                        e.seconds);
                    m_scriptFailed = m_quit = true;
                }
                // A screen that waits on an answer is waiting on the network too: without a GL frame to
                // slow them, unpaced frames would use up the frame limit before the answer comes.
                m_scriptWaiting =
                    e.kind == K::Idle || network::HttpClient::getInstance()->getPendingCount() > 0;
                return;  // the next frame looks again
            }
            m_waitStartedAt = -1;
            m_scriptWaiting = false;
            m_scriptShift = m_frame - e.frame;
            ++m_scriptPos;
            continue;
        }
        ++m_scriptPos;
        switch (e.kind) {
            case K::TouchDown:
                touchDown(e.id, e.x, e.y);
                break;
            case K::TouchMove:
                touchMove(e.id, e.x, e.y);
                break;
            case K::TouchUp:
                touchUp(e.id, e.x, e.y);
                break;
            case K::TouchCancel:
                touchCancel(e.id, e.x, e.y);
                break;
            case K::Key:
                key(e.key, e.pressed);
                break;
            case K::Back:
                key(KeyCode::Escape, true);
                key(KeyCode::Escape, false);
                break;
            case K::Background:
                enterBackground();
                break;
            case K::Foreground:
                enterForeground();
                break;
            case K::Surface:
                surfaceRecreated();
                break;
            case K::Quit:
                m_quit = true;
                break;
            case K::Screenshot:
                takeScreenshot(e.text);
                break;
            case K::Text:
                if (EditBox* box = EditBox::getFocused())
                    box->insertText(e.text);
                else
                    log("Input script: no text box has the focus for \"%s\"", e.text.c_str());
                break;
            case K::Tap: {
                Node* n = findVisibleNode(e.text);
                if (!n) {
                    log("Input script: no visible \"%s\" to tap; quitting", e.text.c_str());
                    m_scriptFailed = m_quit = true;
                    return;
                }
                Size cs = n->getContentSize();
                Vec2 c = n->convertToWorldSpace(Vec2(cs.width / 2, cs.height / 2));
                touchDown(0, c.x, c.y);
                touchUp(0, c.x, c.y);
                break;
            }
            case K::Wait:
            case K::Idle:
                break;  // both waited for above
        }
    }
}

int DesktopHost::run() {
    Director* d = Director::getInstance();
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!m_quit) {
        pumpEvents();
        if (m_view && m_view->isWindowLost()) {
            // Destroyed from outside: ended as a close, so the save and the run's files are written.
            KLOG_DEBUG("The window was destroyed from outside; ending as for a close");
            break;
        }
        runScript();
        if (m_quit || d->isEnding()) {
            KLOG_DEBUG("The game ended after %ld frames", m_frame);
            break;
        }
        bool running = !m_background && d->isAnimating();
        if (running) {
            if (beforeFrame) beforeFrame(m_frame);
            d->mainLoop();
            if (m_frame == 0) logLaunchStep("first frame");
            // A few times a second: a new text is a new texture.
            if (m_frame % 15 == 0) refreshStatsOverlay();
        }
        ++m_frame;
        if (m_opt.maxFrames >= 0 && m_frame >= m_opt.maxFrames) {
            KLOG_DEBUG("Stopped at the frame limit (%ld frames)", m_frame);
            break;
        }
        if (d->isEnding()) break;
        if (m_opt.fixedDt && m_scriptWaiting) {
            // Unpaced frames would spin through thousands of frames while the script waits on the network,
            // taking the CPU from the server it waits for. (A wait for a screen with nothing in flight
            // keeps full speed: a race runs until its result shows.)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (!m_opt.fixedDt || !running) {
            // Pace to the animation interval (vsync may already have waited).
            auto interval = std::chrono::duration_cast<clock::duration>(
                std::chrono::duration<double>(d->getAnimationInterval()));
            next += interval;
            auto now = clock::now();
            if (next > now)
                std::this_thread::sleep_until(next);
            else if (now - next > interval * 4)
                next = now;  // fell far behind: don't try to catch up
        }
    }
    if (!m_opt.screenshotPath.empty()) {
        if (d->getRenderer() && d->getRenderer()->canReadPixels())
            takeScreenshot(m_opt.screenshotPath);
        else
            log("Screenshot not saved: running without GL (%s)", m_opt.screenshotPath.c_str());
    }
    // A script that could not do what it said: the run did not show what its author meant.
    return m_scriptFailed ? 3 : 0;
}

}  // namespace kengine
