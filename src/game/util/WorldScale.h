// The one scale between the physics world and everything drawn or read from a level file. Header-only,
// so every floor can use it: the level reader and the game server, the catalogues, the ghosts, the
// debug drawing and the race scene (through GameNodeTypes.h).
#pragma once

// Pixels (design units, and level-file units) per metre: node positions are body positions times this.
constexpr float PTM_RATIO = 48.0f;
