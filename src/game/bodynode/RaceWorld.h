// What a body node sees of the race it is in. RaceEvents: what a node reports (pickups, crashes, the
// finish line, the car's bonuses, the crack sounds). RaceWorld adds the world and the game layer a node
// lives in, the removal queue and the lists the scene's frame walks, and the few figures of the run a
// node reads. The race scene implements both; a node holds nothing more of the scene than this.
//
//   if (m_pGame && m_pGame->getGameState() == kGameStateRacing) m_pGame->EndNodeTouchedByHero();
#pragma once

#include <string>

#include "engine/base/Types.h"
#include "game/levelsvg/GameNodeTypes.h"

class b2Body;
class b2World;
class BodyNode;
class HudSink;
class RaceCar;
namespace kengine {
class Layer;
}

// Called after the step, on the main thread.
class RaceEvents {
public:
    // A coin worth n picked up.
    virtual void AddCoin(int n) = 0;
    // A fuel can worth n picked up.
    virtual void AddGas(int n) = 0;
    // The car crashed.
    virtual void carDie() = 0;
    virtual void carOutOfGas() = 0;
    virtual void CliffSensorNodeTouchedByHero() = 0;
    virtual void EndNodeTouchedByHero() = 0;
    // The car is near the finish line: the line settles on the ground below it.
    virtual void modifyEndNodePositionY() = 0;
    virtual void showMidAirBonusInfo(int n) = 0;
    virtual void showFlipBonusInfo(int n) = 0;
    // A tree or icicle broke; the car's flag snapped. Each asks for its sound once this frame.
    virtual void treeCracked() = 0;
    virtual void flagCracked() = 0;

protected:
    ~RaceEvents() = default;
};

class RaceWorld : public RaceEvents {
public:
    virtual b2World* getWorld() const = 0;
    // The layer that holds every node of the world; null once the scene is torn down.
    virtual kengine::Layer* getGameLayer() const = 0;
    // Queues a body for destruction after the step.
    virtual void removeB2Body(b2Body* body) = 0;
    // Adds a node made during the race to the game layer.
    virtual void addBodyNode(BodyNode* node, int zOrder) = 0;
    // An obstacle switched on and off by its distance ahead of the car (pos: pixels).
    virtual void addActivatedNode(BodyNode* node, const kengine::Vec2& pos) = 0;
    // A pickup dropped once the car is far past it (pos: pixels).
    virtual void addBonusNode(BodyNode* node, const kengine::Vec2& pos) = 0;
    // A piece broken off a tree, falling.
    virtual void addReleasedTreePiece(const ReleaseTreeBodyInfo& piece) = 0;
    // The map's theme ("scene/<folder>").
    virtual std::string getTheme() = 0;
    // The driven car, or null.
    virtual RaceCar* getHero() const = 0;
    virtual GameState getGameState() const = 0;
    virtual int getMapType() const = 0;  // MAPTYPE
    virtual OperateState getOperateState() const = 0;
    virtual float getRaceTime() const = 0;
    // The finish line's position, metres (the level is endless until a finish line sets it).
    virtual float getLevelLength() const = 0;
    virtual float getLevelEndY() const = 0;
    virtual void setLevelEnd(float x, float y) = 0;
    // The HUD, or null in a race without one.
    virtual HudSink* getHud() const = 0;

protected:
    ~RaceWorld() = default;
};
