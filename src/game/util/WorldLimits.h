// WorldLimits: what geometry read from a file may ask of the Box2D world, checked before Box2D sees it.
// Debian's Box2D keeps its assertions, so a polygon that welds away, a non-finite position or a mass
// whose inertia cancels to zero ends the process; every reader that feeds the world (levels, the shape
// cache, car models) asks these checks first and refuses what fails them with a log line.
// The race scene also uses isFinitePose() to end a run whose car has left the numbers.
#pragma once

#include <box2d/box2d.h>

#include <cstddef>

class WorldLimits {
public:
    // Positions and shape coordinates, metres. Levels are a few kilometres long; at 100 km a float
    // still resolves about 8 mm, near Box2D's linear slop.
    static constexpr float kMaxCoordinate = 1.0e5f;
    // Sizes of a single shape (rect side, circle radius), metres.
    static constexpr float kMaxShapeSize = 1.0e4f;
    // Densities in kg/m^2, friction and restitution: far beyond any material, well inside float range.
    static constexpr float kMaxDensity = 1.0e6f;
    static constexpr float kMaxFriction = 1.0e3f;
    static constexpr float kMaxRestitution = 1.0e3f;
    // Gravity components, m/s^2.
    static constexpr float kMaxGravity = 1.0e3f;
    // What one level may ask of the world: each fixture costs every step, a dynamic body of thousands
    // of edges makes one step take seconds.
    static constexpr size_t kMaxFixturesPerBody = 64;
    static constexpr size_t kMaxBodies = 4096;
    static constexpr size_t kMaxSegmentsPerPath = 4096;
    static constexpr size_t kMaxTerrainPoints = 200000;
    // Planks of a bridge, pieces of a tree or an icicle: a count from a level or catalogue length.
    static constexpr int kMaxPiecesPerObject = 256;

    // A piece count from a length in float: 0 for NaN or below 1, at most kMaxPiecesPerObject (the int
    // conversion of a NaN or a huge float is undefined, and each piece is a body).
    static int pieceCount(float pieces);

    static bool isFinite(float v);
    static bool isFinite(const b2Vec2& v);
    // Finite and within kMaxCoordinate.
    static bool inRange(float v);
    static bool inRange(const b2Vec2& v);
    static bool isFiniteAngle(float radians) { return inRange(radians); }
    static bool isSoundGravity(const b2Vec2& g);
    // Density, friction and restitution finite, not negative and within the maxima.
    static bool isSoundMaterial(float density, float friction, float restitution);

    // True when b2PolygonShape::Set takes the points: 3 to 8 in range, at least 3 left after its
    // welding, a hull of 3 or more corners with edges longer than the slop and a clear area.
    static bool isBuildablePolygon(const b2Vec2* points, size_t count);
    // Both ends in range and farther apart than the linear slop.
    static bool isBuildableEdge(const b2Vec2& a, const b2Vec2& b);
    static bool isBuildableCircle(const b2Vec2& centre, float radius);
    // The shape's own geometry (any kind; a chain checks every vertex).
    static bool isBuildableShape(const b2Shape& shape);

    // True when giving body a fixture of this shape and density keeps its mass data sound: finite mass
    // and an inertia about the centre of mass that is not lost to rounding (Box2D asserts on I <= 0
    // once the shapes sit far from the body origin relative to their size).
    static bool keepsMassSound(const b2Body& body, const b2Shape& shape, float density);
    // The same for the mass data a file gives explicitly (SetMassData asserts the same way).
    static bool isSoundMassData(const b2MassData& md);

    // Every fixture check above for one definition on body, with the fixture count: null when body may
    // take it, else what is wrong (a static text for the log line).
    static const char* fixtureProblem(const b2Body& body, const b2FixtureDef& def);

    // A body's position, angle and velocities finite and within range.
    static bool isFinitePose(const b2Body& body);
};
