#include "game/bodynode/MyContactListener.h"

#include "game/bodynode/BodyNode.h"

namespace {

// Calls fn on the nodes of fixtures A and B that asked for the event bit, each node once.
template <class Fn>
void dispatch(b2Contact* contact, int bit, Fn fn) {
    BodyNode* a = BodyNode::fromBody(contact->GetFixtureA()->GetBody());
    BodyNode* b = BodyNode::fromBody(contact->GetFixtureB()->GetBody());
    if (a && (a->getReportContacts() & bit)) fn(a);
    if (b && b != a && (b->getReportContacts() & bit)) fn(b);
}

}  // namespace

void MyContactListener::BeginContact(b2Contact* contact) {
    dispatch(contact, kReportBeginContact, [&](BodyNode* n) { n->beginContact(contact); });
}

void MyContactListener::EndContact(b2Contact* contact) {
    dispatch(contact, kReportEndContact, [&](BodyNode* n) { n->endContact(contact); });
}

void MyContactListener::PreSolve(b2Contact* contact, const b2Manifold* oldManifold) {
    dispatch(contact, kReportPreSolve, [&](BodyNode* n) { n->preSolveContact(contact, oldManifold); });
}

void MyContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) {
    dispatch(contact, kReportPostSolve, [&](BodyNode* n) { n->postSolveContact(contact, impulse); });
}
