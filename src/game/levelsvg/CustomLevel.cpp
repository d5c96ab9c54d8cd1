#include "game/levelsvg/CustomLevel.h"

#include <algorithm>

#include "game/data/MapInfoLoader.h"

namespace {

const std::string kThemePrefix = "scene/";

std::string bareTheme(const std::string& theme) {
    return theme.compare(0, kThemePrefix.size(), kThemePrefix) == 0 ? theme.substr(kThemePrefix.size())
                                                                    : theme;
}

}  // namespace

std::vector<std::string> CustomLevel::themes(const MapInfoLoader& catalogue) {
    std::vector<std::string> out;
    for (const MapInfo& m : catalogue.getNormalMaps()) {
        std::string t = bareTheme(m.strTheme);
        if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
    return out;
}

std::string CustomLevel::mapForTheme(const MapInfoLoader& catalogue, const std::string& theme) {
    const std::vector<MapInfo>& maps = catalogue.getNormalMaps();
    if (theme.empty()) return maps.empty() ? std::string() : maps.front().strMapKey;
    for (const MapInfo& m : maps)
        if (bareTheme(m.strTheme) == bareTheme(theme)) return m.strMapKey;
    return "";
}
