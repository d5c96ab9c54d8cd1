#include "game/levelgeom/LevelGeometry.h"

#include <algorithm>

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
    std::vector<b2Body*> ends;
    auto onObject = [&](BodyAttr* a) {
        std::string kind;
        std::map<std::string, std::string> params;
        SVGParser::parseGameData(a->gameAttribs, &kind, &params);
        // The last terrain object is the one the scene hands every terrain point to.
        if (kind == "terrain")
            terrain = a->body;
        else if (kind == "end")
            ends.push_back(a->body);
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
            g.m_vecGround.push_back(
                terrain->GetWorldPoint(b2Vec2(px / PTM_RATIO, py / PTM_RATIO)));
        }
    }
    g.indexGround();
    for (b2Body* end : ends) {
        const float x = end->GetPosition().x;
        if (!g.m_bHasEnd || x < g.m_fEndX) g.m_fEndX = x;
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
