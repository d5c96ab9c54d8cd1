// PhysicsDebugNode: the race scene's physics overlay. A node in the world layer that, while enabled,
// redraws the world's shapes and joints (48 pixels per metre) every time it is drawn. Off in a normal
// run; the desktop's F3 toggles it. It holds the world without owning it: the scene clears the world
// with setWorld(nullptr) before deleting it, and the drawer is attached to the world only while drawing.
#pragma once

#include "engine/scene/Node.h"
#include "game/debug/B2DebugDraw.h"
#include "game/util/WorldScale.h"

class b2World;

namespace kengine {
class DrawNode;
}

class PhysicsDebugNode : public kengine::Node {
public:
    static PhysicsDebugNode* create(b2World* world);
    bool init(b2World* world);
    ~PhysicsDebugNode() override;

    void setWorld(b2World* world) { m_pWorld = world; }
    b2World* getWorld() const { return m_pWorld; }
    void setEnabled(bool on);
    bool isEnabled() const { return m_bEnabled; }

    // Draws the world's current state into the overlay (called on every visit while enabled).
    void refresh();
    kengine::DrawNode* getDrawNode() const { return m_pDrawNode; }

    void visit(kengine::Renderer& renderer, const kengine::AffineTransform& parentToWorld) override;

private:
    b2World* m_pWorld = nullptr;               // not owned
    kengine::DrawNode* m_pDrawNode = nullptr;  // child
    B2DebugDraw m_drawer{PTM_RATIO};
    bool m_bEnabled = false;
};
