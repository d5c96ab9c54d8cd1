// What the ground's edges cost the physics step further down a long level. The terrain gives the
// ground its edges ahead of the camera and never removes them, so near the end of a 20 km level the
// broadphase holds every edge passed. A stand-in car (a chassis on two wheels, the race's 10 + 10
// iterations) rests on a synthetic 20 km outline with a shipped level's point spacing (about 1.7 m);
// the edges exist from the start up to 2.5 screens ahead of the car. Counters give the broadphase's
// size and tree height.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/util/WorldScale.h"

namespace {

constexpr float kSpacing = 81.0f / PTM_RATIO;  // metres between outline points
constexpr float kAhead = 2.5f * 1136.0f / PTM_RATIO / 0.78f;

float groundY(float x) { return 8 * std::sin(x / 40) + 1.2f * std::sin(x / 3.5f); }

struct Scene {
    std::unique_ptr<b2World> world{new b2World(b2Vec2(0, -9.8f))};
    b2Body* ground = nullptr;
    b2Body* chassis = nullptr;
    int edges = 0;
};

void addEdges(Scene& s, float toX) {
    b2EdgeShape edge;
    b2FixtureDef def;
    def.shape = &edge;
    def.friction = 1.0f;
    for (; s.edges * kSpacing < toX; ++s.edges) {
        const float x0 = float(s.edges) * kSpacing, x1 = x0 + kSpacing;
        edge.SetTwoSided(b2Vec2(x0, groundY(x0)), b2Vec2(x1, groundY(x1)));
        s.ground->CreateFixture(&def);
    }
}

void buildCar(Scene& s, float x) {
    const float y = groundY(x) + 2.0f;
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(x, y);
    s.chassis = s.world->CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(1.4f, 0.35f);
    s.chassis->CreateFixture(&box, 1.0f);
    for (float dx : {-1.0f, 1.0f}) {
        bd.position.Set(x + dx, y - 0.6f);
        b2Body* wheel = s.world->CreateBody(&bd);
        b2CircleShape c;
        c.m_radius = 0.45f;
        b2FixtureDef fd;
        fd.shape = &c;
        fd.density = 1.0f;
        fd.friction = 0.9f;
        wheel->CreateFixture(&fd);
        b2WheelJointDef jd;
        jd.Initialize(s.chassis, wheel, wheel->GetPosition(), b2Vec2(0, 1));
        jd.stiffness = 60;
        jd.damping = 4;
        jd.enableMotor = true;
        jd.maxMotorTorque = 40;
        jd.motorSpeed = -10;
        s.world->CreateJoint(&jd);
    }
}

// One frame's physics as the race does it: a step, then new edges as the car moves on. Not inlined, so
// a profiler can count it alone (valgrind --tool=callgrind --toggle-collect='*raceStep*').
__attribute__((noinline)) void raceStep(Scene& s) {
    s.world->Step(1.0f / 60, 10, 10);
    addEdges(s, s.chassis->GetPosition().x + kAhead);
}

void BM_GroundEdgesPhysicsStep(benchmark::State& state) {
    const float x = float(state.range(0));
    Scene s;
    b2BodyDef gd;
    s.ground = s.world->CreateBody(&gd);
    addEdges(s, x + kAhead);
    buildCar(s, x);
    for (int i = 0; i < 120; ++i) s.world->Step(1.0f / 60, 10, 10);
    for (auto _ : state) raceStep(s);
    state.counters["ground_edges"] = s.edges;
    state.counters["proxies"] = s.world->GetProxyCount();
    state.counters["tree_height"] = s.world->GetTreeHeight();
    state.counters["contacts"] = s.world->GetContactCount();
    state.counters["car_x_m"] = s.chassis->GetPosition().x;
}

BENCHMARK(BM_GroundEdgesPhysicsStep)->Arg(2000)->Arg(18000)->Unit(benchmark::kMicrosecond)->Iterations(1200);

}  // namespace
