#include "game/data/GB2ShapeCache.h"

#include <algorithm>
#include <cmath>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/PlistReader.h"

using kengine::PlistReader;
using kengine::PlistValue;
using kengine::Vec2;

namespace {

// Box2D asserts on polygons whose hull has fewer than 3 points or (almost) no area; check first.
bool isBuildablePolygon(const std::vector<b2Vec2>& points) {
    if (points.size() < 3 || points.size() > static_cast<size_t>(b2_maxPolygonVertices)) return false;
    const float weld = 0.5f * b2_linearSlop;
    std::vector<b2Vec2> unique;
    for (const b2Vec2& p : points) {
        bool dup = false;
        for (const b2Vec2& q : unique)
            if (b2DistanceSquared(p, q) < weld * weld) dup = true;
        if (!dup) unique.push_back(p);
    }
    if (unique.size() < 3) return false;
    // Convex hull (monotone chain) and its area.
    std::sort(unique.begin(), unique.end(),
              [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<b2Vec2> hull(2 * unique.size());
    size_t k = 0;
    auto cross = [](const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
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
    float area = 0;
    for (size_t i = 1; i + 1 < hull.size(); ++i) area += 0.5f * cross(hull[0], hull[i], hull[i + 1]);
    return area > 1e-6f;
}

}  // namespace

GB2ShapeCache* GB2ShapeCache::sharedGB2ShapeCache() {
    static GB2ShapeCache instance;
    static bool initialised = instance.init();
    (void)initialised;
    return &instance;
}

bool GB2ShapeCache::addShapesWithFile(const std::string& path) {
    std::string fullPath = kengine::FileUtils::getInstance().fullPathForFilename(path);
    bool readable = false;
    std::vector<unsigned char> data = kengine::FileUtils::getInstance().getFileData(fullPath, &readable);
    if (!readable) {
        KASSERT(false, "Shape-file not found");
        return false;
    }
    PlistValue root;
    std::string error;
    if (!PlistReader::parse(data.data(), data.size(), &root, &error)) {
        kengine::log("GB2ShapeCache: %s: %s", path.c_str(), error.c_str());
        root = PlistValue();
    }
    if (!root.isDict() || root.size() == 0) {
        KASSERT(false, "plist file empty or not existing");
        return false;
    }
    const PlistValue& metadata = root["metadata"];
    if (metadata["format"].asInt(0) != 1) {
        KASSERT(false, "Format not supported");
        return false;
    }
    double ptm = metadata["ptm_ratio"].asDouble(0);
    if (!(ptm > 0) || !std::isfinite(ptm)) {
        kengine::log("GB2ShapeCache: %s has no positive ptm_ratio; not read", path.c_str());
        return false;
    }
    m_fPtmRatio = static_cast<float>(ptm);
    const float ratio = m_fPtmRatio;

    for (const auto& entry : root["bodies"].entries()) {
        const std::string& name = entry.first;
        const PlistValue& bodyData = entry.second;
        auto body = std::make_unique<BodyDef>();
        Vec2 anchor;
        if (!PlistReader::pointFromString(bodyData["anchorpoint"].asString(), &anchor))
            kengine::log("GB2ShapeCache: body %s has no readable anchor point", name.c_str());
        body->anchorPoint = anchor;

        for (const PlistValue& fd : bodyData["fixtures"].elements()) {
            b2FixtureDef base;
            base.filter.categoryBits = static_cast<uint16>(fd["filter_categoryBits"].asInt(1));
            base.filter.maskBits = static_cast<uint16>(fd["filter_maskBits"].asInt(0xFFFF));
            base.filter.groupIndex = static_cast<int16>(fd["filter_groupIndex"].asInt(0));
            base.friction = static_cast<float>(fd["friction"].asDouble(0));
            base.density = static_cast<float>(fd["density"].asDouble(0));
            base.restitution = static_cast<float>(fd["restitution"].asDouble(0));
            base.isSensor = fd["isSensor"].asBool(false);
            int callbackData = static_cast<int>(fd["userdataCbValue"].asInt(0));
            std::string type = fd["fixture_type"].asString();

            if (type == "POLYGON") {
                for (const PlistValue& polygon : fd["polygons"].elements()) {
                    std::vector<b2Vec2> points;
                    bool readableOk = true;
                    for (const PlistValue& ps : polygon.elements()) {
                        Vec2 p;
                        if (!PlistReader::pointFromString(ps.asString(), &p)) readableOk = false;
                        points.emplace_back(p.x / ratio, p.y / ratio);
                    }
                    if (!readableOk || !isBuildablePolygon(points)) {
                        kengine::log(
                            "GB2ShapeCache: body %s: a polygon of %zu points cannot be built; skipped",
                            name.c_str(), points.size());
                        continue;
                    }
                    auto fix = std::make_unique<FixtureDef>();
                    fix->fixture = base;
                    auto shape = std::make_unique<b2PolygonShape>();
                    shape->Set(points.data(), static_cast<int32>(points.size()));
                    fix->shape = std::move(shape);
                    fix->fixture.shape = fix->shape.get();
                    fix->callbackData = callbackData;
                    body->fixtures.push_back(std::move(fix));
                }
            } else if (type == "CIRCLE") {
                const PlistValue& circle = fd["circle"];
                double radius = circle["radius"].asDouble(0) / ratio;
                if (!(radius > 0)) {
                    kengine::log("GB2ShapeCache: body %s: a circle without a positive radius; skipped",
                                 name.c_str());
                    continue;
                }
                // Exporters disagree on where the centre lives; take the first one present.
                Vec2 centre;
                if (!PlistReader::pointFromString(circle["position"].asString(), &centre))
                    PlistReader::pointFromString(fd["center"].asString(), &centre);
                auto fix = std::make_unique<FixtureDef>();
                fix->fixture = base;
                auto shape = std::make_unique<b2CircleShape>();
                shape->m_radius = static_cast<float>(radius);
                shape->m_p.Set(centre.x / ratio, centre.y / ratio);
                fix->shape = std::move(shape);
                fix->fixture.shape = fix->shape.get();
                fix->callbackData = callbackData;
                body->fixtures.push_back(std::move(fix));
            } else {
                KASSERT(false, "Unknown fixtureType");
            }
        }

        if (m_mapShapes.count(name) == 0) m_vecBodyNames.push_back(name);
        m_mapShapes[name] = std::move(body);
    }
    return true;
}

void GB2ShapeCache::addFixturesToBody(b2Body* body, const std::string& name) const {
    auto it = m_mapShapes.find(name);
    if (!body || it == m_mapShapes.end()) {
        kengine::log("GB2ShapeCache: no shape named %s", name.c_str());
        return;
    }
    for (const auto& fix : it->second->fixtures) body->CreateFixture(&fix->fixture);
}

Vec2 GB2ShapeCache::anchorPointForShape(const std::string& name) const {
    auto it = m_mapShapes.find(name);
    return it == m_mapShapes.end() ? Vec2() : it->second->anchorPoint;
}

size_t GB2ShapeCache::fixtureCount(const std::string& name) const {
    auto it = m_mapShapes.find(name);
    return it == m_mapShapes.end() ? 0 : it->second->fixtures.size();
}

void GB2ShapeCache::reset() {
    m_mapShapes.clear();
    m_vecBodyNames.clear();
}
