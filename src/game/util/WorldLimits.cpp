#include "game/util/WorldLimits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

float cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Below this share of the inertia about the origin, the inertia about the centre of mass is rounding.
constexpr double kMinInertiaShare = 1e-5;
// Box2D asserts on an area at or under FLT_EPSILON; a square millimetre keeps clear of it.
constexpr float kMinPolygonArea = 1e-6f;

}  // namespace

bool WorldLimits::isFinite(float v) { return std::isfinite(v); }

bool WorldLimits::isFinite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool WorldLimits::inRange(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

bool WorldLimits::inRange(const b2Vec2& v) { return inRange(v.x) && inRange(v.y); }

bool WorldLimits::isSoundGravity(const b2Vec2& g) {
    return isFinite(g) && std::fabs(g.x) <= kMaxGravity && std::fabs(g.y) <= kMaxGravity;
}

bool WorldLimits::isSoundMaterial(float density, float friction, float restitution) {
    return std::isfinite(density) && std::isfinite(friction) && std::isfinite(restitution) && density >= 0 &&
           friction >= 0 && restitution >= 0 && density <= kMaxDensity && friction <= kMaxFriction &&
           restitution <= kMaxRestitution;
}

bool WorldLimits::isBuildablePolygon(const b2Vec2* points, size_t count) {
    if (!points || count < 3 || count > static_cast<size_t>(b2_maxPolygonVertices)) return false;
    // Box2D first welds points closer than half the linear slop.
    const float weld = 0.5f * b2_linearSlop;
    std::vector<b2Vec2> unique;
    for (size_t i = 0; i < count; ++i) {
        if (!inRange(points[i])) return false;
        bool dup = false;
        for (const b2Vec2& q : unique)
            if (b2DistanceSquared(points[i], q) < weld * weld) dup = true;
        if (!dup) unique.push_back(points[i]);
    }
    if (unique.size() < 3) return false;
    // Convex hull (monotone chain); collinear points drop out as they do in Box2D's gift wrapping.
    std::sort(unique.begin(), unique.end(),
              [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<b2Vec2> hull(2 * unique.size());
    size_t k = 0;
    for (size_t i = 0; i < unique.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], unique[i]) <= 0) --k;
        hull[k++] = unique[i];
    }
    for (size_t i = unique.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], unique[i - 1]) <= 0) --k;
        hull[k++] = unique[i - 1];
    }
    hull.resize(k - 1);
    if (hull.size() < 3) return false;
    // Box2D asserts every edge has a normal; an edge under the slop is one it may weld differently.
    for (size_t i = 0; i < hull.size(); ++i)
        if (b2DistanceSquared(hull[i], hull[(i + 1) % hull.size()]) < b2_linearSlop * b2_linearSlop)
            return false;
    float area = 0;
    for (size_t i = 1; i + 1 < hull.size(); ++i) area += 0.5f * cross(hull[0], hull[i], hull[i + 1]);
    return std::isfinite(area) && area > kMinPolygonArea;
}

bool WorldLimits::isBuildableEdge(const b2Vec2& a, const b2Vec2& b) {
    return inRange(a) && inRange(b) && b2DistanceSquared(a, b) >= b2_linearSlop * b2_linearSlop;
}

bool WorldLimits::isBuildableCircle(const b2Vec2& centre, float radius) {
    return inRange(centre) && std::isfinite(radius) && radius > 0.5f * b2_linearSlop &&
           radius <= kMaxShapeSize;
}

bool WorldLimits::isBuildableShape(const b2Shape& shape) {
    if (!std::isfinite(shape.m_radius) || shape.m_radius < 0 || shape.m_radius > kMaxShapeSize) return false;
    switch (shape.GetType()) {
        case b2Shape::e_circle: {
            const auto& c = static_cast<const b2CircleShape&>(shape);
            return isBuildableCircle(c.m_p, c.m_radius);
        }
        case b2Shape::e_edge: {
            const auto& e = static_cast<const b2EdgeShape&>(shape);
            return isBuildableEdge(e.m_vertex1, e.m_vertex2) && inRange(e.m_vertex0) && inRange(e.m_vertex3);
        }
        case b2Shape::e_polygon: {
            const auto& p = static_cast<const b2PolygonShape&>(shape);
            return p.m_count >= 3 && isBuildablePolygon(p.m_vertices, static_cast<size_t>(p.m_count));
        }
        case b2Shape::e_chain: {
            const auto& c = static_cast<const b2ChainShape&>(shape);
            if (c.m_count < 2 || !c.m_vertices) return false;
            for (int32 i = 0; i < c.m_count; ++i)
                if (!inRange(c.m_vertices[i])) return false;
            return inRange(c.m_prevVertex) && inRange(c.m_nextVertex);
        }
        default:
            return false;
    }
}

bool WorldLimits::isSoundMassData(const b2MassData& md) {
    if (!std::isfinite(md.mass) || !inRange(md.center) || !std::isfinite(md.I) || md.mass < 0 || md.I < 0)
        return false;
    if (md.mass <= 0 || md.I <= 0) return true;  // Box2D skips the inertia then
    double centred = double(md.I) - double(md.mass) * (double(md.center.x) * md.center.x +
                                                       double(md.center.y) * md.center.y);
    return centred > kMinInertiaShare * double(md.I);
}

bool WorldLimits::keepsMassSound(const b2Body& body, const b2Shape& shape, float density) {
    // The sums b2Body::ResetMassData forms, in double, with the new fixture included.
    double mass = 0, cx = 0, cy = 0, inertia = 0;
    auto add = [&](const b2Shape& s, float d) {
        if (d == 0) return true;
        b2MassData md;
        s.ComputeMass(&md, d);
        if (!std::isfinite(md.mass) || !std::isfinite(md.I) || !isFinite(md.center)) return false;
        mass += md.mass;
        cx += double(md.mass) * md.center.x;
        cy += double(md.mass) * md.center.y;
        inertia += md.I;
        return true;
    };
    for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext())
        if (!add(*f->GetShape(), f->GetDensity())) return false;
    if (!add(shape, density)) return false;
    if (mass > FLT_MAX || inertia > FLT_MAX) return false;
    if (mass <= 0 || inertia <= 0) return true;
    cx /= mass;
    cy /= mass;
    return inertia - mass * (cx * cx + cy * cy) > kMinInertiaShare * inertia;
}

const char* WorldLimits::fixtureProblem(const b2Body& body, const b2FixtureDef& def) {
    if (!def.shape) return "no shape";
    if (!isSoundMaterial(def.density, def.friction, def.restitution))
        return "density, friction or restitution not finite or out of range";
    if (!isBuildableShape(*def.shape))
        return "geometry Box2D cannot build (non-finite, out of range or degenerate)";
    size_t n = 0;
    for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) ++n;
    if (n >= kMaxFixturesPerBody) return "too many fixtures on one body";
    if (!keepsMassSound(body, *def.shape, def.density)) return "mass or inertia out of range";
    return nullptr;
}

int WorldLimits::pieceCount(float pieces) {
    if (!(pieces >= 1)) return 0;
    return static_cast<int>(std::min(pieces, static_cast<float>(kMaxPiecesPerObject)));
}

bool WorldLimits::isFinitePose(const b2Body& body) {
    return inRange(body.GetPosition()) && std::isfinite(body.GetAngle()) &&
           isFinite(body.GetLinearVelocity()) && std::isfinite(body.GetAngularVelocity());
}
