#include "game/data/GB2ShapeCache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/PlistReader.h"
#include "game/util/WorldLimits.h"

using kengine::PlistReader;
using kengine::PlistValue;
using kengine::Vec2;

namespace {

// A double beyond float range becomes NaN, which the geometry checks refuse (the cast is undefined).
float toFloat(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(v);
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
        kengine::log("GB2ShapeCache: cannot read the shape file %s", path.c_str());
        return false;
    }
    return addShapesWithData(data.data(), data.size(), path);
}

bool GB2ShapeCache::addShapesWithData(const unsigned char* data, size_t size, const std::string& path) {
    PlistValue root;
    std::string error;
    if (!PlistReader::parse(data, size, &root, &error)) {
        kengine::log("GB2ShapeCache: %s: %s", path.c_str(), error.c_str());
        root = PlistValue();
    }
    if (!root.isDict() || root.size() == 0) {
        kengine::log("GB2ShapeCache: %s holds no property list dictionary", path.c_str());
        KASSERT(false, "plist file empty or not existing");
        return false;
    }
    const PlistValue& metadata = root["metadata"];
    if (metadata["format"].asInt(0) != 1) {
        kengine::log("GB2ShapeCache: %s is not of format 1", path.c_str());
        KASSERT(false, "Format not supported");
        return false;
    }
    double ptm = metadata["ptm_ratio"].asDouble(0);
    if (!(ptm > 0) || !std::isfinite(ptm) || ptm > 1e6 || ptm < 1e-3) {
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
            base.friction = toFloat(fd["friction"].asDouble(0));
            base.density = toFloat(fd["density"].asDouble(0));
            base.restitution = toFloat(fd["restitution"].asDouble(0));
            if (!WorldLimits::isSoundMaterial(base.density, base.friction, base.restitution)) {
                kengine::log(
                    "GB2ShapeCache: %s: body %s: density, friction or restitution out of range; "
                    "fixture skipped",
                    path.c_str(), name.c_str());
                continue;
            }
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
                        points.emplace_back(toFloat(double(p.x) / ratio), toFloat(double(p.y) / ratio));
                    }
                    if (!readableOk || !WorldLimits::isBuildablePolygon(points.data(), points.size())) {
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
                if (!(radius > 0) || !WorldLimits::isBuildableCircle(b2Vec2(0, 0), toFloat(radius))) {
                    kengine::log("GB2ShapeCache: body %s: a circle without a positive radius; skipped",
                                 name.c_str());
                    continue;
                }
                // Exporters disagree on where the centre lives; take the first one present.
                Vec2 centre;
                if (!PlistReader::pointFromString(circle["position"].asString(), &centre))
                    PlistReader::pointFromString(fd["center"].asString(), &centre);
                b2Vec2 at(toFloat(double(centre.x) / ratio), toFloat(double(centre.y) / ratio));
                if (!WorldLimits::inRange(at)) {
                    kengine::log("GB2ShapeCache: %s: body %s: a circle centre out of range; skipped",
                                 path.c_str(), name.c_str());
                    continue;
                }
                auto fix = std::make_unique<FixtureDef>();
                fix->fixture = base;
                auto shape = std::make_unique<b2CircleShape>();
                shape->m_radius = static_cast<float>(radius);
                shape->m_p = at;
                fix->shape = std::move(shape);
                fix->fixture.shape = fix->shape.get();
                fix->callbackData = callbackData;
                body->fixtures.push_back(std::move(fix));
            } else {
                KASSERT(false, "Unknown fixtureType");
            }
        }

        // The body's shapes together must keep a sound mass, or the first body given them aborts.
        b2BodyDef probeDef;
        probeDef.type = b2_dynamicBody;
        b2World probeWorld(b2Vec2(0, 0));
        b2Body* probe = probeWorld.CreateBody(&probeDef);
        bool sound = body->fixtures.size() <= WorldLimits::kMaxFixturesPerBody;
        for (const auto& fix : body->fixtures) {
            if (!sound || !WorldLimits::keepsMassSound(*probe, *fix->shape, fix->fixture.density)) {
                sound = false;
                break;
            }
            probe->CreateFixture(&fix->fixture);
        }
        if (!sound) {
            kengine::log("GB2ShapeCache: %s: body %s: too many shapes or a mass out of range; not read",
                         path.c_str(), name.c_str());
            continue;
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
    for (const auto& fix : it->second->fixtures) {
        if (const char* problem = WorldLimits::fixtureProblem(*body, fix->fixture)) {
            kengine::log("GB2ShapeCache: shape %s: a fixture is left out: %s", name.c_str(), problem);
            continue;
        }
        body->CreateFixture(&fix->fixture);
    }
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
