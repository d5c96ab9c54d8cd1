// Springs in the old frequency/damping-ratio meaning on Box2D 2.4 joints.
// The cars were tuned with springs given as a frequency in Hz and a damping ratio, which the solver
// turned into a stiffness and a damping from the effective mass of the constraint at every step. Box2D
// 2.4 takes the stiffness and damping themselves, so this helper computes the same effective mass from
// the current poses and sets k = m·ω², c = 2·m·ζ·ω. Wheel and distance springs depend on the pose and
// are refreshed by update() before each world step; weld (angular) and mouse springs do not.
#pragma once

#include <cstddef>
#include <vector>

class b2Joint;
class b2WheelJoint;
class b2WeldJoint;
class b2DistanceJoint;
class b2MouseJoint;

class JointSprings {
public:
    // Effective masses as the old solver computed them (kg, or kg·m² for the weld's angle); 0 when
    // neither body can move along the constraint.
    static float wheelAxisMass(const b2WheelJoint& joint);
    static float distanceAxisMass(const b2DistanceJoint& joint);
    static float weldAngularMass(const b2WeldJoint& joint);
    static float mouseMass(const b2MouseJoint& joint);

    // Set the joint's stiffness and damping for frequency hz and ratio zeta from its current pose.
    // hz <= 0: a wheel loses its spring (it slides freely), a weld or distance joint becomes rigid.
    // Negative or non-finite inputs read as 0. Nothing is woken.
    static void applyWheel(b2WheelJoint* joint, float hz, float zeta);
    static void applyWeld(b2WeldJoint* joint, float hz, float zeta);
    static void applyDistance(b2DistanceJoint* joint, float hz, float zeta);
    static void applyMouse(b2MouseJoint* joint, float hz, float zeta);
    // Dispatches on the joint's type; other joint types are left alone (returns false).
    static bool apply(b2Joint* joint, float hz, float zeta);

    // --- a registry of joints whose springs keep their frequency and ratio
    // Remembers (hz, zeta) for the joint and applies it now. Joints of types without a spring are ignored.
    void setSpring(b2Joint* joint, float hz, float zeta);
    // Changes only the frequency, keeping the remembered ratio (0 for a joint never registered).
    void setFrequency(b2Joint* joint, float hz);
    bool getSpring(const b2Joint* joint, float* hz, float* zeta) const;
    // Re-applies every pose-dependent spring (wheel and distance joints with hz > 0). Call before each
    // world step.
    void update();
    // Drops a joint, e.g. before it is destroyed.
    void forget(const b2Joint* joint);
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        b2Joint* joint;
        float hz;
        float zeta;
    };
    Entry* find(const b2Joint* joint);
    const Entry* find(const b2Joint* joint) const;

    std::vector<Entry> m_entries;  // registration order, so update() is deterministic
};
