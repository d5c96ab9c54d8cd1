#include "game/rubestuff/b2dJson.h"

#include <json/reader.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/Log.h"
#include "game/util/WorldLimits.h"

namespace {

const Json::Value& nullValue() {
    static const Json::Value v;
    return v;
}

// obj[key] for objects, null for anything else (JsonCpp throws on member access of other types).
const Json::Value& member(const Json::Value& obj, const char* key) {
    if (!obj.isObject()) return nullValue();
    const Json::Value* v = obj.find(key, key + std::strlen(key));
    return v ? *v : nullValue();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

float cross(const b2Vec2& a, const b2Vec2& b) { return a.x * b.y - a.y * b.x; }

}  // namespace

b2dJson::b2dJson() = default;
b2dJson::~b2dJson() = default;

void b2dJson::reset() {
    m_vecBodies.clear();
    m_vecJoints.clear();
    m_mapIndexToBody.clear();
    m_mapIndexToJoint.clear();
    m_vecBodyNames.clear();
    m_vecFixtureNames.clear();
    m_vecJointNames.clear();
    m_mapGearJoints.clear();
    m_springs.clear();
    m_strContext.clear();
}

void b2dJson::report(const char* fmt, ...) const {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string where = m_strSource;
    if (!m_strContext.empty()) where += (where.empty() ? "" : ": ") + m_strContext;
    if (where.empty())
        kengine::log("b2dJson: %s", buf);
    else
        kengine::log("b2dJson: %s: %s", where.c_str(), buf);
}

bool b2dJson::parse(const char* begin, const char* end, Json::Value* out) {
    if (!begin || !end || begin >= end || !out) return false;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(begin, end, &root, &errors)) return false;
    } catch (const Json::Exception&) {
        return false;
    }
    *out = std::move(root);
    return true;
}

// ---------------------------------------------------------------- value readers

bool b2dJson::parseHexFloat(const std::string& text, float* out) {
    if (text.size() != 8) return false;
    uint32_t bits = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0) return false;
        bits = (bits << 4) | static_cast<uint32_t>(d);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (out) *out = f;
    return true;
}

float b2dJson::readFloat(const Json::Value& v, float def, bool* bad) {
    if (v.isNull()) return def;
    float f = def;
    bool ok = false;
    if (v.isNumeric()) {
        double d = v.asDouble();
        // A double beyond float range has no float value (the conversion is undefined).
        ok = std::isfinite(d) && std::fabs(d) <= double(FLT_MAX);
        if (ok) f = static_cast<float>(d);
    } else if (v.isString()) {
        ok = parseHexFloat(v.asString(), &f) && std::isfinite(f);
    }
    if (!ok) {
        if (bad) *bad = true;
        return def;
    }
    return f;
}

b2Vec2 b2dJson::readVec(const Json::Value& v, const b2Vec2& def, bool* bad) {
    if (v.isNull()) return def;
    if (v.isNumeric()) return b2Vec2(0, 0);  // the zero vector is written as the number 0
    if (!v.isObject()) {
        if (bad) *bad = true;
        return def;
    }
    bool b = false;
    b2Vec2 r(readFloat(member(v, "x"), 0, &b), readFloat(member(v, "y"), 0, &b));
    // Points, anchors and velocities alike: nothing of a car lies 100 km from its origin.
    if (b || !WorldLimits::inRange(r)) {
        if (bad) *bad = true;
        return def;
    }
    return r;
}

bool b2dJson::readVertices(const Json::Value& v, std::vector<b2Vec2>* out) {
    if (!out) return false;
    out->clear();
    const Json::Value& xs = member(v, "x");
    const Json::Value& ys = member(v, "y");
    if (!xs.isArray() || !ys.isArray() || xs.size() != ys.size()) return false;
    for (Json::ArrayIndex i = 0; i < xs.size(); ++i) {
        bool bad = false;
        float x = readFloat(xs[i], 0, &bad);
        float y = readFloat(ys[i], 0, &bad);
        if (bad || xs[i].isNull() || ys[i].isNull() || !WorldLimits::inRange(b2Vec2(x, y))) {
            out->clear();
            return false;
        }
        out->push_back(b2Vec2(x, y));
    }
    return true;
}

bool b2dJson::isValidPolygon(const std::vector<b2Vec2>& points) {
    if (points.size() < 3 || points.size() > static_cast<size_t>(b2_maxPolygonVertices)) return false;
    // The same welding and gift wrapping b2PolygonShape::Set does, so that a polygon it would reject
    // (and abort on) is caught here.
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    std::vector<b2Vec2> ps;
    for (const b2Vec2& v : points) {
        if (!v.IsValid()) return false;
        bool unique = true;
        for (const b2Vec2& p : ps)
            if (b2DistanceSquared(v, p) < weld) unique = false;
        if (unique) ps.push_back(v);
    }
    int n = static_cast<int>(ps.size());
    if (n < 3) return false;
    int i0 = 0;
    for (int i = 1; i < n; ++i)
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    std::vector<int> hull;
    int ih = i0;
    for (;;) {
        if (static_cast<int>(hull.size()) > n) return false;
        hull.push_back(ih);
        int ie = 0;
        for (int j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            b2Vec2 r = ps[ie] - ps[ih];
            b2Vec2 v = ps[j] - ps[ih];
            float c = cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ih = ie;
        if (ie == i0) break;
    }
    if (hull.size() < 3) return false;
    float area = 0;
    for (size_t i = 0; i < hull.size(); ++i)
        area += cross(ps[hull[i]] - ps[hull[0]], ps[hull[(i + 1) % hull.size()]] - ps[hull[0]]);
    // Box2D asserts area > FLT_EPSILON; keep a margin (a square millimetre).
    return 0.5f * area > 1e-6f;
}

float b2dJson::getFloat(const Json::Value& obj, const char* key, float def) {
    bool bad = false;
    float f = readFloat(member(obj, key), def, &bad);
    if (bad) report("bad value for \"%s\"; %g is used", key, static_cast<double>(def));
    return f;
}

b2Vec2 b2dJson::getVec(const Json::Value& obj, const char* key, const b2Vec2& def) {
    bool bad = false;
    b2Vec2 v = readVec(member(obj, key), def, &bad);
    if (bad)
        report("bad vector \"%s\"; (%g, %g) is used", key, static_cast<double>(def.x),
               static_cast<double>(def.y));
    return v;
}

bool b2dJson::getBool(const Json::Value& obj, const char* key, bool def) {
    const Json::Value& v = member(obj, key);
    if (v.isNull()) return def;
    if (v.isBool()) return v.asBool();
    report("bad value for \"%s\"; %s is used", key, def ? "true" : "false");
    return def;
}

int b2dJson::getInt(const Json::Value& obj, const char* key, int def) {
    const Json::Value& v = member(obj, key);
    if (v.isNull()) return def;
    if (v.isInt()) return v.asInt();
    report("bad value for \"%s\"; %d is used", key, def);
    return def;
}

std::string b2dJson::getString(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    if (v.isNull()) return std::string();
    if (v.isString()) return v.asString();
    report("bad value for \"%s\"; an empty text is used", key);
    return std::string();
}

// ---------------------------------------------------------------- whole documents

bool b2dJson::readIntoWorld(const Json::Value& root, b2World* world, const b2Vec2& offset) {
    reset();
    m_pWorld = world;
    if (!world || !root.isObject()) return false;
    const Json::Value& bodies = member(root, "body");
    if (bodies.isArray()) {
        if (bodies.size() > WorldLimits::kMaxBodies)
            report("%u bodies; only the first %zu are read", bodies.size(), WorldLimits::kMaxBodies);
        for (Json::ArrayIndex i = 0; i < bodies.size() && i < WorldLimits::kMaxBodies && !bodies[i].isNull();
             ++i)
            readBody(bodies[i], static_cast<int>(i), world, offset);
    } else if (!bodies.isNull()) {
        report("\"body\" is not an array; no bodies are read");
    }
    const Json::Value& joints = member(root, "joint");
    if (joints.isArray()) {
        if (joints.size() > WorldLimits::kMaxBodies)
            report("%u joints; only the first %zu are read", joints.size(), WorldLimits::kMaxBodies);
        // Gear joints couple other joints, which must exist first.
        for (int pass = 0; pass < 2; ++pass)
            for (Json::ArrayIndex j = 0;
                 j < joints.size() && j < WorldLimits::kMaxBodies && !joints[j].isNull(); ++j) {
                const Json::Value& t = member(joints[j], "type");
                bool gear = t.isString() && t.asString() == "gear";
                if (gear == (pass == 1)) readJoint(joints[j], static_cast<int>(j), world, offset);
            }
    } else if (!joints.isNull()) {
        report("\"joint\" is not an array; no joints are read");
    }
    m_strContext.clear();
    return true;
}

// ---------------------------------------------------------------- bodies and fixtures

b2Body* b2dJson::readBody(const Json::Value& v, int fileIndex, b2World* world, const b2Vec2& offset) {
    if (!world) return nullptr;
    m_pWorld = world;
    m_strContext = "body " + std::to_string(fileIndex);
    if (!v.isObject()) {
        report("not an object; skipped");
        return nullptr;
    }
    std::string name = getString(v, "name");
    if (!name.empty()) m_strContext += " (" + name + ")";

    b2BodyDef def;
    int type = getInt(v, "type", 0);
    if (type < 0 || type > 2) {
        report("unknown body type %d; static is used", type);
        type = 0;
    }
    def.type = static_cast<b2BodyType>(type);
    def.position = getVec(v, "position") + offset;
    def.angle = getFloat(v, "angle", 0);
    if (!WorldLimits::inRange(def.position) || !WorldLimits::isFiniteAngle(def.angle)) {
        report("position or angle beyond %g m; the body is left out", double(WorldLimits::kMaxCoordinate));
        return nullptr;
    }
    def.linearVelocity = getVec(v, "linearVelocity");
    def.angularVelocity = getFloat(v, "angularVelocity", 0);
    def.linearDamping = getFloat(v, "linearDamping", 0);
    def.angularDamping = getFloat(v, "angularDamping", 0);
    if (def.linearDamping < 0 || def.angularDamping < 0) {
        report("negative damping; 0 is used");
        def.linearDamping = std::max(def.linearDamping, 0.0f);
        def.angularDamping = std::max(def.angularDamping, 0.0f);
    }
    def.gravityScale = getFloat(v, "gravityScale", 1);
    def.awake = getBool(v, "awake", false);
    def.allowSleep = getBool(v, "allowSleep", true);
    def.bullet = getBool(v, "bullet", false);
    def.fixedRotation = getBool(v, "fixedRotation", false);
    def.enabled = getBool(v, "active", true);

    b2Body* body = world->CreateBody(&def);
    const Json::Value& fixtures = member(v, "fixture");
    if (fixtures.isArray()) {
        for (Json::ArrayIndex i = 0; i < fixtures.size(); ++i) readFixture(fixtures[i], body);
    } else if (!fixtures.isNull()) {
        report("\"fixture\" is not an array; no fixtures are read");
    }
    readMassData(v, body);

    m_vecBodies.push_back(body);
    m_mapIndexToBody[fileIndex] = body;
    if (!name.empty()) setBodyName(body, name);
    onBodyRead(fileIndex, body);
    return body;
}

void b2dJson::readMassData(const Json::Value& v, b2Body* body) {
    // Only a stored mass overrides what Box2D computed from the fixtures: SetMassData with the
    // defaults of missing keys would make a dynamic body of mass 1 that cannot rotate.
    if (member(v, "massData-mass").isNull()) return;
    float mass = getFloat(v, "massData-mass", 0);
    if (mass <= 0 || body->GetType() != b2_dynamicBody) return;
    b2MassData md;
    md.mass = mass;
    md.center = getVec(v, "massData-center");
    md.I = getFloat(v, "massData-I", 0);  // about the body origin, as SetMassData takes it
    if (md.I < 0) md.I = 0;
    // SetMassData asserts when the inertia about the centre of mass is not positive.
    if (!WorldLimits::isSoundMassData(md) ||
        (md.I > 0 && !body->IsFixedRotation() &&
         double(md.I) <= double(md.mass) * b2Dot(md.center, md.center))) {
        report("stored mass data (mass %g, I %g) out of range; the fixtures' mass is kept", double(md.mass),
               double(md.I));
        return;
    }
    body->SetMassData(&md);
}

b2Fixture* b2dJson::readFixture(const Json::Value& v, b2Body* body) {
    if (!v.isObject()) {
        report("a fixture is not an object; skipped");
        return nullptr;
    }
    b2FixtureDef def;
    def.friction = getFloat(v, "friction", 0);
    def.restitution = getFloat(v, "restitution", 0);
    def.density = getFloat(v, "density", 0);
    if (def.density < 0 || def.friction < 0) {
        report("negative density or friction; 0 is used");
        def.density = std::max(def.density, 0.0f);
        def.friction = std::max(def.friction, 0.0f);
    }
    def.isSensor = getBool(v, "sensor", false);
    def.filter.categoryBits = static_cast<uint16>(getInt(v, "filter-categoryBits", 1) & 0xFFFF);
    def.filter.maskBits = static_cast<uint16>(getInt(v, "filter-maskBits", 0xFFFF) & 0xFFFF);
    def.filter.groupIndex = static_cast<int16>(std::clamp(getInt(v, "filter-groupIndex", 0), -32768, 32767));

    // The shape lives on the stack of readShape's caller chain; CreateFixture copies it.
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    b2ChainShape chain;
    std::vector<b2Vec2> pts;
    const Json::Value* shape = nullptr;
    if (!(shape = &member(v, "circle"))->isNull()) {
        circle.m_p = getVec(*shape, "center");
        circle.m_radius = getFloat(*shape, "radius", 0);
        if (circle.m_radius <= 0) {
            report("circle with radius %g; fixture skipped", static_cast<double>(circle.m_radius));
            return nullptr;
        }
        def.shape = &circle;
    } else if (!(shape = &member(v, "polygon"))->isNull()) {
        if (!readVertices(member(*shape, "vertices"), &pts)) {
            report("polygon without a vertex list; fixture skipped");
            return nullptr;
        }
        if (pts.size() == 2) {
            // Two points make a line: a two-sided edge.
            if (b2DistanceSquared(pts[0], pts[1]) <= b2_linearSlop * b2_linearSlop) {
                report("zero-length edge; fixture skipped");
                return nullptr;
            }
            edge.SetTwoSided(pts[0], pts[1]);
            def.shape = &edge;
        } else {
            if (!isValidPolygon(pts)) {
                report(
                    "polygon of %zu points that Box2D cannot take (3 to 8 points, convex area); fixture "
                    "skipped",
                    pts.size());
                return nullptr;
            }
            polygon.Set(pts.data(), static_cast<int32>(pts.size()));
            def.shape = &polygon;
        }
    } else if (!(shape = &member(v, "chain"))->isNull() || !(shape = &member(v, "loop"))->isNull()) {
        bool legacyLoop = member(v, "chain").isNull();
        if (!readVertices(member(*shape, "vertices"), &pts)) {
            report("chain without a vertex list; fixture skipped");
            return nullptr;
        }
        // Box2D asserts on neighbours closer than the linear slop: drop such repeats.
        std::vector<b2Vec2> clean;
        for (const b2Vec2& p : pts)
            if (clean.empty() || b2DistanceSquared(clean.back(), p) > b2_linearSlop * b2_linearSlop)
                clean.push_back(p);
        if (clean.size() != pts.size()) report("chain points closer than the linear slop were dropped");
        bool ghosts = !member(*shape, "hasPrevVertex").isNull() ||
                      !member(*shape, "hasNextVertex").isNull() || !member(*shape, "prevVertex").isNull() ||
                      !member(*shape, "nextVertex").isNull();
        bool closed =
            legacyLoop || (ghosts && clean.size() > 3 &&
                           b2DistanceSquared(clean.front(), clean.back()) <= b2_linearSlop * b2_linearSlop);
        if (closed && clean.size() > 1 &&
            b2DistanceSquared(clean.front(), clean.back()) <= b2_linearSlop * b2_linearSlop)
            clean.pop_back();  // the closing point repeats the first
        if (closed) {
            if (clean.size() < 3) {
                report("loop of fewer than 3 points; fixture skipped");
                return nullptr;
            }
            chain.CreateLoop(clean.data(), static_cast<int32>(clean.size()));
        } else {
            if (clean.size() < 2) {
                report("chain of fewer than 2 points; fixture skipped");
                return nullptr;
            }
            size_t n = clean.size();
            b2Vec2 prev = 2.0f * clean[0] - clean[1];
            b2Vec2 next = 2.0f * clean[n - 1] - clean[n - 2];
            if (getBool(*shape, "hasPrevVertex", false)) prev = getVec(*shape, "prevVertex", prev);
            if (getBool(*shape, "hasNextVertex", false)) next = getVec(*shape, "nextVertex", next);
            chain.CreateChain(clean.data(), static_cast<int32>(n), prev, next);
        }
        def.shape = &chain;
    } else if (!(shape = &member(v, "edge"))->isNull()) {
        b2Vec2 v1 = getVec(*shape, "vertex1");
        b2Vec2 v2 = getVec(*shape, "vertex2");
        if (b2DistanceSquared(v1, v2) <= b2_linearSlop * b2_linearSlop) {
            report("zero-length edge; fixture skipped");
            return nullptr;
        }
        if (getBool(*shape, "hasVertex0", false) && getBool(*shape, "hasVertex3", false))
            edge.SetOneSided(getVec(*shape, "vertex0"), v1, v2, getVec(*shape, "vertex3"));
        else
            edge.SetTwoSided(v1, v2);
        def.shape = &edge;
    } else {
        report("fixture without a known shape; skipped");
        return nullptr;
    }

    if (const char* problem = WorldLimits::fixtureProblem(*body, def)) {
        report("fixture skipped: %s", problem);
        return nullptr;
    }
    b2Fixture* fixture = body->CreateFixture(&def);
    std::string name = getString(v, "name");
    if (!name.empty()) setFixtureName(fixture, name);
    return fixture;
}

// ---------------------------------------------------------------- joints

b2Body* b2dJson::jointBody(const Json::Value& v, const char* key) {
    const Json::Value& idx = member(v, key);
    if (!idx.isInt()) return nullptr;
    return getBodyByIndex(idx.asInt());
}

b2Joint* b2dJson::readJoint(const Json::Value& v, int fileIndex, b2World* world, const b2Vec2& offset) {
    if (!world) return nullptr;
    m_pWorld = world;
    m_strContext = "joint " + std::to_string(fileIndex);
    if (!v.isObject()) {
        report("not an object; skipped");
        return nullptr;
    }
    std::string name = getString(v, "name");
    if (!name.empty()) m_strContext += " (" + name + ")";
    std::string type = getString(v, "type");

    b2Body* a = jointBody(v, "bodyA");
    b2Body* b = jointBody(v, "bodyB");
    if (type != "gear" && (!a || !b || a == b)) {
        report("refers to a missing body (or twice to one); skipped");
        return nullptr;
    }
    bool collide = getBool(v, "collideConnected", false);
    b2Vec2 anchorA = getVec(v, "anchorA");
    b2Vec2 anchorB = getVec(v, "anchorB");

    b2Joint* joint = nullptr;
    float springHz = 0, springZeta = 0;
    bool spring = false;
    auto nonNegative = [this](float f, const char* key) {
        if (f >= 0) return f;
        report("negative \"%s\"; 0 is used", key);
        return 0.0f;
    };

    if (type == "revolute") {
        b2RevoluteJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        d.referenceAngle = getFloat(v, "refAngle", 0);
        d.enableLimit = getBool(v, "enableLimit", false);
        d.lowerAngle = getFloat(v, "lowerLimit", 0);
        d.upperAngle = getFloat(v, "upperLimit", 0);
        if (d.lowerAngle > d.upperAngle) {
            report("lower limit above the upper; the upper is used for both");
            d.lowerAngle = d.upperAngle;
        }
        d.enableMotor = getBool(v, "enableMotor", false);
        d.motorSpeed = getFloat(v, "motorSpeed", 0);
        d.maxMotorTorque = nonNegative(getFloat(v, "maxMotorTorque", 0), "maxMotorTorque");
        joint = world->CreateJoint(&d);
    } else if (type == "prismatic") {
        b2PrismaticJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        b2Vec2 axis = member(v, "localAxisA").isNull() ? getVec(v, "localAxis1") : getVec(v, "localAxisA");
        if (axis.Normalize() < b2_epsilon) {
            report("zero axis; (1, 0) is used");
            axis.Set(1, 0);
        }
        d.localAxisA = axis;
        d.referenceAngle = getFloat(v, "refAngle", 0);
        d.enableLimit = getBool(v, "enableLimit", false);
        d.lowerTranslation = getFloat(v, "lowerLimit", 0);
        d.upperTranslation = getFloat(v, "upperLimit", 0);
        if (d.lowerTranslation > d.upperTranslation) {
            report("lower limit above the upper; the upper is used for both");
            d.lowerTranslation = d.upperTranslation;
        }
        d.enableMotor = getBool(v, "enableMotor", false);
        d.motorSpeed = getFloat(v, "motorSpeed", 0);
        d.maxMotorForce = nonNegative(getFloat(v, "maxMotorForce", 0), "maxMotorForce");
        joint = world->CreateJoint(&d);
    } else if (type == "distance" || type == "rope") {
        b2DistanceJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        d.stiffness = 0, d.damping = 0;
        if (type == "rope") {
            // A rope keeps the bodies at most maxLength apart and lets them come closer.
            float maxLength = nonNegative(getFloat(v, "maxLength", 0), "maxLength");
            d.length = maxLength;
            d.minLength = 0;
            d.maxLength = maxLength;
        } else {
            d.length = nonNegative(getFloat(v, "length", 0), "length");
            springHz = getFloat(v, "frequency", 0);
            springZeta = getFloat(v, "dampingRatio", 0);
            spring = true;
        }
        joint = world->CreateJoint(&d);
    } else if (type == "wheel") {
        b2WheelJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        b2Vec2 axis = getVec(v, "localAxisA");
        if (axis.Normalize() < b2_epsilon) {
            report("zero axis; (1, 0) is used");
            axis.Set(1, 0);
        }
        d.localAxisA = axis;  // Box2D 2.4 keeps a wheel axis as given, so it is normalised here
        d.enableLimit = false;
        d.enableMotor = getBool(v, "enableMotor", false);
        d.motorSpeed = getFloat(v, "motorSpeed", 0);
        d.maxMotorTorque = nonNegative(getFloat(v, "maxMotorTorque", 0), "maxMotorTorque");
        d.stiffness = 0, d.damping = 0;
        springHz = getFloat(v, "springFrequency", 0);
        springZeta = getFloat(v, "springDampingRatio", 0);
        spring = true;
        joint = world->CreateJoint(&d);
    } else if (type == "weld") {
        b2WeldJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        d.referenceAngle = getFloat(v, "refAngle", 0);
        d.stiffness = 0, d.damping = 0;
        springHz = getFloat(v, "frequency", 0);
        springZeta = getFloat(v, "dampingRatio", 0);
        spring = true;
        joint = world->CreateJoint(&d);
    } else if (type == "friction") {
        b2FrictionJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        d.maxForce = nonNegative(getFloat(v, "maxForce", 0), "maxForce");
        d.maxTorque = nonNegative(getFloat(v, "maxTorque", 0), "maxTorque");
        joint = world->CreateJoint(&d);
    } else if (type == "motor") {
        b2MotorJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        // Older files keep the offset in anchorA.
        d.linearOffset = member(v, "linearOffset").isNull() ? anchorA : getVec(v, "linearOffset");
        d.angularOffset = getFloat(v, "refAngle", 0);
        d.maxForce = nonNegative(getFloat(v, "maxForce", 0), "maxForce");
        d.maxTorque = nonNegative(getFloat(v, "maxTorque", 0), "maxTorque");
        d.correctionFactor = std::clamp(getFloat(v, "correctionFactor", 0), 0.0f, 1.0f);
        joint = world->CreateJoint(&d);
    } else if (type == "mouse") {
        b2MouseJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.target = anchorB + offset;  // world points: Box2D takes the grabbed point from the first target
        d.maxForce = nonNegative(getFloat(v, "maxForce", 0), "maxForce");
        d.stiffness = 0, d.damping = 0;
        joint = world->CreateJoint(&d);
        static_cast<b2MouseJoint*>(joint)->SetTarget(getVec(v, "target") + offset);
        springHz = getFloat(v, "frequency", 0);
        springZeta = getFloat(v, "dampingRatio", 0);
        spring = true;
    } else if (type == "pulley") {
        b2PulleyJointDef d;
        d.bodyA = a, d.bodyB = b, d.collideConnected = collide;
        d.groundAnchorA = getVec(v, "groundAnchorA") + offset;
        d.groundAnchorB = getVec(v, "groundAnchorB") + offset;
        d.localAnchorA = anchorA, d.localAnchorB = anchorB;
        d.lengthA = nonNegative(getFloat(v, "lengthA", 0), "lengthA");
        d.lengthB = nonNegative(getFloat(v, "lengthB", 0), "lengthB");
        d.ratio = getFloat(v, "ratio", 0);
        if (d.ratio <= 0) {
            report("pulley ratio %g; skipped", static_cast<double>(d.ratio));
            return nullptr;
        }
        joint = world->CreateJoint(&d);
    } else if (type == "gear") {
        const Json::Value& i1 = member(v, "joint1");
        const Json::Value& i2 = member(v, "joint2");
        b2Joint* j1 = i1.isInt() ? getJointByIndex(i1.asInt()) : nullptr;
        b2Joint* j2 = i2.isInt() ? getJointByIndex(i2.asInt()) : nullptr;
        auto coupleable = [](b2Joint* j) {
            return j && (j->GetType() == e_revoluteJoint || j->GetType() == e_prismaticJoint) &&
                   j->GetBodyB()->GetType() == b2_dynamicBody;
        };
        if (!coupleable(j1) || !coupleable(j2) || j1 == j2 || j1->GetBodyB() == j2->GetBodyB()) {
            report("does not couple two created revolute or prismatic joints; skipped");
            return nullptr;
        }
        b2GearJointDef d;
        d.bodyA = j1->GetBodyB(), d.bodyB = j2->GetBodyB(), d.collideConnected = collide;
        d.joint1 = j1, d.joint2 = j2;
        d.ratio = getFloat(v, "ratio", 0);
        joint = world->CreateJoint(&d);
        m_mapGearJoints[joint] = {j1, j2};
    } else {
        report("unknown joint type \"%s\"; skipped", type.c_str());
        return nullptr;
    }

    if (spring) m_springs.setSpring(joint, springHz, springZeta);
    m_vecJoints.push_back(joint);
    m_mapIndexToJoint[fileIndex] = joint;
    if (!name.empty()) setJointName(joint, name);
    return joint;
}

// ---------------------------------------------------------------- names and tables

void b2dJson::setBodyName(b2Body* body, const std::string& name) {
    for (auto& e : m_vecBodyNames)
        if (e.first == body) {
            e.second = name;
            return;
        }
    m_vecBodyNames.emplace_back(body, name);
}

void b2dJson::setFixtureName(b2Fixture* fixture, const std::string& name) {
    for (auto& e : m_vecFixtureNames)
        if (e.first == fixture) {
            e.second = name;
            return;
        }
    m_vecFixtureNames.emplace_back(fixture, name);
}

void b2dJson::setJointName(b2Joint* joint, const std::string& name) {
    for (auto& e : m_vecJointNames)
        if (e.first == joint) {
            e.second = name;
            return;
        }
    m_vecJointNames.emplace_back(joint, name);
}

std::string b2dJson::getBodyName(const b2Body* body) const {
    for (const auto& e : m_vecBodyNames)
        if (e.first == body) return e.second;
    return std::string();
}

std::string b2dJson::getFixtureName(const b2Fixture* fixture) const {
    for (const auto& e : m_vecFixtureNames)
        if (e.first == fixture) return e.second;
    return std::string();
}

std::string b2dJson::getJointName(const b2Joint* joint) const {
    for (const auto& e : m_vecJointNames)
        if (e.first == joint) return e.second;
    return std::string();
}

b2Body* b2dJson::getBodyByName(const std::string& name) const {
    for (const auto& e : m_vecBodyNames)
        if (e.second == name) return e.first;
    return nullptr;
}

b2Fixture* b2dJson::getFixtureByName(const std::string& name) const {
    for (const auto& e : m_vecFixtureNames)
        if (e.second == name) return e.first;
    return nullptr;
}

b2Joint* b2dJson::getJointByName(const std::string& name) const {
    for (const auto& e : m_vecJointNames)
        if (e.second == name) return e.first;
    return nullptr;
}

std::vector<b2Body*> b2dJson::getBodiesByName(const std::string& name) const {
    std::vector<b2Body*> out;
    for (const auto& e : m_vecBodyNames)
        if (e.second == name) out.push_back(e.first);
    return out;
}

std::vector<b2Joint*> b2dJson::getJointsByName(const std::string& name) const {
    std::vector<b2Joint*> out;
    for (const auto& e : m_vecJointNames)
        if (e.second == name) out.push_back(e.first);
    return out;
}

b2Body* b2dJson::getBodyByIndex(int fileIndex) const {
    auto it = m_mapIndexToBody.find(fileIndex);
    return it == m_mapIndexToBody.end() ? nullptr : it->second;
}

int b2dJson::getIndexOfBody(const b2Body* body) const {
    for (const auto& e : m_mapIndexToBody)
        if (e.second == body) return e.first;
    return -1;
}

b2Joint* b2dJson::getJointByIndex(int fileIndex) const {
    auto it = m_mapIndexToJoint.find(fileIndex);
    return it == m_mapIndexToJoint.end() ? nullptr : it->second;
}

void b2dJson::forgetJoint(b2Joint* joint) {
    onJointRemoved(joint);
    m_vecJoints.erase(std::remove(m_vecJoints.begin(), m_vecJoints.end(), joint), m_vecJoints.end());
    for (auto it = m_mapIndexToJoint.begin(); it != m_mapIndexToJoint.end();)
        it = it->second == joint ? m_mapIndexToJoint.erase(it) : std::next(it);
    m_vecJointNames.erase(std::remove_if(m_vecJointNames.begin(), m_vecJointNames.end(),
                                         [joint](const auto& e) { return e.first == joint; }),
                          m_vecJointNames.end());
    m_mapGearJoints.erase(joint);
    m_springs.forget(joint);
}

bool b2dJson::destroyJoint(b2Joint* joint) {
    if (!joint || !m_pWorld || std::find(m_vecJoints.begin(), m_vecJoints.end(), joint) == m_vecJoints.end())
        return false;
    // A gear joint must go before the joints it couples (Box2D does not do it).
    std::vector<b2Joint*> gears;
    for (const auto& g : m_mapGearJoints)
        if (g.second.first == joint || g.second.second == joint) gears.push_back(g.first);
    for (b2Joint* g : gears) destroyJoint(g);
    forgetJoint(joint);
    m_pWorld->DestroyJoint(joint);
    return true;
}

bool b2dJson::destroyBody(b2Body* body) {
    if (!body || !m_pWorld || std::find(m_vecBodies.begin(), m_vecBodies.end(), body) == m_vecBodies.end())
        return false;
    std::vector<b2Joint*> attached;
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next) attached.push_back(e->joint);
    for (b2Joint* j : attached) {
        // A gear destroyed with an earlier joint is no longer in the list.
        if (std::find(m_vecJoints.begin(), m_vecJoints.end(), j) != m_vecJoints.end()) destroyJoint(j);
    }
    onBodyRemoved(body);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        m_vecFixtureNames.erase(std::remove_if(m_vecFixtureNames.begin(), m_vecFixtureNames.end(),
                                               [f](const auto& e) { return e.first == f; }),
                                m_vecFixtureNames.end());
    m_vecBodies.erase(std::remove(m_vecBodies.begin(), m_vecBodies.end(), body), m_vecBodies.end());
    for (auto it = m_mapIndexToBody.begin(); it != m_mapIndexToBody.end();)
        it = it->second == body ? m_mapIndexToBody.erase(it) : std::next(it);
    m_vecBodyNames.erase(std::remove_if(m_vecBodyNames.begin(), m_vecBodyNames.end(),
                                        [body](const auto& e) { return e.first == body; }),
                         m_vecBodyNames.end());
    m_pWorld->DestroyBody(body);
    return true;
}
