// BackGroundLayer: the scenery behind a race, read from the theme's layout ("ccb/" + theme + ".ccbi",
// class "BackGroundLayer"). Every named sprite moves by the custom property of the same name:
//   - a name containing "hill" is an endless band: a float factor f; the band's texture repeats and
//     shows the picture shifted by f times the car's x;
//   - any other name takes "f;v;m": it slides by f times the car's progress plus v pixels per second
//     and wraps around m pixels beyond either screen edge.
// The code knows no sprite by name. Nothing moves unless the race is running.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/LayoutValue.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Layer.h"

class GameNode;
namespace kengine {
class Sprite;
}

class BackGroundLayer : public kengine::Layer, public kengine::MemberVariableAssigner {
public:
    // The layout's root (autoreleased) at (0, 0), bound to game; null when the file cannot be read.
    static BackGroundLayer* node(GameNode* game, const std::string& layoutPath);
    static BackGroundLayer* create();

    bool onAssignMember(kengine::Ref* target, const std::string& name, kengine::Node* node) override;
    bool onAssignCustomProperty(kengine::Ref* target, const std::string& name,
                                const kengine::LayoutValue& value) override;
    void onEnter() override;
    // Called by the race scene every frame.
    void update(float dt) override;
    // Draws only what later opaque pixels do not cover: above the ground fill's covering height, above a
    // hill band's opaque lower part for what comes before the band, and not a band's transparent top.
    void visit(kengine::Renderer& renderer, const kengine::AffineTransform& parentToWorld) override;

    void setGame(GameNode* game) { m_pGame = game; }
    kengine::Node* getLayer(const std::string& name) const;
    const std::map<std::string, kengine::LayoutValue>& getMotions() const { return m_motions; }

    // --- the motion rules
    // The texture x a band shows: truncate(f × carX) modulo truncate(textureWidth), keeping the sign.
    // False when the texture is narrower than one pixel (the band then stays as it is).
    static bool bandOffset(float factor, float carX, float textureWidth, int* offset);
    // A sliding sprite's next x from x0 after moving by delta, wrapping m pixels beyond the screen.
    static float slideX(float x0, float delta, float margin, float windowWidth);
    // "f;v;m" as three numbers; missing parts read as 0.
    static void parseMotion(const std::string& text, float* f, float* v, float* m);

    // The car position the previous update saw (pixels); shared by every race of the program.
    static kengine::Vec2 s_lastCarPosition;

private:
    // Where a hill band lies on the screen (world y and x, pixels) and which of its rows paint.
    struct BandRows {
        float bottom = 0, top = 0, left = 0, right = 0;
        float paintedTop = 0;  // above this (up to edgeBottom) the texture is fully transparent
        float edgeBottom = 0;  // the band's top edge, kept: repeat wrap samples the bottom row there
        float opaqueTop = 0;   // from the bottom up to this every pixel is opaque (bottom when none is)
    };
    // False when the child is not an upright hill band drawn the normal way.
    bool bandRows(kengine::Node* child, const kengine::AffineTransform& layerToWorld, BandRows* out) const;
    // Visits the child drawing only between world heights from and to (clipped to the view).
    static void visitClipped(kengine::Renderer& renderer, kengine::Node* child,
                             const kengine::AffineTransform& layerToWorld, float from, float to);

    // A motion read once from its layout value; the node is one of m_layers.
    struct Motion {
        kengine::Node* node = nullptr;
        kengine::Sprite* band = nullptr;  // set for a band
        float f = 0, v = 0, m = 0;
    };
    void parseMotions();

    GameNode* m_pGame = nullptr;  // not owned: the scene owns this layer
    std::vector<Motion> m_vecMotions;
    bool m_bMotionsParsed = false;
    std::map<std::string, kengine::RefPtr<kengine::Node>> m_layers;
    std::map<std::string, kengine::LayoutValue> m_motions;
};

class BackGroundLayerLoader : public kengine::NodeLoaderFor<BackGroundLayer> {};
