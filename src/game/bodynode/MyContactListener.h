// The race scene's Box2D contact listener. For each event it looks at the contact's two fixtures, A then
// B, and calls the event's operation on the body node of each fixture's body when that node asked for the
// event (BodyNode::getReportContacts: 1 begin, 2 end, 4 pre-solve, 8 post-solve). Bodies without a node
// are skipped; a node bound to both bodies of a contact hears the event once. The listener never changes
// the world.
#pragma once

#include <box2d/box2d.h>

class MyContactListener : public b2ContactListener {
public:
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
};
