// Layer: a full-screen node that can take touches. Targeted mode registers one targeted handler
// (priority, swallow) when the layer enters the scene — before its children enter, so the children's own
// handlers of equal priority come first — and removes it when the layer leaves. All-at-once mode gets the
// touches left over as a standard handler.
// LayerColor: a layer filled with one colour and opacity.
#pragma once

#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Node.h"

namespace kengine {

enum class TouchMode { AllAtOnce, OneByOne };

class Layer : public Node, public TouchDelegate {
public:
    static Layer* create();
    bool init() override;

    void setTouchEnabled(bool on);
    bool isTouchEnabled() const { return m_touchEnabled; }
    void setTouchMode(TouchMode m);
    TouchMode getTouchMode() const { return m_touchMode; }
    void setTouchPriority(int p);
    int getTouchPriority() const { return m_touchPriority; }
    void setSwallowsTouches(bool s) { m_swallowsTouches = s; }
    bool isSwallowsTouches() const { return m_swallowsTouches; }

    virtual void registerWithTouchDispatcher();
    void unregisterFromTouchDispatcher();

    void onEnter() override;
    void onExit() override;

protected:
    bool m_touchEnabled = false;
    bool m_registered = false;
    TouchMode m_touchMode = TouchMode::AllAtOnce;
    int m_touchPriority = 0;
    bool m_swallowsTouches = true;
};

class LayerColor : public Layer {
public:
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);
    bool init() override { return init(Color4B(0, 0, 0, 0)); }
    bool init(const Color4B& color);
    bool init(const Color4B& color, float width, float height);
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;
};

}  // namespace kengine
