// The shape cache's plist reader on arbitrary bytes; every shape read goes on a dynamic body and steps.
#include "FuzzSupport.h"
#include "FuzzWorld.h"
#include "game/data/GB2ShapeCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    GB2ShapeCache* cache = GB2ShapeCache::sharedGB2ShapeCache();
    cache->reset();
    cache->addShapesWithData(data, size, "fuzz.plist");
    b2World world(b2Vec2(0, -10));
    float x = 0;
    for (const std::string& name : cache->getBodyNames()) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, 0);
        x += 5;
        cache->addFixturesToBody(world.CreateBody(&def), name);
    }
    fuzzsupport::stepWorld(world, 5);
    cache->reset();
    return 0;
}
