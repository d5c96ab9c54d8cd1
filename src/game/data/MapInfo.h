// One map of the map catalogue ("config/MapInfo.csv"). Normal maps are offered on map selection in file
// order (the one keyed "pvpmap" stands for head-to-head mode); PvP maps are the ones the server names for
// head-to-head rounds. Level files: "maps/endless/<key>.svg" (normal) and "maps/pvp/<key>.svg" (PvP).
#pragma once

#include <string>

enum MAPTYPE : int {
    MAPTYPE_NORMAL = 0,
    MAPTYPE_PVP = 1,
};

struct MapInfo {
    std::string strMapKey;   // also the key of its MAPINFO save row
    std::string strMapName;  // display name
    MAPTYPE eMapType = MAPTYPE_NORMAL;
    float fGravityScale = 1.0f;  // factor on the world's gravity
    std::string strTheme;        // "scene/" + theme folder; the part after the first '/' keys terrain rules
    int nPrice = 0;              // unlock price in coins; 0 or less is free
};
