// The contact table of the car's body nodes (the chassis, each wheel and the stick): a fixed array of
// 256 records filled by beginContact and freed by endContact, walked after each step to hand the
// touched objects their touchedByHero(). Records are matched on both fixtures, so two fixtures of the
// car touching one other fixture keep a record each. No allocation per contact.
#pragma once

#include <box2d/box2d.h>

#include <cstddef>

class BodyNode;

struct CarContact {
    b2Fixture* pOwnFixture = nullptr;    // the car's fixture
    b2Fixture* pOtherFixture = nullptr;  // null marks a free slot
    b2Vec2 normal{0, 0};                 // from the other body towards the car's
    b2Vec2 point{0, 0};                  // always zero
    bool bUsed = false;
};

class CarContactTable {
public:
    static constexpr int kSlots = 256;

    // Records a begun contact of ownBody. sameBodyReport is the assertion text for a contact of a body
    // with itself (reported, still recorded); fullReport the one for a full table (not recorded).
    // Returns the record, or null when the table is full.
    CarContact* add(b2Contact* contact, const b2Body* ownBody, const char* sameBodyReport,
                    const char* fullReport);
    // Frees the record of an ended contact of ownBody; false when there was none.
    bool remove(b2Contact* contact, const b2Body* ownBody);
    void clear();

    // The body nodes of the used records' other bodies, in slot order (records without a node are
    // skipped). Taken before any of them is touched, because a touched object may switch its body off,
    // which ends its contacts and frees records while the walk goes on. Returns the count (at most n).
    int touchedNodes(BodyNode** out, int n) const;

    CarContact m_contacts[kSlots];
    int m_nContactCount = 0;
};
