#include "game/levelsvg/LevelCheck.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "game/bodynode/BodyNode.h"
#include "game/bodynode/LevelLine.h"
#include "game/bodynode/Terrain.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/levelgeom/LevelGeometry.h"
#include "game/levelgeom/SVGParser.h"
#include "game/levelsvg/GameNode.h"
#include "game/svgplain/SVGNormaliser.h"

namespace {

const char* const kKinds = "herocar, terrain, terrain2, end, cliff, bridge, bridge2, drawbridge, ice";

// The reader's own prefix ("SVGParser: <file>: ") says nothing the report does not.
std::string withoutReaderPrefix(std::string text, const std::string& name) {
    for (const std::string& prefix : {"SVGParser: " + name + ": ", std::string("SVGParser: ")})
        if (text.compare(0, prefix.size(), prefix) == 0) {
            text = text.substr(prefix.size());
            break;
        }
    // An XML error names its line, which the report gives apart.
    int line = 0, used = 0;
    if (sscanf(text.c_str(), "line %d: %n", &line, &used) == 1 && used > 0) text = text.substr(size_t(used));
    return text;
}

// The ground's height under x along an outline that runs left to right; false off its ends.
struct Extent {
    b2AABB box;
    bool clean = true;  // the reading logged nothing about the element
    int bodies = 0;     // on that line: only a line of one body names one element
};

// Where each element lands in the world (its fixtures, its terrain points or its body's origin), by the
// element's line, as the reader places it from this document.
std::map<int, Extent> placesByLine(const std::string& svg, const SVGParserSettings& settings) {
    std::map<int, Extent> places;
    b2World world(b2Vec2(0, -12.0f));
    kengine::RefPtr<SVGParser> parser(
        SVGParser::parserWithSVGData(svg, &world, settings, nullptr, "(placing)"));
    const float height = parser->getSvgSize().height / settings.PTMratio;
    for (const SVGParser::BodyRecord& rec : parser->getBodies()) {
        b2AABB box;
        box.lowerBound = box.upperBound = rec.body->GetPosition();
        bool any = false;
        auto add = [&](const b2Vec2& p) {
            box.lowerBound = any ? b2Min(box.lowerBound, p) : p;
            box.upperBound = any ? b2Max(box.upperBound, p) : p;
            any = true;
        };
        for (const b2Fixture* f = rec.body->GetFixtureList(); f; f = f->GetNext())
            for (int32 c = 0; c < f->GetShape()->GetChildCount(); ++c) {
                b2AABB fb;
                f->GetShape()->ComputeAABB(&fb, rec.body->GetTransform(), c);
                add(fb.lowerBound), add(fb.upperBound);
            }
        for (size_t i = rec.terrainFrom; i < rec.terrainTo; ++i)
            add(parser->getTerrainPoints()[i] + b2Vec2(0, height));
        for (size_t i = rec.terrain2From; i < rec.terrain2To; ++i)
            add(parser->getTerrain2Points()[i] + b2Vec2(0, height));
        places[rec.line].box = box;
        ++places[rec.line].bodies;
    }
    for (const SVGParser::Problem& p : parser->getProblems())
        if (places.count(p.line)) places[p.line].clean = false;
    return places;
}

// The line of the first element with a game attribute, found in the text (0 when there is none).
int firstGameDataLine(const std::string& svg) {
    size_t at = svg.find("game_data=");
    if (at == std::string::npos) return 0;
    at = svg.rfind('<', at);
    int line = 1;
    for (size_t i = 0; i < at; ++i) line += svg[i] == '\n';
    return line;
}

}  // namespace

// --- the report

namespace {

void plainBody(const SVGParser::BodyRecord& rec, LevelReport* r) {
    LevelReport::PlainBody p;
    p.line = rec.line;
    p.dynamic = rec.body->GetType() != b2_staticBody;
    b2AABB box;
    bool any = false;
    const b2Fixture* only = rec.body->GetFixtureList();
    for (const b2Fixture* f = only; f; f = f->GetNext()) {
        for (int32 c = 0; c < f->GetShape()->GetChildCount(); ++c) {
            b2AABB fb;
            f->GetShape()->ComputeAABB(&fb, rec.body->GetTransform(), c);
            box.lowerBound = any ? b2Min(box.lowerBound, fb.lowerBound) : fb.lowerBound;
            box.upperBound = any ? b2Max(box.upperBound, fb.upperBound) : fb.upperBound;
            any = true;
        }
        p.edges += f->GetType() == b2Shape::e_edge;
    }
    if (!any) return;  // nothing the world could collide with
    p.position = box.GetCenter();
    p.size = box.upperBound - box.lowerBound;
    p.shape = "outline";
    if (only && !only->GetNext() && only->GetType() == b2Shape::e_circle) {
        p.shape = "circle";
        float d = 2 * only->GetShape()->m_radius;
        p.size.Set(d, d);
    } else if (only && !only->GetNext() && only->GetType() == b2Shape::e_polygon) {
        // The reader's box, measured along its own axes.
        const b2PolygonShape* poly = static_cast<const b2PolygonShape*>(only->GetShape());
        b2Vec2 lo = poly->m_vertices[0], hi = lo;
        for (int32 i = 1; i < poly->m_count; ++i)
            lo = b2Min(lo, poly->m_vertices[i]), hi = b2Max(hi, poly->m_vertices[i]);
        p.shape = "box";
        p.size = hi - lo;
    }
    r->plainBodies.push_back(p);
}

}  // namespace

bool LevelReport::raceable() const {
    for (const Problem& p : problems)
        if (p.error) return false;
    return true;
}

std::string LevelReport::firstError() const {
    for (const Problem& p : problems)
        if (p.error) return p.line > 0 ? kengine::formatted("line %d: %s", p.line, p.text.c_str()) : p.text;
    return "";
}

size_t LevelReport::count(const std::string& kind) const {
    size_t n = 0;
    for (const Object& o : objects) n += o.kind == kind;
    return n;
}

std::string LevelReport::toText() const {
    std::string out = file + "\n";
    if (readOk)
        out += kengine::formatted("  size: %.0f x %.0f px (%.1f x %.1f m)\n", double(size.width),
                                  double(size.height), double(size.width / PTM_RATIO),
                                  double(size.height / PTM_RATIO));
    for (const Outline& o : outlines) {
        if (o.points.empty()) {
            out += kengine::formatted("  %s (line %d): no points\n", o.kind.c_str(), o.line);
            continue;
        }
        float low = o.points.front().y, high = low;
        for (const b2Vec2& p : o.points) low = std::fmin(low, p.y), high = std::fmax(high, p.y);
        out += kengine::formatted(
            "  %s (line %d): %zu points from (%.2f, %.2f) to (%.2f, %.2f) m, %.2f to %.2f m high\n",
            o.kind.c_str(), o.line, o.points.size(), double(o.points.front().x), double(o.points.front().y),
            double(o.points.back().x), double(o.points.back().y), double(low), double(high));
    }
    for (const Object& o : objects) {
        out += kengine::formatted("  %-10s at (%.2f, %.2f) m", o.kind.c_str(), double(o.position.x),
                                  double(o.position.y));
        if (!o.param.empty()) out += " value " + o.param;
        out += kengine::formatted(" (line %d)\n", o.line);
    }
    for (const PlainBody& b : plainBodies) {
        out += kengine::formatted("  plain      %s", b.shape.c_str());
        if (b.shape == "circle")
            out += kengine::formatted(" of %.2f m across", double(b.size.x));
        else
            out += kengine::formatted(" %.2f x %.2f m", double(b.size.x), double(b.size.y));
        if (b.shape == "outline") out += kengine::formatted(" (%zu edges)", b.edges);
        out += kengine::formatted(", %s, at (%.2f, %.2f) m (line %d)\n", b.dynamic ? "dynamic" : "static",
                                  double(b.position.x), double(b.position.y), b.line);
    }
    for (const Problem& p : problems) {
        out += p.error ? "  error" : "  warning";
        if (p.line > 0) out += kengine::formatted(" (line %d)", p.line);
        out += ": " + p.text + "\n";
    }
    out += raceable() ? "  raceable\n" : "  not raceable\n";
    return out;
}

// --- reading

SVGParserSettings LevelCheck::raceSettings() { return LevelGeometry::raceSettings(); }

bool LevelCheck::readFile(const std::string& path, std::string* data, std::string* why) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *why = kengine::formatted("cannot open %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    data->clear();
    char buf[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (data->size() + n > kMaxFileBytes) {
            tooLarge = true;
            break;
        }
        data->append(buf, n);
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (tooLarge) {
        *why = kengine::formatted("%s is larger than %zu MB", path.c_str(), kMaxFileBytes >> 20);
        return false;
    }
    if (failed) {
        *why = kengine::formatted("cannot read %s", path.c_str());
        return false;
    }
    if (data->empty()) {
        *why = kengine::formatted("%s is empty", path.c_str());
        return false;
    }
    return true;
}

LevelReport LevelCheck::checkFile(const std::string& path, bool legacy) {
    std::string data, why;
    if (!readFile(path, &data, &why)) {
        LevelReport r;
        r.file = path;
        r.problems.push_back({0, true, why});
        return r;
    }
    return checkData(data, path, legacy);
}

LevelReport LevelCheck::checkData(const std::string& svg, const std::string& name, bool legacy) {
    LevelReport r;
    r.file = name;
    r.readerSvg = svg;
    std::vector<SVGNormalised::Problem> normalised;
    if (!legacy) {
        SVGNormalised n = SVGNormaliser::normalise(svg);
        // A file that is not XML is read as it is, so the reader names the fault and its line.
        if (n.ok) r.readerSvg = std::move(n.svg), normalised = std::move(n.problems);
    }
    auto world = std::make_unique<b2World>(b2Vec2(0, -12.0f));
    auto warn = [&](int line, const std::string& text) { r.problems.push_back({line, false, text}); };
    auto fail = [&](int line, const std::string& text) { r.problems.push_back({line, true, text}); };
    const GameNodeParamLoader& table = GameNodeParamLoader::m_instance;
    int terrainLine[2] = {0, 0};

    auto onObject = [&](BodyAttr* attr) {
        std::string kind;
        BodyNodeParams params;
        bool hasParams = GameNode::parseGameData(attr->gameAttribs, &kind, &params);
        std::vector<std::string> parts;
        SVGParser::split(attr->gameAttribs, ',', parts);
        if (parts.size() > 2)
            warn(attr->line,
                 kengine::formatted("game_data \"%s\" has %zu comma-separated parts; its parameters are "
                                    "ignored (type=KIND,params=NAME:VALUE)",
                                    attr->gameAttribs.c_str(), parts.size()));
        LevelReport::Object o;
        o.kind = kind;
        o.param = hasParams ? valueForKey("value", params) : std::string();
        o.position = attr->body->GetPosition();
        o.line = attr->line;
        if (kind == "terrain" || kind == "terrain2") {
            int& line = terrainLine[kind == "terrain2"];
            if (line)
                warn(attr->line, "a second " + kind + " path: its points are joined to the outline of line " +
                                     std::to_string(line));
            else
                line = attr->line;
            return;
        }
        if (kind != "herocar") {
            kengine::RefPtr<BodyNode> made(GameNode::createObjFromString(kind));
            if (!made) {
                warn(attr->line, "unknown kind \"" + kind + "\": the shape stays a plain body (kinds: " +
                                     kKinds + "; names are case-sensitive)");
                return;
            }
        }
        if (kind == "herocar" || kind == "end") {
            if (r.count(kind) > 0) warn(attr->line, "a second " + kind + ": the last one counts");
        }
        bool line = kind == "bridge" || kind == "bridge2" || kind == "drawbridge" || kind == "ice";
        if (line) {
            b2Vec2 a, b;
            if (LevelLine::read(attr->body, kind.c_str(), &a, &b))
                o.position = a;
            else
                warn(attr->line, "the " + kind +
                                     " has no span: it must be a path whose first segment is a straight "
                                     "line (M x,y L x,y); it stays a plain body");
        }
        // The parameter names a row of the obstacle table; a missing row leaves the object unbuilt.
        if (table.hasRows()) {
            std::string key = o.param.empty() ? "default" : o.param;
            bool known = true;
            const char* section = "";
            if (kind == "bridge") {
                known = table.hasBridgeParam(key), section = "#BRIDGEPARAMS";
            } else if (kind == "bridge2") {
                known = table.hasBridge2Param(key), section = "#BRIDGE2PARAMS";
            } else if (kind == "ice") {
                known = table.hasIcicleParam(key), section = "#ICICLEPARAM";
            }
            if (!known)
                warn(attr->line, "the " + kind + " parameter \"" + key + "\" is not a row of " + section +
                                     " in config/gameNodeParams.csv; the " + kind + " is not built");
        }
        if (kind == "drawbridge" && !o.param.empty()) {
            char* end = nullptr;
            strtol(o.param.c_str(), &end, 10);
            if (end == o.param.c_str() || *end)
                warn(attr->line,
                     "the drawbridge value \"" + o.param +
                         "\" is not a whole number (0 short board, 1 long board, other: as drawn)");
        }
        r.objects.push_back(o);
    };

    kengine::RefPtr<SVGParser> parser(
        SVGParser::parserWithSVGData(r.readerSvg, world.get(), raceSettings(), onObject, name));
    r.readOk = parser->isReadOk();
    r.size = parser->getSvgSize();
    for (const SVGNormalised::Problem& p : normalised) warn(p.line, p.text);
    for (const SVGParser::Problem& p : parser->getProblems()) {
        // Every curve of a plain path starts with an edge of no length, which the reader drops and counts;
        // that is how curves are read, not a fault of the drawing.
        if (p.text.find("edges shorter than") != std::string::npos) continue;
        bool fatal = !r.readOk && &p == &parser->getProblems().back();
        std::string text = withoutReaderPrefix(p.text, name);
        if (legacy && text.compare(0, 10, "path data:") == 0)
            text += " (read without --svg-legacy, every SVG path command is read)";
        r.problems.push_back({p.line, fatal, text});
    }
    if (!r.readOk) return r;

    const float heightMetres = r.size.height / PTM_RATIO;

    // Inkscape's Plain SVG drops the layer labels and with them every physics layer.
    if (parser->getBodies().empty() && svg.find("inkscape:label=\"physics:") == std::string::npos) {
        if (int line = firstGameDataLine(svg)) {
            if (svg.find("inkscape:label=") == std::string::npos)
                fail(line,
                     "the file looks saved as Plain SVG: it has game attributes but no layer labels, so "
                     "no shape is read. Save it as Inkscape SVG (File > Save As..., type Inkscape SVG) "
                     "and name the layer physics:level again (Layer > Rename Layer)");
            else
                fail(line,
                     "no layer is labelled physics:..., so the shapes with game attributes are not read: "
                     "rename their layer physics:level (Layer > Rename Layer; labels are case-sensitive)");
        }
    }

    // Every shape of a physics layer that is no game object: it is raced (and drawn) as a plain body.
    std::set<const b2Body*> objects;
    for (const SVGParser::BodyRecord& rec : parser->getBodies()) {
        if (rec.gameAttribs.empty()) {
            plainBody(rec, &r);
            continue;
        }
        std::string kind;
        BodyNodeParams params;
        GameNode::parseGameData(rec.gameAttribs, &kind, &params);
        kengine::RefPtr<BodyNode> made(kind == "herocar" || kind.rfind("terrain", 0) == 0
                                           ? nullptr
                                           : GameNode::createObjFromString(kind));
        if (!made && kind != "herocar" && kind.rfind("terrain", 0) != 0) plainBody(rec, &r);
    }

    for (const LevelReport::PlainBody& b : r.plainBodies)
        if (b.shape == "outline" && b.dynamic)
            warn(b.line,
                 "a dynamic path is an outline of edges, and a path's edges never touch the ground's "
                 "or another path's: it falls through the ground. Draw a dynamic obstacle as a "
                 "rectangle or a circle (or give this one physics density=0)");

    // Standard transforms place shapes of a file drawn for the old rule elsewhere: name each one.
    if (!legacy && r.readerSvg != svg) {
        std::map<int, Extent> now = placesByLine(r.readerSvg, raceSettings());
        std::map<int, Extent> old = placesByLine(svg, raceSettings());
        for (const auto& [line, e] : now) {
            auto o = old.find(line);
            if (o == old.end() || !o->second.clean || e.bodies != 1 || o->second.bodies != 1) continue;
            const b2AABB &a = e.box, &b = o->second.box;
            float moved = std::fmax(std::fmax(std::fabs(a.lowerBound.x - b.lowerBound.x),
                                              std::fabs(a.lowerBound.y - b.lowerBound.y)),
                                    std::fmax(std::fabs(a.upperBound.x - b.upperBound.x),
                                              std::fabs(a.upperBound.y - b.upperBound.y)));
            if (moved > kMovedMetres)
                warn(line, kengine::formatted(
                               "placed as SVG draws it, (%.2f, %.2f) to (%.2f, %.2f) m; the old rules placed "
                               "it at (%.2f, %.2f) to (%.2f, %.2f) m (--svg-legacy reads the file that way)",
                               double(a.lowerBound.x), double(a.lowerBound.y), double(a.upperBound.x),
                               double(a.upperBound.y), double(b.lowerBound.x), double(b.lowerBound.y),
                               double(b.upperBound.x), double(b.upperBound.y)));
        }
    }
    if (!(r.size.width > 0) || !(r.size.height > 0)) fail(0, LevelRules::kNoSize);

    // The outlines as the terrain keeps them, in world metres.
    const std::vector<b2Vec2>* lists[2] = {&parser->getTerrainPoints(), &parser->getTerrain2Points()};
    for (int k = 0; k < 2; ++k) {
        if (!terrainLine[k]) continue;
        LevelReport::Outline o;
        o.kind = k ? "terrain2" : "terrain";
        o.line = terrainLine[k];
        for (const kengine::Vec2& p : Terrain::filterOutline(*lists[k]))
            o.points.emplace_back(p.x / PTM_RATIO, p.y / PTM_RATIO + heightMetres);
        r.outlines.push_back(o);
    }
    const LevelReport::Outline* ground = nullptr;
    for (const LevelReport::Outline& o : r.outlines)
        if (o.kind == "terrain") ground = &o;

    if (!ground) {
        fail(0, LevelRules::kNoTerrain);
    } else if (ground->points.size() < 2) {
        fail(ground->line, LevelRules::kNoGround);
        ground = nullptr;
    }
    const LevelReport::Object* start = nullptr;
    const LevelReport::Object* end = nullptr;
    for (const LevelReport::Object& o : r.objects) {
        if (o.kind == "herocar") start = &o;
        if (o.kind == "end") end = &o;
    }
    if (!start) fail(0, LevelRules::kNoHerocar);
    if (!end) warn(0, "no end: the run ends only when the fuel runs out or the car crashes");
    if (ground && start) {
        std::string problem = LevelRules::startProblem(ground->points, start->position);
        if (!problem.empty()) fail(start->line, problem);
    }
    if (ground && end) {
        std::string problem = LevelRules::endProblem(ground->points, end->position);
        float y;
        if (!problem.empty())
            fail(end->line, problem);
        else if (LevelRules::groundAt(ground->points, end->position.x, &y) &&
                 end->position.y - y > kEndDropMetres)
            warn(end->line,
                 kengine::formatted("the end is %.0f m above the ground; it drops onto the ground only from "
                                    "%.0f m or less",
                                    double(end->position.y - y), double(kEndDropMetres)));
    }
    return r;
}
