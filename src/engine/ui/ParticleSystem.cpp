#include "engine/ui/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/render/QuadBatch.h"
#include "engine/render/Texture2D.h"

namespace kengine {

namespace {
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
const char* const kUpdateKey = "kengine.particles";
}  // namespace

ParticleSystem* ParticleSystem::create(unsigned totalParticles) {
    auto* p = new ParticleSystem();
    if (p->initWithTotalParticles(totalParticles)) return static_cast<ParticleSystem*>(p->autorelease());
    p->release();
    return nullptr;
}

bool ParticleSystem::initWithTotalParticles(unsigned totalParticles) {
    Node::init();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setTotalParticles(totalParticles);
    return true;
}

void ParticleSystem::setTotalParticles(unsigned n) {
    m_totalParticles = n;
    if (m_particles.size() > n) m_particles.resize(n);
    m_particles.reserve(n);
}

void ParticleSystem::setTexture(Texture2D* t) { m_texture = t; }

// xorshift32: small, fast, and the same on every platform.
float ParticleSystem::random11() {
    uint32_t x = m_rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_rngState = x;
    return float(x >> 8) / float(1u << 23) - 1.0f;  // [-1, 1)
}

void ParticleSystem::resetSystem() {
    m_active = true;
    m_elapsed = 0;
    m_emitCounter = 0;
    m_particles.clear();
}

void ParticleSystem::stopSystem() {
    m_active = false;
    m_elapsed = m_duration;
    m_emitCounter = 0;
}

void ParticleSystem::setAutoUpdate(bool on) {
    if (on == m_autoUpdate) return;
    m_autoUpdate = on;
    if (!m_running) return;
    if (on)
        schedule([this](float dt) { update(dt); }, kUpdateKey);
    else
        unschedule(kUpdateKey);
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    if (m_autoUpdate) schedule([this](float dt) { update(dt); }, kUpdateKey);
}

void ParticleSystem::onExit() {
    unschedule(kUpdateKey);
    Node::onExit();
}

Vec2 ParticleSystem::referencePoint() const {
    switch (m_positionType) {
        case ParticlePositionType::Free:
            return convertToWorldSpace(Vec2(0, 0));
        case ParticlePositionType::Relative:
            return m_position;
        case ParticlePositionType::Grouped:
            break;
    }
    return Vec2();
}

Vec2 ParticleSystem::particleDrawPosition(const Particle& p) const {
    if (m_positionType == ParticlePositionType::Grouped) return p.pos;
    // Undo how far the emitter moved since the particle was born.
    return p.pos - (referencePoint() - p.startPos);
}

void ParticleSystem::addParticle() {
    Particle p;
    p.timeToLive = std::max(0.0f, m_life + m_lifeVar * random11());
    p.pos = Vec2(m_sourcePosition.x + m_posVar.x * random11(), m_sourcePosition.y + m_posVar.y * random11());
    p.startPos = referencePoint();

    auto colorOf = [this](const Color4F& base, const Color4F& var) {
        const float r = clamp01(base.r + var.r * random11());
        const float g = clamp01(base.g + var.g * random11());
        const float b = clamp01(base.b + var.b * random11());
        const float a = clamp01(base.a + var.a * random11());
        return Color4F(r, g, b, a);
    };
    const Color4F start = colorOf(m_startColor, m_startColorVar);
    const Color4F end = colorOf(m_endColor, m_endColorVar);
    p.color = start;
    const float life = p.timeToLive > 0 ? p.timeToLive : 1;
    p.deltaColor = Color4F((end.r - start.r) / life, (end.g - start.g) / life, (end.b - start.b) / life,
                           (end.a - start.a) / life);

    const float startSize = std::max(0.0f, m_startSize + m_startSizeVar * random11());
    p.size = startSize;
    if (m_endSize == kSameAsStart) {
        p.deltaSize = 0;
    } else {
        const float endSize = std::max(0.0f, m_endSize + m_endSizeVar * random11());
        p.deltaSize = (endSize - startSize) / life;
    }
    const float startSpin = m_startSpin + m_startSpinVar * random11();
    const float endSpin = m_endSpin + m_endSpinVar * random11();
    p.rotation = startSpin;
    p.deltaRotation = (endSpin - startSpin) / life;

    const float a = degToRad(m_angle + m_angleVar * random11());
    const float speed = m_speed + m_speedVar * random11();
    p.dir = Vec2(std::cos(a), std::sin(a)) * speed;
    p.radialAccel = m_radialAccel + m_radialAccelVar * random11();
    p.tangentialAccel = m_tangentialAccel + m_tangentialAccelVar * random11();
    m_particles.push_back(p);
}

void ParticleSystem::update(float dt) {
    if (dt < 0) return;
    if (m_active && m_emissionRate > 0) {
        const float interval = 1.0f / m_emissionRate;
        if (m_particles.size() < m_totalParticles) m_emitCounter += dt;
        while (m_particles.size() < m_totalParticles && m_emitCounter >= interval) {
            addParticle();
            m_emitCounter -= interval;
        }
        m_elapsed += dt;
        if (m_duration != kDurationInfinity && m_elapsed >= m_duration) stopSystem();
    }

    for (size_t i = 0; i < m_particles.size();) {
        Particle& p = m_particles[i];
        p.timeToLive -= dt;
        if (p.timeToLive <= 0) {
            // Order does not matter for drawing: swap the last one in.
            p = m_particles.back();
            m_particles.pop_back();
            continue;
        }
        Vec2 radial;
        if (p.pos.x != 0 || p.pos.y != 0) radial = p.pos.normalized();
        const Vec2 tangential(-radial.y, radial.x);
        const Vec2 accel = radial * p.radialAccel + tangential * p.tangentialAccel + m_gravity;
        p.dir += accel * dt;
        p.pos += p.dir * dt;
        p.color.r += p.deltaColor.r * dt;
        p.color.g += p.deltaColor.g * dt;
        p.color.b += p.deltaColor.b * dt;
        p.color.a += p.deltaColor.a * dt;
        p.size = std::max(0.0f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
        ++i;
    }

    if (!m_active && m_particles.empty() && m_autoRemoveOnFinish && m_parent) {
        RefPtr<ParticleSystem> keep(this);
        unschedule(kUpdateKey);
        removeFromParent();
    }
}

void ParticleSystem::draw(Renderer& r, const AffineTransform& t) {
    if (m_particles.empty()) return;
    const uint8_t opacity = getDisplayedOpacity();
    QuadBatch batch(r, m_texture.get(), m_blend);
    for (const Particle& p : m_particles) {
        const Vec2 c = particleDrawPosition(p);
        const float h = p.size / 2;
        // Spin is clockwise in degrees, like node rotation.
        const float rad = -degToRad(p.rotation);
        const float cs = std::cos(rad), sn = std::sin(rad);
        const Vec2 offsets[4] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
        Vec2 corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = t.apply(Vec2(c.x + offsets[k].x * cs - offsets[k].y * sn,
                                      c.y + offsets[k].x * sn + offsets[k].y * cs));
        Color4F col(clamp01(p.color.r), clamp01(p.color.g), clamp01(p.color.b),
                    clamp01(p.color.a) * opacity / 255.0f);
        batch.add(corners, 0, 0, 1, 1, col.toColor4B());
    }
}

}  // namespace kengine
