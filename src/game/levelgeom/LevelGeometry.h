// LevelGeometry: the part of a level that holds a car, read by the game's own level reader (SVGParser)
// into a throwaway world, without graphics, audio or game objects: the ground outline (the points of the
// "terrain" paths, kept and joined as the race scene's ground builds its edges, in world metres on the
// body that carries them), the level's end (the x of its "end" objects, whose sensors finish a run) and
// the car's start (the "herocar" object's body, where the race builds the car). The game server reads its
// PvP maps and shared levels with it to check uploads and draw levels.
//
//   LevelGeometry g = LevelGeometry::read(svgText, "pvp_meadow");
//   float y;
//   if (g.groundAt(x, &y)) ...  // the lowest ground at x, metres
#pragma once

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "game/levelgeom/SVGParser.h"

// The race's rules on a level's ground, car start and end, in the level checker's words: the checker
// (LevelCheck) and the server's shared levels (LevelGeometry::raceProblem) hold a level to these.
namespace LevelRules {
extern const char* const kNoTerrain;
extern const char* const kNoGround;
extern const char* const kNoHerocar;
extern const char* const kNoSize;
// The height at x of the first outline segment over it; false where no segment reaches x.
bool groundAt(const std::vector<b2Vec2>& outline, float x, float* y);
// The error of a car start or an end at p over the outline (at least two points), "" when it is on the
// ground (or above it).
std::string startProblem(const std::vector<b2Vec2>& outline, const b2Vec2& p);
std::string endProblem(const std::vector<b2Vec2>& outline, const b2Vec2& p);
}  // namespace LevelRules

class LevelGeometry {
public:
    // The level as the race reads it (the race's reader settings); !ok() when the document cannot be
    // read (the reader's first problem is then the error).
    static LevelGeometry read(const std::string& svg, const std::string& name);

    bool ok() const { return m_bOk; }
    const std::string& error() const { return m_strError; }
    // The ground's outline, world metres, in the terrain's order; empty when the level has no "terrain".
    const std::vector<b2Vec2>& ground() const { return m_vecGround; }
    // Whether the level has an end object, and the x (metres) of the first one along the way: touching
    // any of them finishes the run, and the scene drops them onto the ground without moving them in x.
    bool hasEnd() const { return m_bHasEnd; }
    float endX() const { return m_fEndX; }
    // The height of that first end object's body (metres; the scene drops it onto the ground from there).
    float endY() const { return m_fEndY; }
    // Whether the level has a "herocar" object, and where its body is (world metres): the race builds the
    // car there. A second one replaces the first, as in the race.
    bool hasStart() const { return m_bHasStart; }
    b2Vec2 start() const { return m_start; }
    // The length of the ground outline over the x from a to b (either order), metres: each segment's
    // length inside that stretch.
    float groundLength(float a, float b) const;
    // Why the race could not race this level: the first of the level checker's errors it can tell from
    // the geometry ("line 12: no herocar: ..."), "" when none. requireEnd: a level without an end is
    // refused too (the checker only warns: the race then ends when the fuel runs out).
    std::string raceProblem(bool requireEnd) const;
    // The lowest point of the ground at x (metres): where the outline runs back over itself, the car
    // may stand on the lower part. False where no segment of the outline reaches x.
    bool groundAt(float x, float* y) const;

    // The settings the race (and the level checker) reads levels with.
    static SVGParserSettings raceSettings();
    // The outline points the ground keeps (the race's rule: a point closer than 0.144 m or farther than
    // 456 m from the next is dropped, and so is the last but one; the last is kept).
    static std::vector<b2Vec2> keptOutline(const std::vector<b2Vec2>& outline);

private:
    void indexGround();

    bool m_bOk = false;
    std::string m_strError;
    std::vector<b2Vec2> m_vecGround;
    bool m_bHasEnd = false;
    float m_fEndX = 0, m_fEndY = 0;
    int m_nEndLine = 0;
    bool m_bHasStart = false;
    b2Vec2 m_start{0, 0};
    int m_nStartLine = 0;
    int m_nTerrainLine = 0;
    float m_fHeight = 0;  // the root's height, pixels
    // The segments (by their first point) over each stretch of x, so a run's every sample is cheap.
    float m_fIndexFrom = 0, m_fIndexWidth = 1;
    std::vector<std::vector<unsigned>> m_vecIndex;
};
