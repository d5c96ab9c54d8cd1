// A point emitter of textured quads in gravity mode. Particles are born at the emitter (plus a position
// variance) at a steady rate, fly off at an angle and speed, accelerate by gravity and by radial and
// tangential accelerations, change size, spin and colour from start to end values over their life, and
// die. All "Var" values are symmetric variances: the value is base + var × r, r uniform in [−1, 1].
// Randomness comes from the system's own generator: two systems with the same seed and the same updates
// produce the same particles. Angles are in degrees counter-clockwise from +x (the particle convention);
// sizes and speeds in design units (per second).
//
// The system advances itself every frame while in a running scene (setAutoUpdate(false) to drive it only
// by update(dt)). Position type: Free keeps born particles where they are in the world when the emitter
// moves; Relative keeps them in the parent's space; Grouped moves them with the emitter.
//
//   auto* dirt = ParticleSystem::create(200);
//   dirt->setTexture(TextureCache::getInstance().addImage("common/dirt.png"));
//   dirt->setEmissionRate(80); dirt->setLife(0.6f); dirt->setSpeed(120); dirt->setAngleVar(20);
//   dirt->resetSystem();
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace kengine {

class Texture2D;

enum class ParticlePositionType { Free, Relative, Grouped };

class ParticleSystem : public Node {
public:
    static constexpr float kDurationInfinity = -1;
    static constexpr float kSameAsStart = -1;

    static ParticleSystem* create(unsigned totalParticles);
    bool init() override { return initWithTotalParticles(100); }
    bool initWithTotalParticles(unsigned totalParticles);

    // --- emission
    void setTotalParticles(unsigned n);
    unsigned getTotalParticles() const { return m_totalParticles; }
    // Particles per second; 0 emits nothing.
    void setEmissionRate(float r) { m_emissionRate = r; }
    float getEmissionRate() const { return m_emissionRate; }
    // Seconds of emission after a reset; kDurationInfinity emits until stopSystem().
    void setDuration(float d) { m_duration = d; }
    float getDuration() const { return m_duration; }
    void setPositionType(ParticlePositionType t) { m_positionType = t; }
    ParticlePositionType getPositionType() const { return m_positionType; }
    // Where particles are born, in the system's space, and its variance.
    void setSourcePosition(const Vec2& p) { m_sourcePosition = p; }
    const Vec2& getSourcePosition() const { return m_sourcePosition; }
    void setPosVar(const Vec2& v) { m_posVar = v; }
    const Vec2& getPosVar() const { return m_posVar; }

    // --- per-particle parameters
    void setLife(float s) { m_life = s; }
    float getLife() const { return m_life; }
    void setLifeVar(float s) { m_lifeVar = s; }
    float getLifeVar() const { return m_lifeVar; }
    void setAngle(float deg) { m_angle = deg; }
    float getAngle() const { return m_angle; }
    void setAngleVar(float deg) { m_angleVar = deg; }
    float getAngleVar() const { return m_angleVar; }
    void setSpeed(float s) { m_speed = s; }
    float getSpeed() const { return m_speed; }
    void setSpeedVar(float s) { m_speedVar = s; }
    float getSpeedVar() const { return m_speedVar; }
    void setGravity(const Vec2& g) { m_gravity = g; }
    const Vec2& getGravity() const { return m_gravity; }
    void setRadialAccel(float a) { m_radialAccel = a; }
    void setRadialAccelVar(float a) { m_radialAccelVar = a; }
    void setTangentialAccel(float a) { m_tangentialAccel = a; }
    void setTangentialAccelVar(float a) { m_tangentialAccelVar = a; }
    void setStartSize(float s) { m_startSize = s; }
    float getStartSize() const { return m_startSize; }
    void setStartSizeVar(float s) { m_startSizeVar = s; }
    // kSameAsStart keeps the size.
    void setEndSize(float s) { m_endSize = s; }
    float getEndSize() const { return m_endSize; }
    void setEndSizeVar(float s) { m_endSizeVar = s; }
    void setStartSpin(float deg) { m_startSpin = deg; }
    void setStartSpinVar(float deg) { m_startSpinVar = deg; }
    void setEndSpin(float deg) { m_endSpin = deg; }
    void setEndSpinVar(float deg) { m_endSpinVar = deg; }
    void setStartColor(const Color4F& c) { m_startColor = c; }
    const Color4F& getStartColor() const { return m_startColor; }
    void setStartColorVar(const Color4F& c) { m_startColorVar = c; }
    void setEndColor(const Color4F& c) { m_endColor = c; }
    const Color4F& getEndColor() const { return m_endColor; }
    void setEndColorVar(const Color4F& c) { m_endColorVar = c; }

    // --- look
    // Null draws plain coloured squares.
    void setTexture(Texture2D* t);
    Texture2D* getTexture() const { return m_texture.get(); }
    void setBlendMode(BlendMode b) { m_blend = b; }
    BlendMode getBlendMode() const { return m_blend; }
    void setBlendAdditive(bool on) { m_blend = on ? BlendMode::Additive : BlendMode::Alpha; }

    // --- running
    // Empties the system and starts emitting from the beginning of its duration.
    void resetSystem();
    // Stops emitting; live particles finish their lives.
    void stopSystem();
    bool isActive() const { return m_active; }
    // Removes the node from its parent once stopped and empty.
    void setAutoRemoveOnFinish(bool on) { m_autoRemoveOnFinish = on; }
    void setAutoUpdate(bool on);
    bool isAutoUpdate() const { return m_autoUpdate; }
    // Restarts the random sequence.
    void setSeed(uint32_t seed) { m_rngState = seed ? seed : 0x9e3779b9u; }

    // Advances emission and every particle by dt seconds.
    void update(float dt) override;
    unsigned getParticleCount() const { return unsigned(m_particles.size()); }

    struct Particle {
        Vec2 pos;       // relative to the birth point of the emitter (see position type)
        Vec2 startPos;  // the emitter's reference point at birth
        Vec2 dir;       // velocity, units per second
        float radialAccel = 0, tangentialAccel = 0;
        Color4F color, deltaColor;
        float size = 0, deltaSize = 0;
        float rotation = 0, deltaRotation = 0;
        float timeToLive = 0;
    };
    const std::vector<Particle>& getParticles() const { return m_particles; }
    // Where a particle is drawn, in the system's own space.
    Vec2 particleDrawPosition(const Particle& p) const;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;

private:
    float random11();
    void addParticle();
    Vec2 referencePoint() const;

    std::vector<Particle> m_particles;
    unsigned m_totalParticles = 100;
    float m_emissionRate = 10;
    float m_emitCounter = 0;
    float m_elapsed = 0;
    float m_duration = kDurationInfinity;
    bool m_active = true;
    bool m_autoRemoveOnFinish = false;
    bool m_autoUpdate = true;
    ParticlePositionType m_positionType = ParticlePositionType::Free;
    Vec2 m_sourcePosition, m_posVar;

    float m_life = 1, m_lifeVar = 0;
    float m_angle = 90, m_angleVar = 0;
    float m_speed = 0, m_speedVar = 0;
    Vec2 m_gravity;
    float m_radialAccel = 0, m_radialAccelVar = 0;
    float m_tangentialAccel = 0, m_tangentialAccelVar = 0;
    float m_startSize = 8, m_startSizeVar = 0, m_endSize = kSameAsStart, m_endSizeVar = 0;
    float m_startSpin = 0, m_startSpinVar = 0, m_endSpin = 0, m_endSpinVar = 0;
    Color4F m_startColor{1, 1, 1, 1}, m_startColorVar{0, 0, 0, 0};
    Color4F m_endColor{1, 1, 1, 0}, m_endColorVar{0, 0, 0, 0};

    RefPtr<Texture2D> m_texture;
    BlendMode m_blend = BlendMode::Alpha;
    uint32_t m_rngState = 0x9e3779b9u;
};

}  // namespace kengine
