// The cost of one race frame (scene update, physics, streaming and placement, drawing into the null
// renderer) on the longest map, moon, near its start and near its far end. The terrain gives the ground
// physics only ahead of the camera and the scene drops what the car has left behind, so a frame far
// down the level should cost about what one at its start does. The car is carried to the far end by
// moving its bodies; the accelerator is held throughout.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/app/DesktopMain.h"
#include "game/bodynode/RaceCar.h"
#include "game/bodynode/Terrain.h"
#include "game/data/GameDataBootstrap.h"
#include "game/levelsvg/GameNode.h"

using namespace kengine;

namespace {

bool prepare() {
    static bool ok = [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string res = findResourcesDir(n > 0 ? std::string(buf, size_t(n)) : std::string());
        if (res.empty()) return false;
        static char dir[] = "/tmp/kestrun-worldbench-XXXXXX";
        if (!mkdtemp(dir)) return false;
        FileUtils::getInstance().setSearchPaths({res});
        FileUtils::getInstance().setWritablePath(std::string(dir) + "/");
        loadGameData();
        Director::getInstance()->setRenderer(createNullRenderer());
        return true;
    }();
    return ok;
}

// A racing scene on map with the accelerator held, after a second of settling.
GameNode* startRace(const std::string& map) {
    Director* d = Director::getInstance();
    d->reset();
    Scene* scene = GameNode::scene(map, "jeep", nullptr, false, 1);
    d->runWithScene(scene);
    d->applyPendingScene();
    auto* game = static_cast<GameNode*>(scene->getChildren().front());
    for (int i = 0; i < 60; ++i) d->mainLoop(1.0f / 60);
    game->setGameState(kGameStateRacing);
    game->pressPedal(kOperateAccelerate);
    return game;
}

// Moves the car (its body and every body joined to it) so it stands 2 m over the ground at x metres.
void carryCarTo(GameNode* game, float x) {
    b2Body* chassis = game->getHero()->getBody();
    if (!chassis) return;
    const std::vector<Vec2>& pts = game->getTerrain()->getPoints();
    float groundY = 0;
    for (const Vec2& p : pts)
        if (p.x / PTM_RATIO >= x) {
            groundY = p.y / PTM_RATIO + game->getTerrain()->getVerticalOffset();
            break;
        }
    const b2Vec2 shift = b2Vec2(x, groundY + 2) - chassis->GetPosition();
    std::vector<b2Body*> car{chassis};
    for (size_t i = 0; i < car.size(); ++i)
        for (b2JointEdge* e = car[i]->GetJointList(); e; e = e->next)
            if (e->other->GetType() == b2_dynamicBody &&
                std::find(car.begin(), car.end(), e->other) == car.end())
                car.push_back(e->other);
    for (b2Body* b : car) b->SetTransform(b->GetPosition() + shift, b->GetAngle());
}

void frames(benchmark::State& state, float startX) {
    if (!prepare()) {
        state.SkipWithError("no resource tree next to this benchmark");
        return;
    }
    GameNode* game = startRace("moon");
    if (!game->getHero() || !game->getTerrain()) {
        state.SkipWithError("the moon level did not build");
        return;
    }
    Director* d = Director::getInstance();
    if (startX > 0) carryCarTo(game, startX);
    // Let streaming, placement and the passed-object removal catch up.
    for (int i = 0; i < 120; ++i) d->mainLoop(1.0f / 60);
    for (auto _ : state) d->mainLoop(1.0f / 60);
    state.counters["car_x_m"] = game->getHero()->getPositionX() / PTM_RATIO;
    state.counters["bodies"] = game->getWorld()->GetBodyCount();
    state.counters["ground_edges"] = game->getTerrain()->getEdgeCount();
    state.counters["world_nodes"] = double(game->getGameLayer()->getChildrenCount());
    d->reset();
}

// One physics step alone (10 + 10 iterations, as the race steps), with the car carried to x metres: the
// ground edges made so far stay in the broadphase, so this shows what they cost further down the level.
void steps(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("no resource tree next to this benchmark");
        return;
    }
    GameNode* game = startRace("moon");
    if (!game->getHero() || !game->getTerrain()) {
        state.SkipWithError("the moon level did not build");
        return;
    }
    Director* d = Director::getInstance();
    carryCarTo(game, float(state.range(0)));
    for (int i = 0; i < 120; ++i) d->mainLoop(1.0f / 60);
    b2World* world = game->getWorld();
    for (auto _ : state) world->Step(1.0f / 60, 10, 10);
    state.counters["ground_edges"] = game->getTerrain()->getEdgeCount();
    state.counters["proxies"] = world->GetProxyCount();
    state.counters["tree_height"] = world->GetTreeHeight();
    state.counters["tree_balance"] = world->GetTreeBalance();
    state.counters["contacts"] = world->GetContactCount();
    d->reset();
}

void BM_MoonFrameAtTheStart(benchmark::State& state) { frames(state, 0); }
void BM_MoonFrameAtTheFarEnd(benchmark::State& state) { frames(state, 7200); }

BENCHMARK(BM_MoonFrameAtTheStart)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_MoonFrameAtTheFarEnd)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(steps)
    ->Name("BM_MoonPhysicsStepAt")
    ->Arg(200)
    ->Arg(2000)
    ->Arg(7200)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(600);

}  // namespace
