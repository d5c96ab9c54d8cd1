// A player's level on arbitrary bytes: the normaliser, the reader on what it wrote, then the world it
// built, stepped. What the normaliser writes must itself be well-formed: it is normalised again.
#include <cstdlib>

#include "FuzzSupport.h"
#include "FuzzWorld.h"
#include "engine/base/Ref.h"
#include "game/levelgeom/SVGParser.h"
#include "game/svgplain/SVGNormaliser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    SVGNormalised n = SVGNormaliser::normalise(fuzzsupport::text(data, size));
    if (!n.ok) return 0;
    if (!SVGNormaliser::normalise(n.svg).ok) abort();
    b2World world(b2Vec2(0, -10));
    {
        kengine::RefPtr<SVGParser> parser =
            SVGParser::parserWithSVGData(n.svg, &world, SVGParserSettings(), nullptr);
    }
    kengine::AutoreleasePool::instance().clear();
    fuzzsupport::stepWorld(world, 10);
    return 0;
}
