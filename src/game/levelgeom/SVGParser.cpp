#include "game/levelgeom/SVGParser.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/base/Log.h"
#include "game/util/WorldLimits.h"

using namespace kengine;

namespace {

using Attributes = std::map<std::string, std::string>;

std::string valueForKey(const char* key, const Attributes& attrs) {
    auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
}

// strtod reads "nan", "inf" and numbers beyond float range; those become NaN, which every geometry
// check below refuses (a float conversion of an out-of-range double is undefined, so it never happens).
float toFiniteFloat(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) return std::numeric_limits<float>::quiet_NaN();
    return float(v);
}

float toFloat(const std::string& s) { return toFiniteFloat(strtod(s.c_str(), nullptr)); }

bool isFiniteTransform(const AffineTransform& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

bool beginsWith(const std::string& s, const char* prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// Skips commas and blanks, then reads a number; where none can be read the value is 0 and pos stays.
float read_next_float(const std::string& d, size_t& pos) {
    while (pos < d.size() && (d[pos] == ',' || d[pos] == ' ')) ++pos;
    if (pos >= d.size()) return 0;
    const char* start = d.c_str() + pos;
    char* end = nullptr;
    double v = strtod(start, &end);
    if (end == start) return 0;
    pos += size_t(end - start);
    return toFiniteFloat(v);
}

struct PhysicsAttribs {
    float restitution, friction, density;
    bool sensor = false;
    bool fixedRotation = false;
    bool typeGiven = false;
    b2BodyType type = b2_staticBody;
};

}  // namespace

SVGParser::SVGParser(b2World* world, const SVGParserSettings& settings, Callback callback)
    : m_pWorld(world), m_settings(settings), m_callback(std::move(callback)) {}

SVGParser* SVGParser::parserWithSVGData(const std::string& svg, b2World* world,
                                        const SVGParserSettings& settings, Callback callback,
                                        const std::string& name) {
    auto* p = new SVGParser(world, settings, std::move(callback));
    p->autorelease();
    p->parseData(svg.data(), svg.size(), name);
    return p;
}

kengine::RefPtr<SVGParser> SVGParser::parsedSVGData(const std::string& svg, b2World* world,
                                                    const SVGParserSettings& settings, Callback callback,
                                                    const std::string& name) {
    kengine::RefPtr<SVGParser> p(new SVGParser(world, settings, std::move(callback)));
    p->release();  // the RefPtr's is the one reference
    p->parseData(svg.data(), svg.size(), name);
    return p;
}

bool SVGParser::parseData(const char* data, size_t size, const std::string& name) {
    m_strName = name;
    SAXParser sax;
    sax.init("UTF-8");
    sax.setDelegator(this);
    m_pSax = &sax;
    bool parsed = sax.parse(data, size);
    m_pSax = nullptr;
    if (!parsed) {
        problem("SVGParser: %s: %s", name.c_str(), sax.getError().c_str());
        // The error names its line ("line 3: mismatched tag").
        int line = 0;
        if (sscanf(sax.getError().c_str(), "line %d", &line) == 1) m_vecProblems.back().line = line;
        m_bReadOk = false;
    }
    return m_bReadOk;
}

int SVGParser::currentLine() const { return m_pSax ? m_pSax->getCurrentLineNumber() : 0; }

void SVGParser::problem(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    log("%s", buf);
    m_vecProblems.push_back({currentLine(), buf});
}

// --- SAX events

void SVGParser::startElement(void*, const char* name, const char** atts) {
    Attributes attrs;
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) attrs[atts[i]] = atts[i + 1];

    if (strcmp(name, "svg") == 0) {
        float width = toFloat(valueForKey("width", attrs)), height = toFloat(valueForKey("height", attrs));
        // The size places every body (y is flipped against the height) and gives the level's length.
        const float maxSize = WorldLimits::kMaxCoordinate * m_settings.PTMratio;
        if (!(width >= 0 && width <= maxSize) || !(height >= 0 && height <= maxSize)) {
            problem("SVGParser: %s: the document size %s x %s is not a finite size up to %.0f; 0 x 0 is used",
                    m_strName.c_str(), valueForKey("width", attrs).c_str(),
                    valueForKey("height", attrs).c_str(), double(maxSize));
            width = height = 0;
        }
        setSvgSize(Size(width, height));
        std::string config = valueForKey("game_config", attrs);
        if (!config.empty()) applyGameConfig(config);
        return;
    }

    m_strTransformAttribs = valueForKey("transform", attrs);
    m_strPhysicsAttribs = valueForKey("physics", attrs);
    m_strGameAttribs = valueForKey("game_data", attrs);

    if (strcmp(name, "g") == 0) {
        pushTransform();
        std::string label = valueForKey("inkscape:label", attrs);
        if (!label.empty()) m_bPhysicsLayer = beginsWith(label, "physics:");
        // An editor that moves a layer writes its transform on the group, meant for the group's own
        // shapes; these files apply it to what follows the group, so the author must hear of it.
        if (m_bPhysicsLayer && !m_strTransformAttribs.empty())
            problem(
                "SVGParser: the group's transform \"%s\" applies to the shapes after the group, not to "
                "its own",
                m_strTransformAttribs.c_str());
    }
    if (!m_bPhysicsLayer) return;

    b2Body* body = nullptr;
    const size_t terrainFrom = m_vecTerrainPoints.size(), terrain2From = m_vecTerrain2Points.size();
    if (strcmp(name, "path") == 0) {
        body = valueForKey("sodipodi:type", attrs) == "arc" ? parseArc(attrs) : parsePath(attrs);
    } else if (strcmp(name, "rect") == 0) {
        body = parseRect(attrs);
    } else {
        static const char* const kUnsupported[] = {"circle", "ellipse", "line", "polyline", "polygon"};
        for (const char* u : kUnsupported)
            if (strcmp(name, u) == 0) problem("SVGParser: %s not supported yet", u);
        return;
    }
    if (body)
        m_vecBodies.push_back({body, currentLine(), m_strGameAttribs, terrainFrom, m_vecTerrainPoints.size(),
                               terrain2From, m_vecTerrain2Points.size()});
    if (body && !m_strGameAttribs.empty() && m_callback) {
        BodyAttr attr;
        attr.body = body;
        attr.gameAttribs = m_strGameAttribs;
        attr.line = currentLine();
        m_callback(&attr);
    }
}

void SVGParser::endElement(void*, const char* name) {
    m_strTransformAttribs.clear();
    m_strPhysicsAttribs.clear();
    m_strGameAttribs.clear();
    if (strcmp(name, "g") == 0) popTransform();
}

void SVGParser::textHandler(void*, const char*, int) {}

void SVGParser::applyGameConfig(const std::string& config) {
    b2Vec2 gravity = m_settings.defaultGravity;
    std::vector<std::string> pieces;
    split(config, ',', pieces);
    for (const std::string& piece : pieces) {
        std::vector<std::string> kv;
        split(piece, '=', kv);
        if (kv.size() < 2) continue;
        if (kv[0] == "gravity_x")
            gravity.x = toFloat(kv[1]);
        else if (kv[0] == "gravity_y")
            gravity.y = toFloat(kv[1]);
    }
    if (!WorldLimits::isSoundGravity(gravity)) {
        problem(
            "SVGParser: %s: gravity in game_config \"%s\" is not finite or beyond %.0f m/s2; the default is "
            "used",
            m_strName.c_str(), config.c_str(), double(WorldLimits::kMaxGravity));
        gravity = m_settings.defaultGravity;
    }
    if (m_pWorld) m_pWorld->SetGravity(gravity);
}

// --- transforms

AffineTransform SVGParser::parseTransformAttribs(const std::string& text) {
    AffineTransform m;
    static const char* const kNames[] = {"translate", "scale", "rotate", "matrix", "skewX", "skewY"};
    int kind = -1;
    for (int i = 0; i < 6; ++i)
        if (beginsWith(text, kNames[i])) {
            kind = i;
            break;
        }
    if (kind < 0) return m;
    // The text between the parenthesis after the name and the attribute's last character.
    size_t from = strlen(kNames[kind]) + 1;
    std::string inner = text.size() > from ? text.substr(from, text.size() - from - 1) : std::string();
    std::vector<std::string> args;
    split(inner, ',', args);
    auto arg = [&](size_t i) { return i < args.size() ? toFloat(args[i]) : 0.0f; };
    const float kDegToRad = 0.017453292f;
    switch (kind) {
        case 0:  // translate
            m.tx = arg(0);
            m.ty = args.size() > 1 ? arg(1) : 0.0f;
            break;
        case 1:  // scale
            m.a = arg(0);
            m.d = args.size() > 1 ? arg(1) : m.a;
            break;
        case 2: {  // rotate (a centre, when given, is not read)
            float t = arg(0) * kDegToRad;
            m.a = std::cos(t);
            m.b = std::sin(t);
            m.c = -std::sin(t);
            m.d = std::cos(t);
            break;
        }
        case 3:  // matrix
            m = AffineTransform{arg(0), arg(1), arg(2), arg(3), arg(4), arg(5)};
            break;
        case 4:  // skewX
            m.c = std::tan(arg(0) * kDegToRad);
            break;
        case 5:  // skewY
            m.b = std::tan(arg(0) * kDegToRad);
            break;
    }
    return m;
}

int SVGParser::currentSlot() const {
    return m_nStackDepth < 0 ? 0 : m_nStackDepth >= kStackSlots ? kStackSlots - 1 : m_nStackDepth;
}

void SVGParser::pushTransform() {
    int slot = currentSlot();
    m_transformStack[slot] = parseTransformAttribs(m_strTransformAttribs).concat(m_transformStack[slot]);
    ++m_nStackDepth;
    KASSERT(m_nStackDepth <= kStackSlots - 1, "SVG Parser: Transform matrix stack overflow");
}

void SVGParser::popTransform() {
    --m_nStackDepth;
    KASSERT(m_nStackDepth >= 0, "SVG Parser: Transform matrix stack underflow");
}

AffineTransform SVGParser::shapeTransform() const {
    return parseTransformAttribs(m_strTransformAttribs).concat(m_transformStack[currentSlot()]);
}

b2Vec2 SVGParser::bodyPosition(const Vec2& p) const {
    float ptm = m_settings.PTMratio;
    return b2Vec2(p.x / ptm, (m_svgSize.height - p.y) / ptm);
}

b2Vec2 SVGParser::shapePoint(float x, float y) const {
    return b2Vec2(x / m_settings.PTMratio, -y / m_settings.PTMratio);
}

b2Body* SVGParser::createBody(const AffineTransform& m, const b2Vec2& position) {
    if (!m_pWorld) return nullptr;
    if (!isFiniteTransform(m)) {
        problem("SVGParser: %s: a shape whose transform is not finite is left out", m_strName.c_str());
        return nullptr;
    }
    b2BodyDef def;
    def.position = position;
    def.angle = std::atan2(m.c, m.a);
    if (!WorldLimits::inRange(def.position) || !WorldLimits::isFiniteAngle(def.angle)) {
        problem("SVGParser: %s: a shape at (%g, %g) m is not finite or beyond %.0f m; left out",
                m_strName.c_str(), double(position.x), double(position.y),
                double(WorldLimits::kMaxCoordinate));
        return nullptr;
    }
    if (m_nBodies >= WorldLimits::kMaxBodies) {
        if (m_nBodies == WorldLimits::kMaxBodies)
            problem("SVGParser: %s: more than %zu physics shapes; the rest are left out", m_strName.c_str(),
                    WorldLimits::kMaxBodies);
        ++m_nBodies;
        return nullptr;
    }
    ++m_nBodies;
    return m_pWorld->CreateBody(&def);
}

// --- physics attributes

bool SVGParser::applyPhysicsPropertiesInFixture(b2FixtureDef& fixtureDef, b2Body* body) {
    PhysicsAttribs pa;
    pa.restitution = m_settings.defaultRestitution;
    pa.friction = m_settings.defaultFriction;
    pa.density = m_settings.defaultDensity;
    std::vector<std::string> pieces;
    split(m_strPhysicsAttribs, ',', pieces);
    for (const std::string& piece : pieces) {
        std::vector<std::string> kv;
        split(piece, '=', kv);
        const std::string& key = kv[0];
        std::string value = kv.size() > 1 ? kv[1] : std::string();
        if (key == "isSensor")
            pa.sensor = value.empty() || value[0] != '0';
        else if (key == "fixedRotation")
            pa.fixedRotation = value.empty() || value[0] != '0';
        else if (key == "restitution")
            pa.restitution = toFloat(value);
        else if (key == "density")
            pa.density = toFloat(value);
        else if (key == "friction")
            pa.friction = toFloat(value);
        else if (key == "type") {
            if (value == "static")
                pa.type = b2_staticBody, pa.typeGiven = true;
            else if (value == "dynamic")
                pa.type = b2_dynamicBody, pa.typeGiven = true;
            else if (value == "kinematic")
                pa.type = b2_kinematicBody, pa.typeGiven = true;
            else
                problem("Unknow value '%s' for type", value.c_str());
        }
    }
    // A shape stays static only with density 0, whatever its type says.
    if ((!pa.typeGiven || pa.type == b2_staticBody) && pa.density != 0) {
        pa.type = b2_dynamicBody;
        pa.typeGiven = true;
    }
    fixtureDef.isSensor = pa.sensor;
    fixtureDef.restitution = pa.restitution;
    fixtureDef.density = pa.density;
    fixtureDef.friction = pa.friction;
    if (const char* why = WorldLimits::fixtureProblem(*body, fixtureDef)) {
        problem("SVGParser: %s: a fixture is left out: %s (physics \"%s\")", m_strName.c_str(), why,
                m_strPhysicsAttribs.c_str());
        return false;
    }
    body->CreateFixture(&fixtureDef);
    if (pa.typeGiven) body->SetType(pa.type);
    body->SetFixedRotation(pa.fixedRotation);
    body->ResetMassData();
    return true;
}

// --- shapes

b2Body* SVGParser::parsePath(const Attributes& attrs) {
    enum { kOrdinary, kTerrain, kTerrain2 } kind = kOrdinary;
    if (m_strGameAttribs.find("terrain2") != std::string::npos)
        kind = kTerrain2;
    else if (m_strGameAttribs.find("terrain") != std::string::npos)
        kind = kTerrain;

    AffineTransform m = shapeTransform();
    b2Body* body = createBody(m, bodyPosition(Vec2(m.tx, m.ty)));
    if (!body) return nullptr;

    b2EdgeShape edge;
    edge.m_radius = 0.01f;
    b2FixtureDef fd;
    fd.shape = &edge;
    fd.filter.categoryBits = 0x0001;
    fd.filter.maskBits = 0xFFFF;
    fd.filter.groupIndex = -1;
    int shortEdges = 0, badPoints = 0;
    bool refused = false;  // the body took its last fixture: further edges are not tried
    bool terrainFull = false;
    auto addEdge = [&](const b2Vec2& a, const b2Vec2& b) {
        if (refused) return;
        if (!WorldLimits::inRange(a) || !WorldLimits::inRange(b)) {
            ++badPoints;
            return;
        }
        // A zero-length edge has no normal; curves start with one (their point 0 is the current point).
        if ((b - a).Length() < b2_linearSlop) {
            ++shortEdges;
            return;
        }
        edge.SetTwoSided(a, b);
        if (!applyPhysicsPropertiesInFixture(fd, body)) refused = true;
    };
    auto addTerrainPoint = [&](std::vector<b2Vec2>& points, const b2Vec2& p) {
        if (!WorldLimits::inRange(p)) {
            ++badPoints;
            return;
        }
        if (m_vecTerrainPoints.size() + m_vecTerrain2Points.size() >= WorldLimits::kMaxTerrainPoints) {
            terrainFull = true;
            return;
        }
        points.push_back(p);
    };
    size_t segments = 0;

    const std::string d = valueForKey("d", attrs);
    b2Vec2 current(0, 0), start(0, 0);
    size_t i = 0;
    // The first command whose numbers this reader skips, for one message per path at its cause.
    int commands = 0, skipped = 0, firstSkipIndex = 0;
    char firstSkip = 0;
    size_t firstSkipAt = 0;
    auto skip = [&](char command, size_t at) {
        if (!skipped++) firstSkip = command, firstSkipIndex = commands, firstSkipAt = at;
    };
    // Numbers right after a command's own are a repeated command (SVG's implicit form): skipped here.
    auto repeated = [&](char command) {
        size_t j = i;
        while (j < d.size() && (d[j] == ',' || isspace(static_cast<unsigned char>(d[j])))) ++j;
        if (j < d.size() && (isdigit(static_cast<unsigned char>(d[j])) || strchr("+-.", d[j])))
            skip(command, j);
    };
    while (i < d.size()) {
        char ch = d[i];
        if (isalpha(static_cast<unsigned char>(ch))) ++commands;
        if ((ch == 'L' || ch == 'C' || ch == 'Z' || ch == 'z') &&
            ++segments > WorldLimits::kMaxSegmentsPerPath) {
            problem("SVGParser: %s: a path of more than %zu segments; the rest is left out",
                    m_strName.c_str(), WorldLimits::kMaxSegmentsPerPath);
            break;
        }
        if (ch == 'M') {
            ++i;
            float x = read_next_float(d, i), y = read_next_float(d, i);
            current = start = shapePoint(x, y);
            repeated('M');
        } else if (ch == 'L') {
            ++i;
            float x = read_next_float(d, i), y = read_next_float(d, i);
            b2Vec2 p = shapePoint(x, y);
            addEdge(current, p);
            current = p;
            repeated('L');
        } else if (ch == 'C') {
            ++i;
            b2Vec2 cp[4];
            cp[0] = current;
            for (int k = 1; k < 4; ++k) {
                float x = read_next_float(d, i), y = read_next_float(d, i);
                cp[k] = shapePoint(x, y);
            }
            repeated('C');
            std::vector<b2Vec2> pts = calculate_bezier(cp, m_settings.bezierSegments);
            for (const b2Vec2& p : pts) {
                if (kind == kTerrain)
                    addTerrainPoint(m_vecTerrainPoints, current);
                else if (kind == kTerrain2)
                    addTerrainPoint(m_vecTerrain2Points, current);
                else
                    addEdge(current, p);
                current = p;
            }
        } else if (ch == 'Z' || ch == 'z') {
            ++i;
            addEdge(current, start);
            current = start;
        } else if (ch == 'A' || ch == 'a') {
            skip(ch, i++);
            log("SVGParser: 'a' command is not supported. Treating it as a line");
        } else if (ch == 'c' || ch == 'm' || ch == 'l') {
            skip(ch, i++);
            log("SVGParser: command '%c' not supported yet", ch);
        } else if (ch != 0 && strchr("HhVvSsQqTt", ch)) {
            skip(ch, i++);
            log("SVGParser: command '%c' not supported; skipped", ch);
        } else {
            ++i;
        }
    }
    if (skipped > 0)
        problem(
            "SVGParser: path data: numbers are skipped from command %d ('%c' at character %zu) on: this "
            "reader "
            "takes only absolute M, L, C and Z, each letter before its own numbers",
            firstSkipIndex, firstSkip, firstSkipAt + 1);
    if (shortEdges > 0)
        problem("SVGParser: %d edges shorter than %.3f m left out of a path", shortEdges, b2_linearSlop);
    if (badPoints > 0)
        problem("SVGParser: %s: %d path points not finite or beyond %.0f m left out", m_strName.c_str(),
                badPoints, double(WorldLimits::kMaxCoordinate));
    if (terrainFull)
        problem("SVGParser: %s: more than %zu terrain points; the rest are left out", m_strName.c_str(),
                WorldLimits::kMaxTerrainPoints);
    return body;
}

b2Body* SVGParser::parseRect(const Attributes& attrs) {
    AffineTransform m = shapeTransform();
    float width = toFloat(valueForKey("width", attrs));
    float height = toFloat(valueForKey("height", attrs));
    Vec2 corner = m.apply(Vec2(toFloat(valueForKey("x", attrs)), toFloat(valueForKey("y", attrs))));
    if (width < 0) {
        KASSERT(false, "SVGParser: width < 0");
        m_vecProblems.push_back({currentLine(), "SVGParser: width < 0"});
    }
    if (height < 0) {
        KASSERT(false, "SVGParser: height < 0");
        m_vecProblems.push_back({currentLine(), "SVGParser: height < 0"});
    }

    b2Body* body = createBody(m, bodyPosition(corner));
    if (!body) return nullptr;
    float w = width / m_settings.PTMratio, h = height / m_settings.PTMratio;
    if (w <= 0 || h <= 0) {
        // No area, no polygon: the body stays without this fixture.
        problem("SVGParser: a rect without area gets no fixture");
        return body;
    }
    b2Vec2 box[4] = {b2Vec2(0, -h), b2Vec2(w, -h), b2Vec2(w, 0), b2Vec2(0, 0)};
    // Box2D welds corners closer than its slop and asserts on what is left: a sliver is refused here.
    if (!(w <= WorldLimits::kMaxShapeSize && h <= WorldLimits::kMaxShapeSize) ||
        !WorldLimits::isBuildablePolygon(box, 4)) {
        problem("SVGParser: %s: a rect of %s x %s is too thin, too large or not finite; it gets no fixture",
                m_strName.c_str(), valueForKey("width", attrs).c_str(), valueForKey("height", attrs).c_str());
        return body;
    }
    b2PolygonShape poly;
    poly.Set(box, 4);
    poly.m_radius = 0.01f;
    b2FixtureDef fd;
    fd.shape = &poly;
    fd.filter.categoryBits = 0x0001;
    fd.filter.maskBits = 0xFFFF;
    fd.filter.groupIndex = 0;
    applyPhysicsPropertiesInFixture(fd, body);
    return body;
}

b2Body* SVGParser::parseArc(const Attributes& attrs) {
    float cx = toFloat(valueForKey("sodipodi:cx", attrs)), cy = toFloat(valueForKey("sodipodi:cy", attrs));
    float rx = toFloat(valueForKey("sodipodi:rx", attrs)), ry = toFloat(valueForKey("sodipodi:ry", attrs));
    AffineTransform m = shapeTransform();
    Vec2 centre = m.apply(Vec2(cx, cy));
    b2Body* body = createBody(m, bodyPosition(centre));
    if (!body) return nullptr;
    // An ellipse becomes a circle of the mean scaled radius.
    float radius = ((rx * m.a + ry * m.d) / 2) / m_settings.PTMratio;
    if (!(radius > 0)) {
        problem("SVGParser: an arc with radius %.3f m gets no fixture", radius);
        return body;
    }
    if (!WorldLimits::isBuildableCircle(b2Vec2(0, 0), radius)) {
        problem(
            "SVGParser: %s: an arc with radius %g m is too small, too large or not finite; it gets no "
            "fixture",
            m_strName.c_str(), double(radius));
        return body;
    }
    b2CircleShape circle;
    circle.m_p.SetZero();
    circle.m_radius = radius;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.filter.categoryBits = 0x0001;
    fd.filter.maskBits = 0xFFFF;
    fd.filter.groupIndex = 0;
    applyPhysicsPropertiesInFixture(fd, body);
    return body;
}

// --- helpers

std::vector<b2Vec2> SVGParser::calculate_bezier(const b2Vec2 p[4], unsigned int n) {
    std::vector<b2Vec2> out;
    if (n == 0) return out;
    out.reserve(n);
    out.push_back(p[0]);
    if (n == 1) return out;
    float h = 1.0f / float(n - 1), h2 = h * h, h3 = h2 * h;
    // f(t) = a t^3 + b t^2 + c t + d, stepped by its first, second and third differences.
    b2Vec2 a = -p[0] + 3.0f * p[1] - 3.0f * p[2] + p[3];
    b2Vec2 b = 3.0f * p[0] - 6.0f * p[1] + 3.0f * p[2];
    b2Vec2 c = -3.0f * p[0] + 3.0f * p[1];
    b2Vec2 f = p[0];
    b2Vec2 df = h3 * a + h2 * b + h * c;
    b2Vec2 ddf = 6.0f * h3 * a + 2.0f * h2 * b;
    b2Vec2 dddf = 6.0f * h3 * a;
    for (unsigned int i = 1; i < n; ++i) {
        f += df;
        df += ddf;
        ddf += dddf;
        out.push_back(f);
    }
    return out;
}

bool SVGParser::parseGameData(const std::string& text, std::string* kind,
                              std::map<std::string, std::string>* params) {
    std::vector<std::string> parts;
    split(text, ',', parts);
    if (parts.empty() || (parts.size() == 1 && parts[0].empty())) return false;
    // The text after the first "=", or the whole text when there is none.
    auto afterEquals = [](const std::string& s) {
        size_t eq = s.find('=');
        return eq == std::string::npos ? s : s.substr(eq + 1);
    };
    bool hasParams = parts.size() == 2;
    if (hasParams) {
        std::vector<std::string> pieces;
        split(afterEquals(parts[1]), ';', pieces);
        for (const std::string& piece : pieces) {
            std::vector<std::string> nv;
            split(piece, ':', nv);
            (*params)[nv[0]] = nv.size() > 1 ? nv[1] : std::string();
        }
    }
    *kind = afterEquals(parts[0]);
    return hasParams;
}

void SVGParser::split(const std::string& text, char delimiter, std::vector<std::string>& out) {
    size_t start = 0;
    while (true) {
        size_t at = text.find(delimiter, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}
