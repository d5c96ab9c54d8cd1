#include "engine/scene/Transition.h"

#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Action.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"

namespace kengine {

bool TransitionScene::initWithDuration(float t, Scene* scene) {
    Scene::init();
    m_duration = t;
    m_inScene = scene;
    m_outScene = Director::getInstance()->getRunningScene();
    if (!m_outScene) {
        // Nothing to fade from: an empty scene stands in.
        m_outScene = Scene::create();
    }
    return scene != nullptr && scene != m_outScene.get();
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    Director::getInstance()->getTouchDispatcher()->setDispatchEvents(false);
    if (m_outScene) m_outScene->onExitTransitionDidStart();
    if (m_inScene) m_inScene->onEnter();
}

void TransitionScene::onExit() {
    Scene::onExit();
    Director::getInstance()->getTouchDispatcher()->setDispatchEvents(true);
    if (m_outScene) m_outScene->onExit();
    if (m_inScene) m_inScene->onEnterTransitionDidFinish();
}

void TransitionScene::cleanup() {
    Scene::cleanup();
    if (m_outScene) m_outScene->cleanup();
}

void TransitionScene::visit(Renderer& r, const AffineTransform& t) {
    if (m_inSceneOnTop) {
        if (m_outScene) m_outScene->visit(r, t);
        if (m_inScene) m_inScene->visit(r, t);
    } else {
        if (m_inScene) m_inScene->visit(r, t);
        if (m_outScene) m_outScene->visit(r, t);
    }
    Scene::visit(r, t);
}

void TransitionScene::finish() {
    if (m_inScene) {
        m_inScene->setVisible(true);
        Director::getInstance()->replaceScene(m_inScene.get());
    }
}

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color) {
    auto* t = new TransitionFade();
    if (t->init(duration, scene, color)) return static_cast<TransitionFade*>(t->autorelease());
    t->release();
    return nullptr;
}

bool TransitionFade::init(float duration, Scene* scene, const Color3B& color) {
    m_color = color;
    return initWithDuration(duration, scene);
}

void TransitionFade::onEnter() {
    TransitionScene::onEnter();
    m_fadeLayer = LayerColor::create(Color4B(m_color, 0));
    addChild(m_fadeLayer.get(), 2);
    m_showIn = false;
    float half = m_duration / 2;
    m_fadeLayer->runAction(Sequence::create({FadeIn::create(half), CallFunc::create([this] { m_showIn = true; }),
                                             FadeOut::create(half), CallFunc::create([this] { finish(); })}));
}

void TransitionFade::onExit() {
    TransitionScene::onExit();
    if (m_fadeLayer) removeChild(m_fadeLayer.get(), false);
}

void TransitionFade::visit(Renderer& r, const AffineTransform& t) {
    if (m_showIn) {
        if (m_inScene) m_inScene->visit(r, t);
    } else if (m_outScene) {
        m_outScene->visit(r, t);
    }
    Scene::visit(r, t);
}

}  // namespace kengine
