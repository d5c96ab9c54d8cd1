#include "game/levelgeom/LevelGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "game/util/WorldScale.h"

SVGParserSettings LevelGeometry::raceSettings() {
    SVGParserSettings s;
    s.defaultRestitution = 0;
    s.defaultFriction = 1.0f;
    s.defaultDensity = 0.3f;
    s.bezierSegments = 8;
    s.defaultGravity = b2Vec2(0, -12.0f);
    s.PTMratio = PTM_RATIO;
    return s;
}

std::vector<b2Vec2> LevelGeometry::keptOutline(const std::vector<b2Vec2>& outline) {
    std::vector<b2Vec2> kept;
    const size_t n = outline.size();
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 < n) {
            const float d2 = (outline[i + 1] - outline[i]).LengthSquared();
            if (d2 > 0.020833334f && d2 < 208333.33f) kept.push_back(outline[i]);
        } else if (i + 1 == n) {
            kept.push_back(outline[i]);
        }
    }
    return kept;
}

LevelGeometry LevelGeometry::read(const std::string& svg, const std::string& name) {
    LevelGeometry g;
    b2World world(b2Vec2(0, -12.0f));
    // The bodies the scene would turn into its ground and its end sensors, by their game data's kind.
    b2Body* terrain = nullptr;
    std::vector<BodyAttr> ends;
    auto onObject = [&](BodyAttr* a) {
        std::string kind;
        std::map<std::string, std::string> params;
        SVGParser::parseGameData(a->gameAttribs, &kind, &params);
        // The last terrain object is the one the scene hands every terrain point to.
        if (kind == "terrain") {
            terrain = a->body;
            if (!g.m_nTerrainLine) g.m_nTerrainLine = a->line;
        } else if (kind == "end") {
            ends.push_back(*a);
        } else if (kind == "herocar") {
            g.m_bHasStart = true;
            g.m_start = a->body->GetPosition();
            g.m_nStartLine = a->line;
        }
    };
    kengine::RefPtr<SVGParser> parser = SVGParser::parsedSVGData(svg, &world, raceSettings(), onObject, name);
    g.m_bOk = parser->isReadOk();
    if (!g.m_bOk) {
        g.m_strError = parser->getProblems().empty() ? "cannot be read" : parser->getProblems().front().text;
        return g;
    }
    if (terrain) {
        // The ground's edges join the kept points, stored in pixels, on the terrain's own body.
        for (const b2Vec2& p : keptOutline(parser->getTerrainPoints())) {
            const float px = p.x * PTM_RATIO, py = p.y * PTM_RATIO;
            g.m_vecGround.push_back(terrain->GetWorldPoint(b2Vec2(px / PTM_RATIO, py / PTM_RATIO)));
        }
    }
    g.indexGround();
    g.m_fHeight = parser->getSvgSize().height;
    for (const BodyAttr& end : ends) {
        const b2Vec2 p = end.body->GetPosition();
        if (!g.m_bHasEnd || p.x < g.m_fEndX) g.m_fEndX = p.x, g.m_fEndY = p.y, g.m_nEndLine = end.line;
        g.m_bHasEnd = true;
    }
    return g;
}

void LevelGeometry::indexGround() {
    m_vecIndex.clear();
    if (m_vecGround.size() < 2) return;
    float lo = m_vecGround[0].x, hi = lo;
    for (const b2Vec2& p : m_vecGround) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    // Stretches of 4 m, at most 4096 of them (the reader bounds every coordinate).
    const size_t kMaxStretches = 4096;
    m_fIndexFrom = lo;
    m_fIndexWidth = std::max(4.0f, (hi - lo) / float(kMaxStretches - 1));
    m_vecIndex.resize(size_t((hi - lo) / m_fIndexWidth) + 1);
    for (size_t k = 0; k + 1 < m_vecGround.size(); ++k) {
        const float a = std::min(m_vecGround[k].x, m_vecGround[k + 1].x);
        const float b = std::max(m_vecGround[k].x, m_vecGround[k + 1].x);
        const size_t from = size_t((a - lo) / m_fIndexWidth);
        const size_t to = std::min(m_vecIndex.size() - 1, size_t((b - lo) / m_fIndexWidth));
        for (size_t i = from; i <= to; ++i) m_vecIndex[i].push_back(unsigned(k));
    }
}

bool LevelGeometry::groundAt(float x, float* y) const {
    bool found = false;
    // Compared as a float first: a run's x may be any finite number, beyond what an index holds.
    const float at = (x - m_fIndexFrom) / m_fIndexWidth;
    if (!(at >= 0 && at < float(m_vecIndex.size()))) return false;
    for (unsigned k : m_vecIndex[size_t(at)]) {
        const b2Vec2 &a = m_vecGround[k], &b = m_vecGround[k + 1];
        const float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        if (x < lo || x > hi) continue;
        // A vertical step stands for its lower end.
        const float h = hi > lo ? a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x)) : std::min(a.y, b.y);
        if (!found || h < *y) *y = h;
        found = true;
    }
    return found;
}

float LevelGeometry::groundLength(float a, float b) const {
    const float lo = std::min(a, b), hi = std::max(a, b);
    double total = 0;
    for (size_t k = 0; k + 1 < m_vecGround.size(); ++k) {
        const b2Vec2 &p = m_vecGround[k], &q = m_vecGround[k + 1];
        const float x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x);
        const double len = (q - p).Length();
        if (x1 <= x0) {
            // A vertical step counts whole when it stands inside the stretch.
            if (x0 >= lo && x0 <= hi) total += len;
            continue;
        }
        const float from = std::max(x0, lo), to = std::min(x1, hi);
        if (to > from) total += len * double(to - from) / double(x1 - x0);
    }
    return float(total);
}

namespace {

std::string onLine(int line, const std::string& text) {
    return line > 0 ? "line " + std::to_string(line) + ": " + text : text;
}

}  // namespace

namespace LevelRules {

const char* const kNoTerrain =
    "no terrain: the ground is a path with game_data=\"type=terrain\" of cubic curves (C) in a physics: "
    "layer";
const char* const kNoGround =
    "the terrain path gives no ground: it needs absolute cubic curves (C), left to right, points more than "
    "0.15 m apart";
const char* const kNoHerocar =
    "no herocar: the car starts at a shape with game_data=\"type=herocar\" in a physics: layer";
const char* const kNoSize =
    "the <svg> root has no width and height: every position is measured from its height";

bool groundAt(const std::vector<b2Vec2>& outline, float x, float* y) {
    for (size_t i = 0; i + 1 < outline.size(); ++i) {
        const b2Vec2& a = outline[i];
        const b2Vec2& b = outline[i + 1];
        float lo = std::fmin(a.x, b.x), hi = std::fmax(a.x, b.x);
        if (x < lo || x > hi) continue;
        float t = hi > lo ? (x - a.x) / (b.x - a.x) : 0;
        *y = a.y + t * (b.y - a.y);
        return true;
    }
    return false;
}

std::string startProblem(const std::vector<b2Vec2>& outline, const b2Vec2& p) {
    float y;
    if (!groundAt(outline, p.x, &y))
        return kengine::formatted("the herocar at x %.2f m is off the ground, which runs from %.2f to %.2f m",
                                  double(p.x), double(outline.front().x), double(outline.back().x));
    if (p.y < y)
        return kengine::formatted(
            "the herocar starts below the ground (%.2f m, the ground is %.2f m high there)", double(p.y),
            double(y));
    return std::string();
}

std::string endProblem(const std::vector<b2Vec2>& outline, const b2Vec2& p) {
    float y;
    if (!groundAt(outline, p.x, &y))
        return kengine::formatted("the end at x %.2f m is off the ground, which runs from %.2f to %.2f m",
                                  double(p.x), double(outline.front().x), double(outline.back().x));
    if (p.y < y)
        return kengine::formatted(
            "the end is below the ground (%.2f m, the ground is %.2f m high there): the car can "
            "never reach it",
            double(p.y), double(y));
    return std::string();
}

}  // namespace LevelRules

std::string LevelGeometry::raceProblem(bool requireEnd) const {
    if (!m_bOk) return m_strError.empty() ? "the level cannot be read" : m_strError;
    if (!(m_fHeight > 0)) return LevelRules::kNoSize;
    if (!m_nTerrainLine) return LevelRules::kNoTerrain;
    if (m_vecGround.size() < 2) return onLine(m_nTerrainLine, LevelRules::kNoGround);
    if (!m_bHasStart) return LevelRules::kNoHerocar;
    std::string start = LevelRules::startProblem(m_vecGround, m_start);
    if (!start.empty()) return onLine(m_nStartLine, start);
    if (!m_bHasEnd)
        return requireEnd
                   ? "no end: a run finishes only at a shape with game_data=\"type=end\" in a physics: layer"
                   : std::string();
    std::string end = LevelRules::endProblem(m_vecGround, b2Vec2(m_fEndX, m_fEndY));
    return end.empty() ? end : onLine(m_nEndLine, end);
}
