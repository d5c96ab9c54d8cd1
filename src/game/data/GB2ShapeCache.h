// Cache of body shapes from the shape editor's Box2D plist export (format 1): per body name a list of
// ready fixture definitions (each owning its shape, coordinates in metres = pixels / ptm_ratio) and an
// anchor point, which addFixturesToBody() puts on any body. Start-up loads "stoneShapeDefs.plist".
// Malformed content is reported and skipped: a polygon Box2D cannot build (fewer than 3 or more than 8
// points, no area) or an unknown fixture type is left out, a file without a positive ptm_ratio or of
// another format is not read; the cache then keeps what it had.
#pragma once

#include <box2d/box2d.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Types.h"

class GB2ShapeCache {
public:
    // The one cache, created on first use.
    static GB2ShapeCache* sharedGB2ShapeCache();
    bool init() { return true; }

    // Reads the file (resolved through the engine's search paths) and adds its bodies; false when
    // nothing could be read from it.
    bool addShapesWithFile(const std::string& path);
    // The same from the bytes of such a file; path names it in log lines.
    bool addShapesWithData(const unsigned char* data, size_t size, const std::string& path);
    // Creates every fixture of the named body on body, in file order; an unknown name adds nothing.
    void addFixturesToBody(b2Body* body, const std::string& name) const;
    // The anchor point as exported (relative to the sprite size); (0,0) for an unknown name.
    kengine::Vec2 anchorPointForShape(const std::string& name) const;
    void reset();

    float getPtmRatio() const { return m_fPtmRatio; }
    const std::vector<std::string>& getBodyNames() const { return m_vecBodyNames; }
    bool hasShape(const std::string& name) const { return m_mapShapes.count(name) != 0; }
    size_t fixtureCount(const std::string& name) const;

private:
    struct FixtureDef {
        b2FixtureDef fixture;
        std::unique_ptr<b2Shape> shape;
        int callbackData = 0;  // "userdataCbValue"
    };
    struct BodyDef {
        std::vector<std::unique_ptr<FixtureDef>> fixtures;
        kengine::Vec2 anchorPoint;
    };

    float m_fPtmRatio = 0;
    std::map<std::string, std::unique_ptr<BodyDef>> m_mapShapes;
    std::vector<std::string> m_vecBodyNames;
};
