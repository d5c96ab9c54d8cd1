// A scene change through a colour (black by default): the outgoing scene fades out to the colour in the
// first half of the duration, the incoming scene fades in from it in the second half. Touches are off
// while it runs; when it ends the incoming scene becomes the running scene.
#pragma once

#include "engine/scene/Scene.h"

namespace kengine {

class LayerColor;

class TransitionScene : public Scene {
public:
    Scene* getInScene() const { return m_inScene.get(); }
    Scene* getOutScene() const { return m_outScene.get(); }
    float getDuration() const { return m_duration; }
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    void visit(Renderer& renderer, const AffineTransform& parentToWorld) override;
    // Called at the end: hands the running scene over to the incoming one.
    void finish();

protected:
    bool initWithDuration(float t, Scene* scene);
    RefPtr<Scene> m_inScene;
    RefPtr<Scene> m_outScene;
    float m_duration = 0;
    bool m_inSceneOnTop = true;
};

class TransitionFade : public TransitionScene {
public:
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color = Color3B::black());
    void onEnter() override;
    void onExit() override;
    void visit(Renderer& renderer, const AffineTransform& parentToWorld) override;

private:
    bool init(float duration, Scene* scene, const Color3B& color);
    RefPtr<LayerColor> m_fadeLayer;
    Color3B m_color;
    bool m_showIn = false;
};

}  // namespace kengine
