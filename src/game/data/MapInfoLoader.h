// The map catalogue, read once at start-up from "config/MapInfo.csv" (sections "#MAPINFOS" and
// "#DEBUGLEVEL"). Initialised after the car catalogue and before the save database, whose first start
// unlocks the first normal map.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/data/MapInfo.h"

class MapInfoLoader {
public:
    static MapInfoLoader m_instance;

    void init();
    // Returns the number of table rows read.
    size_t loadLines(const std::vector<std::string>& lines);

    // Unknown key: reports and returns an empty record (callers must not use it).
    const MapInfo& getMapInfoByKey(std::string key) const;
    bool isMapExist(std::string key) const { return m_mapMapInfos.count(key) != 0; }
    // Unknown key: reports and returns MAPTYPE_NORMAL.
    MAPTYPE getMapType(std::string key) const;
    // "scene/..." of the map; "" for an unknown key.
    std::string getThemeByKey(std::string key) const;
    // Key of the index-th map of that type in file order; "" for another type or an index outside the list.
    std::string getMapKeyByIndex(int index, MAPTYPE type) const;
    // Position in that type's list, -1 when absent or for another type.
    int getMapIndexByKey(std::string key, MAPTYPE type) const;
    int getDebugLevelByName(std::string name) const;

    const std::vector<MapInfo>& getNormalMaps() const { return m_vecNormalMaps; }
    const std::vector<MapInfo>& getPvpMaps() const { return m_vecPvpMaps; }

private:
    const std::vector<MapInfo>* listFor(MAPTYPE type) const;

    std::map<std::string, MapInfo> m_mapMapInfos;
    std::vector<MapInfo> m_vecNormalMaps;
    std::vector<MapInfo> m_vecPvpMaps;
    std::map<std::string, int> m_mapDebugLevels;
};
