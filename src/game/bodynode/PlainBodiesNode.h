// PlainBodiesNode: draws the level's plain bodies, the shapes of a physics layer that name no kind (a
// player's walls, ramps and boulders), where their bodies are at every frame: boxes and closed outlines
// filled, circles as discs with a spoke that shows them roll, open outlines as thick lines, in the
// theme's fill and outline colours ("#BODYLOOK" of config/terrain.csv, with defaults). It holds the
// bodies without owning them: the race scene clears it before the world goes.
#pragma once

#include <box2d/box2d.h>

#include <vector>

#include "engine/base/Types.h"
#include "engine/scene/Node.h"

namespace kengine {
class DrawNode;
}

class PlainBodiesNode : public kengine::Node {
public:
    static PlainBodiesNode* create(const kengine::Color4B& fill, const kengine::Color4B& outline);
    bool init(const kengine::Color4B& fill, const kengine::Color4B& outline);

    // Bodies are not owned; they must stay alive until clearBodies() (they are never removed in a race).
    void addBody(b2Body* body) { m_vecBodies.push_back(body); }
    void clearBodies() { m_vecBodies.clear(); }
    size_t bodyCount() const { return m_vecBodies.size(); }

    // Draws every body as it is now (pixels of the game layer, 48 per metre).
    void refresh();
    kengine::DrawNode* getDrawNode() const { return m_pDrawNode; }
    void visit(kengine::Renderer& renderer, const kengine::AffineTransform& parentToWorld) override;

private:
    std::vector<b2Body*> m_vecBodies;          // not owned
    kengine::DrawNode* m_pDrawNode = nullptr;  // child
    kengine::Color4F m_fill, m_outline;
};
