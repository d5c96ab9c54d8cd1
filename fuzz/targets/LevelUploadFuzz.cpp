// The game server's checks of a shared level on arbitrary bytes: the upload's "data" part when they
// start with '{', else the uploaded file (normalised, read and held to the race's rules). A file
// that passes is what the server stores and serves, so it must hold nothing that runs or fetches, pass
// again as it is, and give a level with a start, an end and a finite length.
#include <cmath>

#include "FuzzSupport.h"
#include "game/levelgeom/LevelGeometry.h"
#include "server/LevelService.h"

namespace {

bool holds(const std::string& text, const char* what) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower.find(what) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    const std::string rest = fuzzsupport::text(data, size);
    std::string why;
    if (size > 0 && data[0] == '{') {
        kserver::ShareData d;
        if (kserver::LevelService::readShareData(rest, &d, &why))
            FUZZ_CHECK(!d.name.empty() && d.theme.size() <= size_t(kserver::LevelService::kMaxThemeBytes));
        else
            FUZZ_CHECK(!why.empty());
        return 0;
    }
    kserver::CheckedLevel level;
    const int status = kserver::LevelService::checkLevel(rest, 1024 * 1024, &level, &why);
    if (status) {
        FUZZ_CHECK((status == 400 || status == 413) && !why.empty());
        return 0;
    }
    FUZZ_CHECK(kserver::LevelService::isLevelId(level.id));
    FUZZ_CHECK(level.geometry->hasStart() && level.geometry->hasEnd());
    FUZZ_CHECK(std::isfinite(level.lengthM) && level.lengthM >= 0);
    for (const char* active : {"<script", "<foreignobject", "<iframe", "<style", " onload=", " onclick=",
                               "javascript:", "@import", "href=\"http", "href='http", "url(http"})
        FUZZ_CHECK(!holds(level.svg, active));
    kserver::CheckedLevel again;
    FUZZ_CHECK(kserver::LevelService::checkLevel(level.svg, 1024 * 1024, &again, &why) == 0);
    return 0;
}
