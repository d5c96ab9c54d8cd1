// The server's upload checks on arbitrary bytes: whatever the file holds, a verdict and nothing else,
// the map checks included (every run is judged against one small level, whatever map it names).
#include "FuzzSupport.h"
#include "game/levelgeom/LevelGeometry.h"
#include "server/RunCheck.h"

namespace {

// A 100 m level: a rise, a chasm with a vertical wall, a floor and an overhang back over it, an end.
const LevelGeometry& level() {
    static const LevelGeometry g = LevelGeometry::read(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"4800\" height=\"960\">"
        "<g inkscape:label=\"physics:level\">"
        "<path game_data=\"type=terrain\" physics=\"density=0\" d=\"M 0,480 "
        "C 480,480 960,480 1440,480 C 1440,600 1440,720 1440,720 C 1920,720 2400,720 2880,720 "
        "C 2400,480 2100,480 1920,480 C 2500,480 3500,480 4800,480\"/>"
        "<rect game_data=\"type=end\" physics=\"density=0\" x=\"4320\" y=\"240\" width=\"24\" "
        "height=\"192\"/>"
        "</g></svg>",
        "fuzz");
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    CARGAME::CCarGameRepObj rep;
    const LevelGeometry* g = &level();
    FUZZ_CHECK(g->ok() && g->hasEnd() && g->ground().size() > 2);
    kserver::RunCheck::check(std::vector<unsigned char>(data, data + size), &rep,
                             [g](const std::string&) { return g; });
    return 0;
}
