// The title screen: the game's name and version over a drawn landscape. The first scene until the map
// selection screen takes its place; the back key ends the application from here.
#pragma once

#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"

namespace kengine {
class Scene;
class DrawNode;
}  // namespace kengine

class TitleLayer : public kengine::Layer, public BackButtonListener {
public:
    static kengine::Scene* scene();
    static TitleLayer* create();
    bool init() override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void onBackButtonPressedCallback() override;

private:
    void drawLandscape();
    kengine::DrawNode* m_pClouds = nullptr;  // owned by the node tree
    float m_fTime = 0;
};
