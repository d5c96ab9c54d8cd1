// The waiting indicator: a spinner picture ("common/loading.png") at the centre of a rectangle,
// optionally over a dark backdrop, that turns for about a second each time it is shown and blocks the
// touches that land inside its rectangle (only while visible). Screens keep one and toggle its
// visibility while they wait for the game server.
#pragma once

#include "engine/scene/Layer.h"

namespace kengine {
class Sprite;
}

class LoadingLayer : public kengine::Layer {
public:
    static constexpr int kTouchPriority = -128;
    static constexpr float kTurnInterval = 0.05f;
    static constexpr unsigned kTurnRepeats = 20;  // calls after the first: 21 turns in all
    static constexpr float kTurnDegrees = 45.0f;

    // size: the area covered (the layer's own rectangle, from its corner). backdrop: black at 160/255.
    static LoadingLayer* create(const kengine::Size& size, bool backdrop);
    // The whole window with a backdrop.
    bool init() override;
    bool init(const kengine::Size& size, bool backdrop);

    void onEnter() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch* touch) override;

    // Null when the picture is missing.
    kengine::Sprite* getSpinner() const { return m_pSpinner; }

private:
    void turn(float dt);
    kengine::Sprite* m_pSpinner = nullptr;  // child
};
