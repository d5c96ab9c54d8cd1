#include "engine/scene/Director.h"

#include <chrono>

#include "engine/base/Log.h"
#include "engine/input/KeyboardDispatcher.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/GLView.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Action.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Scheduler.h"
#include "engine/scene/Transition.h"

namespace kengine {

Director* Director::getInstance() {
    // Never destroyed: node and delegate destructors may run during process exit and still ask for it.
    static Director* instance = new Director();
    return instance;
}

Director::Director()
    : m_scheduler(new Scheduler()),
      m_actionManager(new ActionManager()),
      m_touchDispatcher(new TouchDispatcher()),
      m_keyboardDispatcher(new KeyboardDispatcher()) {}

void Director::setOpenGLView(GLView* view) {
    m_view = view;
    if (view) {
        view->geometry().setDesignSize(m_geometry.getDesignSize());
    }
}

void Director::setRenderer(std::unique_ptr<Renderer> renderer) { m_renderer = std::move(renderer); }

ViewGeometry& Director::geometry() { return m_view ? m_view->geometry() : m_geometry; }
const ViewGeometry& Director::geometry() const { return m_view ? m_view->geometry() : m_geometry; }

void Director::setFrameSize(const Size& s) {
    m_geometry.setFrameSize(s);
    if (m_view) m_view->geometry().setFrameSize(s);
}

void Director::setDesignResolutionSize(float w, float h) {
    m_geometry.setDesignSize(Size(w, h));
    if (m_view) m_view->geometry().setDesignSize(Size(w, h));
}

Size Director::getWinSize() const { return geometry().getDesignSize(); }
Size Director::getVisibleSize() const { return geometry().getVisibleSize(); }
Vec2 Director::getVisibleOrigin() const { return geometry().getVisibleOrigin(); }

void Director::runWithScene(Scene* scene) {
    KASSERT(scene != nullptr, "Director::runWithScene: scene is null");
    KASSERT(!m_runningScene, "Director::runWithScene: a scene is already running");
    if (!scene) return;
    if (m_runningScene) {
        replaceScene(scene);
        return;
    }
    m_nextScene = scene;
}

void Director::replaceScene(Scene* scene) {
    KASSERT(scene != nullptr, "Director::replaceScene: scene is null");
    if (!scene) return;
    m_nextScene = scene;
}

void Director::applyPendingScene() {
    if (m_nextScene) setNextScene();
}

void Director::setNextScene() {
    RefPtr<Scene> next = m_nextScene;
    m_nextScene = nullptr;
    bool runningIsTransition = dynamic_cast<TransitionScene*>(m_runningScene.get()) != nullptr;
    bool newIsTransition = dynamic_cast<TransitionScene*>(next.get()) != nullptr;
    RefPtr<Scene> old = m_runningScene;
    // A transition takes over the old scene and ends it itself; when a transition hands over to its
    // incoming scene, that scene has already entered.
    if (!newIsTransition && old) {
        old->onExitTransitionDidStart();
        old->onExit();
        old->cleanup();
    }
    m_runningScene = next;
    if (!runningIsTransition && m_runningScene) {
        m_runningScene->onEnter();
        m_runningScene->onEnterTransitionDidFinish();
    }
}

void Director::startAnimation() {
    m_animating = true;
    m_lastWallTime = -1;
    m_frameStats = FrameStats();
    m_statsStart = m_lastFrameEnd = -1;
}

static double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Director::mainLoop(float dt) {
    if (m_ending) return;
    applyPendingScene();
    if (dt < 0) {
        if (m_fixedDt) {
            dt = static_cast<float>(m_animationInterval);
        } else {
            double now = wallSeconds();
            dt = m_lastWallTime < 0 ? static_cast<float>(m_animationInterval)
                                    : static_cast<float>(now - m_lastWallTime);
            m_lastWallTime = now;
            // A stall (debugger, window drag) must not become one giant simulation step.
            if (dt > 0.25f) dt = 0.25f;
            if (dt < 0) dt = 0;
        }
    }
    m_deltaTime = dt;
    m_totalTime += dt;
    ++m_totalFrames;
    if (!m_paused) {
        m_actionManager->update(dt);
        // Answers arrive before the scheduled updates, so a node's update sees them on the same frame.
        if (network::HttpClient* http = network::HttpClient::existingInstance()) http->pump();
        m_scheduler->update(dt);
    }
    drawScene();
    AutoreleasePool::instance().clear();
    const double end = wallSeconds();
    if (m_statsStart < 0) m_statsStart = end;
    if (m_lastFrameEnd >= 0)
        m_frameStats.addFrame(end - m_lastFrameEnd, end - m_statsStart,
                              m_renderer ? m_renderer->getStats().drawCalls : 0);
    m_lastFrameEnd = end;
}

void Director::setStatsNode(Node* node) { m_statsNode = node; }

void Director::drawScene() {
    if (!m_renderer) return;
    const ViewGeometry& g = geometry();
    Size fb = m_view ? m_view->getDrawableSize() : g.getFrameSize();
    // The viewport scales with the drawable when it differs from the frame (high DPI).
    Rect vp = g.getViewport();
    Size frame = g.getFrameSize();
    if (frame.width > 0 && frame.height > 0 && (fb.width != frame.width || fb.height != frame.height)) {
        float sx = fb.width / frame.width, sy = fb.height / frame.height;
        vp = Rect(vp.origin.x * sx, vp.origin.y * sy, vp.size.width * sx, vp.size.height * sy);
    }
    m_renderer->beginFrame(int(fb.width), int(fb.height), vp, g.getDesignSize(), m_clearColor);
    if (m_runningScene) m_runningScene->visit(*m_renderer, AffineTransform::identity());
    if (m_displayStats && m_statsNode) m_statsNode->visit(*m_renderer, AffineTransform::identity());
    m_renderer->endFrame();
    if (m_view) m_view->swapBuffers();
}

bool Director::saveScreenshot(const std::string& path) {
    if (!m_renderer || !m_renderer->canReadPixels()) {
        log("Director: no pixels to save (running without GL)");
        return false;
    }
    Image img;
    if (!m_renderer->readPixels(img)) {
        log("Director: reading the frame back failed");
        return false;
    }
    if (!img.savePNG(path)) {
        log("Director: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

void Director::reset() {
    RefPtr<Scene> running = m_runningScene;
    m_runningScene = nullptr;
    m_nextScene = nullptr;
    if (running) {
        running->onExitTransitionDidStart();
        running->onExit();
        running->cleanup();
    }
    running = nullptr;
    AutoreleasePool::instance().clear();
    m_scheduler->unscheduleAll();
    m_touchDispatcher->removeAllDelegates();
    m_keyboardDispatcher->removeAll();
    m_keyboardDispatcher->forgetHeldKeys();
    m_touchDispatcher->setDispatchEvents(true);
    m_totalFrames = 0;
    m_totalTime = 0;
    m_ending = false;
    m_paused = false;
    m_animating = true;
    m_lastWallTime = -1;
}

}  // namespace kengine
