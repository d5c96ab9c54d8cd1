// The race scene's shared vocabulary: the world scale, the game states, PvP modes and pedal states, and
// the records of its activation, pickup and falling-piece lists. Body nodes and the car include this
// instead of the whole scene.
#pragma once

#include "engine/base/Types.h"
#include "game/util/WorldScale.h"

class b2Body;
class BodyNode;

// Radians to clockwise node degrees: rotation = -angle * kRadToNodeDegrees.
constexpr float kRadToNodeDegrees = 57.29578f;

enum GameState {
    kGameStateReady = 0,   // built; the world steps so the car settles; the clock stands
    kGameStatePaused = 1,  // the pause pop-up is up; nothing steps
    kGameStateRacing = 2,  // from the first touch
    kGameStateUnused = 3,  // never set; the loop treats it like kGameStateOver
    kGameStateEnding = 4,  // an end condition happened; the world steps 0.5 s more
    kGameStateOver = 5,    // finished; pop-ups take over
};

enum enumPvpState {
    kPvpModeNone = -1,
    kPvpModeWatch = 0,    // watch the previous round's two replays
    kPvpModeAgainst = 1,  // race against the opponent's replay
    kPvpModeRecord = 2,   // record a run for the opponent
};

enum OperateState {
    kOperateNone = 0,
    kOperateAccelerate = 1,
    kOperateBrake = 2,
};

// The removal queue grows past this; the log line says so (the queue never drops a body).
constexpr unsigned kMaxNodesToBeRemoved = 1000;

// An obstacle switched on and off by its distance ahead of the car.
struct BodyNodePosInfo {
    BodyNode* node = nullptr;  // not owned; a child of the game layer
    kengine::Vec2 pos;         // pixels, the node's position when it registered
};

// A coin or fuel can, dropped once the car is far past it.
struct BonusPosInfo {
    BodyNode* node = nullptr;
    kengine::Vec2 pos;
};

// A tree piece broken off and falling: attached for 0.6 s, then detached from the car's contacts, and
// removed after 4 s.
struct ReleaseTreeBodyInfo {
    BodyNode* tree = nullptr;  // the TreeNode the piece broke from; not owned
    b2Body* piece = nullptr;   // owned by the world
    float timer = 0;           // seconds since it broke off
    bool attached = true;
    bool done = false;
    bool detached = false;
};
