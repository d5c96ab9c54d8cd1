#include <gtest/gtest.h>

#include "engine/ui/ParticleSystem.h"
#include "engine/ui/UiTestUtil.h"

using namespace kengine;

class ParticleSystemTest : public uitest::PoolTest {};

namespace {

ParticleSystem* spray(uint32_t seed) {
    ParticleSystem* p = ParticleSystem::create(500);
    p->setAutoUpdate(false);
    p->setSeed(seed);
    p->setEmissionRate(40);
    p->setLife(0.5f);
    p->setLifeVar(0.25f);
    p->setSpeed(100);
    p->setSpeedVar(40);
    p->setAngle(90);
    p->setAngleVar(30);
    p->setGravity(Vec2(0, -200));
    p->setStartSize(8);
    p->setEndSize(2);
    p->resetSystem();
    return p;
}

void run(ParticleSystem* p, float seconds, float dt = 1.0f / 64) {
    for (int i = 0; i < int(seconds / dt + 0.5f); ++i) p->update(dt);
}

}  // namespace

TEST_F(ParticleSystemTest, EmitsAtTheRateAndParticlesDieAfterTheirLife) {
    ParticleSystem* p = ParticleSystem::create(1000);
    p->setAutoUpdate(false);
    p->setEmissionRate(32);
    p->setLife(0.5f);
    p->resetSystem();
    run(p, 0.25f);  // 8 born, none old enough to die
    EXPECT_EQ(p->getParticleCount(), 8u);
    run(p, 1.75f);  // steady state: half a second's worth alive
    EXPECT_EQ(p->getParticleCount(), 16u);
    p->stopSystem();
    EXPECT_FALSE(p->isActive());
    run(p, 0.5f);
    EXPECT_EQ(p->getParticleCount(), 0u);
}

TEST_F(ParticleSystemTest, TotalParticlesAndDurationLimitEmission) {
    ParticleSystem* p = ParticleSystem::create(5);
    p->setAutoUpdate(false);
    p->setEmissionRate(100);
    p->setLife(10);
    p->resetSystem();
    run(p, 1);
    EXPECT_EQ(p->getParticleCount(), 5u);

    ParticleSystem* burst = ParticleSystem::create(100);
    burst->setAutoUpdate(false);
    burst->setEmissionRate(64);
    burst->setLife(10);
    burst->setDuration(0.25f);
    burst->resetSystem();
    run(burst, 1);
    EXPECT_FALSE(burst->isActive());
    EXPECT_EQ(burst->getParticleCount(), 16u);
    burst->resetSystem();
    EXPECT_TRUE(burst->isActive());
    EXPECT_EQ(burst->getParticleCount(), 0u);
}

TEST_F(ParticleSystemTest, SameSeedSameParticles) {
    ParticleSystem* a = spray(7);
    ParticleSystem* b = spray(7);
    ParticleSystem* c = spray(8);
    run(a, 1.3f);
    run(b, 1.3f);
    run(c, 1.3f);
    ASSERT_GT(a->getParticleCount(), 10u);
    ASSERT_EQ(a->getParticleCount(), b->getParticleCount());
    bool differs = a->getParticleCount() != c->getParticleCount();
    for (size_t i = 0; i < a->getParticleCount(); ++i) {
        EXPECT_EQ(a->getParticles()[i].pos, b->getParticles()[i].pos);
        EXPECT_EQ(a->getParticles()[i].size, b->getParticles()[i].size);
        if (!differs && a->getParticles()[i].pos != c->getParticles()[i].pos) differs = true;
    }
    EXPECT_TRUE(differs);
}

TEST_F(ParticleSystemTest, MotionFollowsSpeedAngleAndGravity) {
    ParticleSystem* p = ParticleSystem::create(10);
    p->setAutoUpdate(false);
    p->setEmissionRate(1);
    p->setLife(10);
    p->setSpeed(100);
    p->setAngle(0);
    p->setGravity(Vec2(0, -50));
    p->resetSystem();
    p->update(1);  // born and moved one step of 1 s (velocity updated before position)
    ASSERT_EQ(p->getParticleCount(), 1u);
    EXPECT_FLOAT_EQ(p->getParticles()[0].pos.x, 100);
    EXPECT_FLOAT_EQ(p->getParticles()[0].pos.y, -50);
}

TEST_F(ParticleSystemTest, FreeParticlesStayPutWhenTheEmitterMovesGroupedOnesFollow) {
    for (auto type : {ParticlePositionType::Free, ParticlePositionType::Grouped}) {
        ParticleSystem* p = ParticleSystem::create(10);
        p->setAutoUpdate(false);
        p->setEmissionRate(1);
        p->setLife(10);
        p->setPositionType(type);
        p->resetSystem();
        p->update(1);
        ASSERT_EQ(p->getParticleCount(), 1u);
        const Vec2 before = p->convertToWorldSpace(p->particleDrawPosition(p->getParticles()[0]));
        p->setPosition(Vec2(300, 40));
        const Vec2 after = p->convertToWorldSpace(p->particleDrawPosition(p->getParticles()[0]));
        if (type == ParticlePositionType::Free)
            EXPECT_EQ(after, before);
        else
            EXPECT_EQ(after, before + Vec2(300, 40));
    }
}

TEST_F(ParticleSystemTest, DrawsAllParticlesInOneBatch) {
    ParticleSystem* p = spray(3);
    p->setTexture(uitest::solidTexture(8, 8));
    run(p, 0.5f);
    auto r = createNullRenderer();
    r->setRecording(true);
    p->draw(*r, AffineTransform::identity());
    ASSERT_EQ(r->getRecords().size(), 1u);
    EXPECT_EQ(r->getRecords()[0].vertices.size(), p->getParticleCount() * 6);
}
