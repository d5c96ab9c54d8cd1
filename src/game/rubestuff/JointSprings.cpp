#include "game/rubestuff/JointSprings.h"

#include <box2d/box2d.h>

#include <cfloat>
#include <cmath>

namespace {

float invMassOf(const b2Body* b) {
    if (b->GetType() != b2_dynamicBody) return 0.0f;
    float m = b->GetMass();
    return m > 0.0f ? 1.0f / m : 0.0f;
}

// Inverse rotational inertia about the centre of mass (GetInertia is about the body origin).
float invInertiaOf(const b2Body* b) {
    if (b->GetType() != b2_dynamicBody || b->IsFixedRotation()) return 0.0f;
    b2Vec2 c = b->GetLocalCenter();
    float ic = b->GetInertia() - b->GetMass() * b2Dot(c, c);
    return ic > 0.0f ? 1.0f / ic : 0.0f;
}

float sane(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

void springFromMass(float m, float hz, float zeta, float* k, float* c) {
    float omega = 2.0f * b2_pi * hz;
    *k = m * omega * omega;
    *c = 2.0f * m * zeta * omega;
}

}  // namespace

float JointSprings::wheelAxisMass(const b2WheelJoint& j) {
    const b2Body* a = const_cast<b2WheelJoint&>(j).GetBodyA();
    const b2Body* b = const_cast<b2WheelJoint&>(j).GetBodyB();
    const b2Rot& qA = a->GetTransform().q;
    const b2Rot& qB = b->GetTransform().q;
    b2Vec2 rA = b2Mul(qA, j.GetLocalAnchorA() - a->GetLocalCenter());
    b2Vec2 rB = b2Mul(qB, j.GetLocalAnchorB() - b->GetLocalCenter());
    b2Vec2 d = b->GetWorldCenter() + rB - a->GetWorldCenter() - rA;
    b2Vec2 axis = j.GetLocalAxisA();
    if (axis.Normalize() < b2_epsilon) return 0.0f;
    b2Vec2 ax = b2Mul(qA, axis);
    float sAx = b2Cross(d + rA, ax);
    float sBx = b2Cross(rB, ax);
    float invMass = invMassOf(a) + invMassOf(b) + invInertiaOf(a) * sAx * sAx + invInertiaOf(b) * sBx * sBx;
    return invMass > 0.0f ? 1.0f / invMass : 0.0f;
}

float JointSprings::distanceAxisMass(const b2DistanceJoint& j) {
    const b2Body* a = const_cast<b2DistanceJoint&>(j).GetBodyA();
    const b2Body* b = const_cast<b2DistanceJoint&>(j).GetBodyB();
    b2Vec2 rA = b2Mul(a->GetTransform().q, j.GetLocalAnchorA() - a->GetLocalCenter());
    b2Vec2 rB = b2Mul(b->GetTransform().q, j.GetLocalAnchorB() - b->GetLocalCenter());
    b2Vec2 u = b->GetWorldCenter() + rB - a->GetWorldCenter() - rA;
    if (u.Normalize() < b2_linearSlop) u.SetZero();  // coincident anchors: only the linear terms count
    float crA = b2Cross(rA, u);
    float crB = b2Cross(rB, u);
    float invMass = invMassOf(a) + invInertiaOf(a) * crA * crA + invMassOf(b) + invInertiaOf(b) * crB * crB;
    return invMass > 0.0f ? 1.0f / invMass : 0.0f;
}

float JointSprings::weldAngularMass(const b2WeldJoint& j) {
    // Box2D's joint body getters are not const.
    auto& w = const_cast<b2WeldJoint&>(j);
    float inv = invInertiaOf(w.GetBodyA()) + invInertiaOf(w.GetBodyB());
    return inv > 0.0f ? 1.0f / inv : 0.0f;
}

float JointSprings::mouseMass(const b2MouseJoint& j) {
    const b2Body* b = const_cast<b2MouseJoint&>(j).GetBodyB();
    return b->GetType() == b2_dynamicBody ? b->GetMass() : 0.0f;
}

void JointSprings::applyWheel(b2WheelJoint* j, float hz, float zeta) {
    if (!j) return;
    float k = 0, c = 0;
    if (sane(hz) > 0) springFromMass(wheelAxisMass(*j), sane(hz), sane(zeta), &k, &c);
    j->SetStiffness(k);
    j->SetDamping(c);
}

void JointSprings::applyWeld(b2WeldJoint* j, float hz, float zeta) {
    if (!j) return;
    float k = 0, c = 0;
    if (sane(hz) > 0) springFromMass(weldAngularMass(*j), sane(hz), sane(zeta), &k, &c);
    j->SetStiffness(k);
    j->SetDamping(c);
}

void JointSprings::applyDistance(b2DistanceJoint* j, float hz, float zeta) {
    if (!j) return;
    if (sane(hz) > 0) {
        float k = 0, c = 0;
        springFromMass(distanceAxisMass(*j), sane(hz), sane(zeta), &k, &c);
        // A soft distance joint had no limits, only the spring.
        j->SetMinLength(0.0f);
        j->SetMaxLength(FLT_MAX);
        j->SetStiffness(k);
        j->SetDamping(c);
    } else {
        // Frequency 0 meant a rigid rod at the rest length.
        float len = j->GetLength();
        j->SetMinLength(len);
        j->SetMaxLength(len);
        j->SetStiffness(0.0f);
        j->SetDamping(0.0f);
    }
}

void JointSprings::applyMouse(b2MouseJoint* j, float hz, float zeta) {
    if (!j) return;
    float k = 0, c = 0;
    if (sane(hz) > 0) springFromMass(mouseMass(*j), sane(hz), sane(zeta), &k, &c);
    j->SetStiffness(k);
    j->SetDamping(c);
}

bool JointSprings::apply(b2Joint* joint, float hz, float zeta) {
    if (!joint) return false;
    switch (joint->GetType()) {
        case e_wheelJoint:
            applyWheel(static_cast<b2WheelJoint*>(joint), hz, zeta);
            return true;
        case e_weldJoint:
            applyWeld(static_cast<b2WeldJoint*>(joint), hz, zeta);
            return true;
        case e_distanceJoint:
            applyDistance(static_cast<b2DistanceJoint*>(joint), hz, zeta);
            return true;
        case e_mouseJoint:
            applyMouse(static_cast<b2MouseJoint*>(joint), hz, zeta);
            return true;
        default:
            return false;
    }
}

JointSprings::Entry* JointSprings::find(const b2Joint* joint) {
    for (Entry& e : m_entries)
        if (e.joint == joint) return &e;
    return nullptr;
}

const JointSprings::Entry* JointSprings::find(const b2Joint* joint) const {
    for (const Entry& e : m_entries)
        if (e.joint == joint) return &e;
    return nullptr;
}

void JointSprings::setSpring(b2Joint* joint, float hz, float zeta) {
    if (!apply(joint, hz, zeta)) return;
    if (Entry* e = find(joint)) {
        e->hz = hz;
        e->zeta = zeta;
    } else {
        m_entries.push_back({joint, hz, zeta});
    }
}

void JointSprings::setFrequency(b2Joint* joint, float hz) {
    const Entry* e = find(joint);
    setSpring(joint, hz, e ? e->zeta : 0.0f);
}

bool JointSprings::getSpring(const b2Joint* joint, float* hz, float* zeta) const {
    const Entry* e = find(joint);
    if (!e) return false;
    if (hz) *hz = e->hz;
    if (zeta) *zeta = e->zeta;
    return true;
}

void JointSprings::update() {
    for (Entry& e : m_entries) {
        if (e.hz <= 0) continue;
        b2JointType t = e.joint->GetType();
        if (t == e_wheelJoint)
            applyWheel(static_cast<b2WheelJoint*>(e.joint), e.hz, e.zeta);
        else if (t == e_distanceJoint)
            applyDistance(static_cast<b2DistanceJoint*>(e.joint), e.hz, e.zeta);
    }
}

void JointSprings::forget(const b2Joint* joint) {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].joint == joint) {
            m_entries.erase(m_entries.begin() + static_cast<long>(i));
            return;
        }
}
