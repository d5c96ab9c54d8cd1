// The contact interface of every body node: the race scene's contact listener forwards the Box2D events
// a node asked for (BodyNode::getReportContacts) to these operations, inside b2World::Step. They may
// record and mark, never destroy bodies: destruction goes through GameNode::removeB2Body.
#pragma once

class b2Contact;
struct b2ContactImpulse;
struct b2Manifold;

class Box2dCollisionProtocol {
public:
    virtual ~Box2dCollisionProtocol() = default;
    virtual void beginContact(b2Contact*) {}
    virtual void endContact(b2Contact*) {}
    virtual void preSolveContact(b2Contact*, const b2Manifold* /*oldManifold*/) {}
    virtual void postSolveContact(b2Contact*, const b2ContactImpulse*) {}
};
