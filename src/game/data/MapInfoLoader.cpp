#include "game/data/MapInfoLoader.h"

#include <cstdlib>

#include "engine/base/Log.h"
#include "game/data/CsvSectionReader.h"
#include "game/util/GameUtil.h"

MapInfoLoader MapInfoLoader::m_instance;

void MapInfoLoader::init() {
    CsvSectionReader::loadCatalogue(
        "MapInfoLoader", "config/MapInfo.csv",
        [this](const std::vector<std::string>& lines) { return loadLines(lines); });
}

size_t MapInfoLoader::loadLines(const std::vector<std::string>& lines) {
    m_mapMapInfos.clear();
    m_vecNormalMaps.clear();
    m_vecPvpMaps.clear();
    m_mapDebugLevels.clear();
    static const std::vector<std::string> kSections = {"#MAPINFOS", "#DEBUGLEVEL"};
    return CsvSectionReader::read(
        lines, kSections, [this](const std::string& section, const std::vector<std::string>& c, int line) {
            if (section == "#MAPINFOS") {
                if (!CsvSectionReader::hasColumns(c, 6, "MapInfoLoader", section, line)) return;
                MapInfo info;
                info.strMapKey = c[0];
                info.strMapName = c[1];
                info.eMapType = c[2] == "pvp" ? MAPTYPE_PVP : MAPTYPE_NORMAL;  // only "pvp", case-sensitive
                info.fGravityScale = CsvSectionReader::toFloat(c[3]);
                info.strTheme = "scene/" + c[4];
                info.nPrice = CsvSectionReader::toInt(c[5]);
                m_mapMapInfos.emplace(info.strMapKey, info);
                (info.eMapType == MAPTYPE_PVP ? m_vecPvpMaps : m_vecNormalMaps).push_back(info);
            } else {
                if (!CsvSectionReader::hasColumns(c, 2, "MapInfoLoader", section, line)) return;
                m_mapDebugLevels.emplace(c[0], CsvSectionReader::toInt(c[1]));
            }
        });
}

const MapInfo& MapInfoLoader::getMapInfoByKey(std::string key) const {
    static const MapInfo kNone;
    auto it = m_mapMapInfos.find(key);
    if (it == m_mapMapInfos.end()) {
        KASSERT(false, "MapInfoLoader::getMapIDByKey -- failed");
        return kNone;
    }
    return it->second;
}

MAPTYPE MapInfoLoader::getMapType(std::string key) const {
    auto it = m_mapMapInfos.find(key);
    if (it == m_mapMapInfos.end()) {
        KASSERT(false, "MapInfoLoader::getMapType -- failed");
        return MAPTYPE_NORMAL;
    }
    return it->second.eMapType;
}

std::string MapInfoLoader::getThemeByKey(std::string key) const {
    auto it = m_mapMapInfos.find(key);
    return it == m_mapMapInfos.end() ? std::string() : it->second.strTheme;
}

const std::vector<MapInfo>* MapInfoLoader::listFor(MAPTYPE type) const {
    if (type == MAPTYPE_NORMAL) return &m_vecNormalMaps;
    if (type == MAPTYPE_PVP) return &m_vecPvpMaps;
    return nullptr;
}

std::string MapInfoLoader::getMapKeyByIndex(int index, MAPTYPE type) const {
    const std::vector<MapInfo>* list = listFor(type);
    if (!list) return std::string();
    if (index < 0 || static_cast<size_t>(index) >= list->size()) {
        KASSERT(false, "MapInfoLoader::getMapKeyByIndex -- error");
        return std::string();
    }
    return (*list)[static_cast<size_t>(index)].strMapKey;
}

int MapInfoLoader::getMapIndexByKey(std::string key, MAPTYPE type) const {
    const std::vector<MapInfo>* list = listFor(type);
    if (!list) return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].strMapKey == key) return static_cast<int>(i);
    return -1;
}

int MapInfoLoader::getDebugLevelByName(std::string name) const {
    auto it = m_mapDebugLevels.find(name);
    return it == m_mapDebugLevels.end() ? 0 : it->second;
}
