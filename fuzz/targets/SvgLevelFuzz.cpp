// The SVG level reader on arbitrary bytes, then the world it built, stepped.
#include "FuzzSupport.h"
#include "FuzzWorld.h"
#include "engine/base/Ref.h"
#include "game/levelgeom/SVGParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    b2World world(b2Vec2(0, -10));
    {
        kengine::RefPtr<SVGParser> parser =
            SVGParser::parserWithSVGData(fuzzsupport::text(data, size), &world, SVGParserSettings(), nullptr);
    }
    kengine::AutoreleasePool::instance().clear();
    fuzzsupport::stepWorld(world, 10);
    return 0;
}
