#include "game/bodynode/CarContact.h"

#include "engine/base/Log.h"
#include "game/bodynode/BodyNode.h"

CarContact* CarContactTable::add(b2Contact* contact, const b2Body* ownBody, const char* sameBodyReport,
                                 const char* fullReport) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    KASSERT(a != b && a->GetBody() != b->GetBody(), sameBodyReport);
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    for (CarContact& c : m_contacts) {
        if (c.pOtherFixture) continue;
        bool ownIsA = a->GetBody() == ownBody;
        c.pOwnFixture = ownIsA ? a : b;
        c.pOtherFixture = ownIsA ? b : a;
        // The manifold normal points from A to B; turn it to point at the car.
        c.normal = ownIsA ? -wm.normal : wm.normal;
        c.point.SetZero();
        c.bUsed = true;
        ++m_nContactCount;
        return &c;
    }
    KASSERT(false, fullReport);
    return nullptr;
}

bool CarContactTable::remove(b2Contact* contact, const b2Body* ownBody) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    bool ownIsA = a->GetBody() == ownBody;
    b2Fixture* own = ownIsA ? a : b;
    b2Fixture* other = ownIsA ? b : a;
    for (CarContact& c : m_contacts) {
        if (c.pOtherFixture != other || c.pOwnFixture != own) continue;
        c = CarContact();
        --m_nContactCount;
        return true;
    }
    return false;
}

void CarContactTable::clear() {
    for (CarContact& c : m_contacts) c = CarContact();
    m_nContactCount = 0;
}

int CarContactTable::touchedNodes(BodyNode** out, int n) const {
    int seen = 0, count = 0;
    for (int i = 0; i < kSlots && seen < m_nContactCount && count < n; ++i) {
        const CarContact& c = m_contacts[i];
        if (!c.pOtherFixture) continue;
        ++seen;
        if (BodyNode* node = BodyNode::fromBody(c.pOtherFixture->GetBody())) out[count++] = node;
    }
    return count;
}
