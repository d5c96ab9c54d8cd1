// CustomLevel: which map of the catalogue a player's own level is raced as. A theme names the art and
// the placement rules of the shipped maps that use it ("country" is "scene/country"); the first normal
// map of that theme lends its theme, gravity and rules to the race (GameNode::customLevelScene).
#pragma once

#include <string>
#include <vector>

class MapInfoLoader;

class CustomLevel {
public:
    // The themes of the catalogue's normal maps without "scene/", in catalogue order, each once.
    static std::vector<std::string> themes(const MapInfoLoader& catalogue);
    // The first normal map of the theme ("country" or "scene/country"); an empty theme gives the first
    // normal map. "" when no normal map has it.
    static std::string mapForTheme(const MapInfoLoader& catalogue, const std::string& theme);
};
