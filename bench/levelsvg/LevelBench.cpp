// The first level's cost: reading it (plain text, and from its enciphered file as the race scene does)
// and stepping its world at the race scene's 1/60 s with 10/10 iterations, as built by the level reader
// and with its whole outline as ground edges and a car-sized load of bodies on it.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine/base/FileUtils.h"
#include "engine/base/Ref.h"
#include "game/app/DesktopMain.h"
#include "game/levelgeom/SVGParser.h"
#include "game/util/GameUtil.h"
#include "game/util/WorldScale.h"

namespace {

const char* kLevel = "maps/endless/countryside.svg";

// The plain level from the built resource tree next to this program; "" when it is not there.
const std::string& levelText() {
    static std::string text = [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
        std::string res = findResourcesDir(exe);
        if (!res.empty()) kengine::FileUtils::getInstance().setSearchPaths({res});
        return GameUtil::loadEncryptedData(kLevel);
    }();
    return text;
}

SVGParserSettings raceSettings() {
    SVGParserSettings s;
    s.defaultRestitution = 0;
    s.defaultFriction = 1.0f;
    s.defaultDensity = 0.3f;
    s.bezierSegments = 8;
    s.PTMratio = PTM_RATIO;
    return s;
}

// The level in a fresh world; the terrain outline as two-sided edges on its body when asked (what the
// terrain node gives the ground piece by piece, here all at once).
std::unique_ptr<b2World> buildWorld(bool groundEdges, std::vector<b2Vec2>* outline, float* canvasHeight) {
    auto world = std::make_unique<b2World>(b2Vec2(0, -12));
    b2Body* terrain = nullptr;
    b2BodyDef groundDef;
    world->CreateBody(&groundDef);
    kengine::RefPtr<SVGParser> p =
        SVGParser::parserWithSVGData(levelText(), world.get(), raceSettings(), [&](BodyAttr* a) {
            if (a->gameAttribs == "type=terrain") terrain = a->body;
        });
    *outline = p->getTerrainPoints();
    *canvasHeight = p->getSvgSize().height / PTM_RATIO;
    if (groundEdges && terrain) {
        const std::vector<b2Vec2>& pts = p->getTerrainPoints();
        b2EdgeShape edge;
        b2FixtureDef fd;
        fd.shape = &edge;
        fd.filter.groupIndex = -1;
        for (size_t i = 1; i < pts.size(); ++i) {
            if ((pts[i] - pts[i - 1]).LengthSquared() < 1.0f / PTM_RATIO) continue;
            edge.SetTwoSided(pts[i - 1], pts[i]);
            terrain->CreateFixture(&fd);
        }
    }
    p = nullptr;
    kengine::AutoreleasePool::instance().clear();
    return world;
}

// A chassis on two sprung, driven wheels, like a car.
void addCar(b2World* world, const b2Vec2& at) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = at;
    b2Body* chassis = world->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1.5f, 0.4f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = 1;
    fd.filter.groupIndex = -2;
    chassis->CreateFixture(&fd);
    for (float dx : {-1.1f, 1.1f}) {
        def.position = at + b2Vec2(dx, -0.7f);
        b2Body* wheel = world->CreateBody(&def);
        b2CircleShape c;
        c.m_radius = 0.45f;
        fd.shape = &c;
        fd.friction = 1;
        wheel->CreateFixture(&fd);
        b2WheelJointDef wj;
        wj.Initialize(chassis, wheel, wheel->GetPosition(), b2Vec2(0, 1));
        wj.stiffness = 180;
        wj.damping = 10;
        // Driving, so the car never falls asleep.
        wj.enableMotor = true;
        wj.motorSpeed = -8;
        wj.maxMotorTorque = 40;
        world->CreateJoint(&wj);
    }
}

void BM_ParseCountryside(benchmark::State& state) {
    if (levelText().empty())
        return state.SkipWithError("build the resources first: no decode/countryside.ab");
    size_t points = 0;
    for (auto _ : state) {
        b2World world(b2Vec2(0, -12));
        kengine::RefPtr<SVGParser> p =
            SVGParser::parserWithSVGData(levelText(), &world, raceSettings(), nullptr);
        points = p->getTerrainPoints().size();
        benchmark::DoNotOptimize(points);
        p = nullptr;
        kengine::AutoreleasePool::instance().clear();
    }
    state.counters["terrain_points"] = double(points);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(levelText().size()));
}
BENCHMARK(BM_ParseCountryside)->Unit(benchmark::kMicrosecond);

// Reading, deciphering and parsing the file as GameNode::init does.
void BM_ReadCountrysideFile(benchmark::State& state) {
    if (levelText().empty())
        return state.SkipWithError("build the resources first: no decode/countryside.ab");
    for (auto _ : state) {
        b2World world(b2Vec2(0, -12));
        kengine::RefPtr<SVGParser> p =
            SVGParser::parserWithSVGFilename(kLevel, &world, raceSettings(), nullptr, true);
        benchmark::DoNotOptimize(p->getSvgSize());
        p = nullptr;
        kengine::AutoreleasePool::instance().clear();
    }
}
BENCHMARK(BM_ReadCountrysideFile)->Unit(benchmark::kMicrosecond);

// Arg 0: the world as the level reader builds it. Arg n > 0: with the whole outline as ground and n cars
// driving from the start, 2 s after they were dropped.
void BM_StepCountrysideWorld(benchmark::State& state) {
    if (levelText().empty())
        return state.SkipWithError("build the resources first: no decode/countryside.ab");
    int cars = int(state.range(0));
    std::vector<b2Vec2> outline;
    float height = 0;
    std::unique_ptr<b2World> world = buildWorld(cars > 0, &outline, &height);
    // The outline is relative to the terrain body at the canvas' top-left.
    float groundY = outline.empty() ? 0 : outline.front().y + height;
    for (int i = 0; i < cars; ++i) addCar(world.get(), b2Vec2(10.0f + 6.0f * float(i), groundY + 2));
    for (int i = 0; i < 120; ++i) world->Step(1.0f / 60, 10, 10);
    for (auto _ : state) world->Step(1.0f / 60, 10, 10);
    state.counters["bodies"] = double(world->GetBodyCount());
    int fixtures = 0;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
    state.counters["fixtures"] = double(fixtures);
}
BENCHMARK(BM_StepCountrysideWorld)->Arg(0)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
