#include "game/data/AutoTerrainConfigLoader.h"

#include <cctype>
#include <cstdlib>

#include "engine/base/Log.h"
#include "game/data/CsvSectionReader.h"
#include "game/util/GameUtil.h"
#include "game/util/WorldScale.h"

AutoTerrainConfigLoader AutoTerrainConfigLoader::m_instance;

namespace {

float toFloat(const std::string& s) { return CsvSectionReader::toFloat(s); }
int toInt(const std::string& s) { return CsvSectionReader::toInt(s); }

// "a/b" split at the first '/'; a single number gives both ends.
FloatPair toPair(const std::string& s, float scale = 1.0f) {
    size_t slash = s.find('/');
    FloatPair p;
    p.a = toFloat(slash == std::string::npos ? s : s.substr(0, slash)) * scale;
    p.b = slash == std::string::npos ? p.a : toFloat(s.substr(slash + 1)) * scale;
    return p;
}

// "#RRGGBB" or "#RRGGBBAA" (the "#" optional); false for anything else.
bool toColor(const std::string& text, kengine::Color4B* out) {
    std::string s = text.size() && text[0] == '#' ? text.substr(1) : text;
    if (s.size() != 6 && s.size() != 8) return false;
    for (char ch : s)
        if (!isxdigit(static_cast<unsigned char>(ch))) return false;
    unsigned long v = strtoul(s.c_str(), nullptr, 16);
    if (s.size() == 6) v = (v << 8) | 0xff;
    *out = kengine::Color4B(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    return true;
}

AutoTerrain_Config readTerrain(const std::vector<std::string>& c) {
    AutoTerrain_Config r;
    const float px = PTM_RATIO;
    r.key = c[0];
    r.col1 = toFloat(c[1]) * px;
    r.col2 = toFloat(c[2]) * px;
    r.col3 = toFloat(c[3]) * px;
    r.col4 = toFloat(c[4]) * px;
    r.col5 = toFloat(c[5]);
    r.col6 = toPair(c[6]);
    r.col7 = toPair(c[7]);
    r.col8 = toPair(c[8], px);
    r.col9 = toPair(c[9], px);
    r.col10 = toPair(c[10]);
    r.col11 = toPair(c[11]);
    r.col12 = toFloat(c[12]) * px;
    r.col13 = toFloat(c[13]) * px;
    r.col14 = toFloat(c[14]) * px;
    r.col15 = toFloat(c[15]);
    r.col16 = toFloat(c[16]) * px;
    r.col17 = toFloat(c[17]);
    r.col18 = toPair(c[18]);
    r.col19 = toPair(c[19]);
    r.col20 = toPair(c[20]);
    r.col21 = toInt(c[21]) != 0;
    r.col22 = c[22];
    r.col23 = c[23];
    r.col24 = c[24];
    r.col25 = c[25];
    r.col26 = c[26];
    r.col27 = c[27];
    return r;
}

AutoTree_Config readTree(const std::vector<std::string>& c) {
    AutoTree_Config r;
    r.key = c[0];
    r.treeParamKey = c[1];
    r.minHeight = toFloat(c[2]);
    r.maxHeight = toFloat(c[3]);
    r.nearGroupGap = toFloat(c[4]);
    r.farGroupGap = toFloat(c[5]);
    r.unused6 = toFloat(c[6]);
    r.nearGroupSize = toInt(c[7]);
    r.farGroupSize = toInt(c[8]);
    r.groupSizeRandom = toInt(c[9]);
    r.distanceScale = toFloat(c[10]);
    return r;
}

AutoGas_Config readGas(const std::vector<std::string>& c) {
    AutoGas_Config r;
    r.key = c[0];
    r.fuel = toInt(c[1]);
    r.firstGap = toFloat(c[2]);
    r.gapIncrease = toFloat(c[3]);
    r.gapRandom = toFloat(c[4]);
    return r;
}

template <typename T>
T readCoinLayout(const std::vector<std::string>& c) {
    T r;
    r.key = c[0];
    r.firstGap = toFloat(c[1]);
    r.farGap = toFloat(c[2]);
    r.firstGapRandom = toFloat(c[3]);
    r.nearCount = toInt(c[4]);
    r.farCount = toInt(c[5]);
    r.countRandom = toFloat(c[6]);
    r.distanceScale = toFloat(c[7]);
    return r;
}

AutoBridge_Config readBridge(const std::vector<std::string>& c) {
    AutoBridge_Config r;
    r.key = c[0];
    r.str1 = c[1];
    r.str2 = c[2];
    for (int i = 0; i < 11; ++i) r.values[i] = toFloat(c[3 + i]);
    return r;
}

AutoCheckPoint_Config readCheckPoint(const std::vector<std::string>& c) {
    AutoCheckPoint_Config r;
    r.key = c[0];
    r.int1 = toInt(c[1]);
    r.int2 = toInt(c[2]);
    for (int i = 0; i < 3; ++i) r.values[i] = toFloat(c[3 + i]);
    return r;
}

template <typename T>
const T& lookup(const std::map<std::string, T>& m, const std::string& key, const char* message) {
    static const T kNone{};
    auto it = m.find(key);
    if (it == m.end()) {
        KASSERT(false, message);
        return kNone;
    }
    return it->second;
}

}  // namespace

void AutoTerrainConfigLoader::clear() {
    m_mapTerrain.clear();
    m_mapTree.clear();
    m_mapGas.clear();
    m_mapCoin.clear();
    m_mapBridge.clear();
    m_mapCheckPoint.clear();
    m_mapStone.clear();
    m_mapBodyLook.clear();
}

void AutoTerrainConfigLoader::init() {
    CsvSectionReader::loadCatalogue(
        "AutoTerrainConfigLoader", "config/terrain.csv",
        [this](const std::vector<std::string>& lines) { return loadLines(lines); });
}

size_t AutoTerrainConfigLoader::loadLines(const std::vector<std::string>& lines) {
    clear();
    static const std::vector<std::string> kSections = {"#CONFIG",     "#TREEPARAM",   "#GASPARAM",
                                                       "#COINPARAM",  "#BRIDGEPARAM", "#CHECKPOINTPARAM",
                                                       "#STONEPARAM", "#BODYLOOK"};
    return CsvSectionReader::read(
        lines, kSections, [this](const std::string& s, const std::vector<std::string>& c, int line) {
            auto enough = [&](size_t n) {
                return CsvSectionReader::hasColumns(c, n, "AutoTerrainConfigLoader", s, line);
            };
            if (s == "#CONFIG") {
                if (enough(28)) m_mapTerrain.emplace(c[0], readTerrain(c));
            } else if (s == "#TREEPARAM") {
                if (enough(11)) m_mapTree.emplace(c[0], readTree(c));
            } else if (s == "#GASPARAM") {
                if (enough(5)) m_mapGas.emplace(c[0], readGas(c));
            } else if (s == "#COINPARAM") {
                if (enough(8)) m_mapCoin.emplace(c[0], readCoinLayout<AutoCoin_Config>(c));
            } else if (s == "#BRIDGEPARAM") {
                if (enough(14)) m_mapBridge.emplace(c[0], readBridge(c));
            } else if (s == "#CHECKPOINTPARAM") {
                if (enough(6)) m_mapCheckPoint.emplace(c[0], readCheckPoint(c));
            } else if (s == "#STONEPARAM") {
                if (enough(8)) m_mapStone.emplace(c[0], readCoinLayout<AutoStone_Config>(c));
            } else if (s == "#BODYLOOK" && enough(3)) {
                AutoBodyLook_Config look;
                look.key = c[0];
                if (toColor(c[1], &look.fill) && toColor(c[2], &look.outline))
                    m_mapBodyLook.emplace(c[0], look);
                else
                    kengine::log(
                        "AutoTerrainConfigLoader: #BODYLOOK line %d: colours must be #RRGGBB or #RRGGBBAA; "
                        "the "
                        "default look is used",
                        line);
            }
        });
}

const AutoTerrain_Config& AutoTerrainConfigLoader::getTerrainConfig(std::string key) const {
    return lookup(m_mapTerrain, key, "AutoTerrainConfigLoader::getTerrainConfig--error!");
}
const AutoTree_Config& AutoTerrainConfigLoader::getTreeConfig(std::string key) const {
    return lookup(m_mapTree, key, "AutoTerrainConfigLoader::getTreeConfig--error!");
}
const AutoGas_Config& AutoTerrainConfigLoader::getGasConfig(std::string key) const {
    return lookup(m_mapGas, key, "AutoTerrainConfigLoader::getGasConfig--error!");
}
const AutoCoin_Config& AutoTerrainConfigLoader::getCoinConfig(std::string key) const {
    return lookup(m_mapCoin, key, "AutoTerrainConfigLoader::getCoinConfig--error!");
}
const AutoBridge_Config& AutoTerrainConfigLoader::getBridgeConfig(std::string key) const {
    return lookup(m_mapBridge, key, "AutoTerrainConfigLoader::getBridgeConfig--error!");
}
const AutoCheckPoint_Config& AutoTerrainConfigLoader::getCheckPointConfig(std::string key) const {
    return lookup(m_mapCheckPoint, key, "AutoTerrainConfigLoader::getCheckPointConfig--error!");
}
const AutoStone_Config& AutoTerrainConfigLoader::getStoneConfig(std::string key) const {
    return lookup(m_mapStone, key, "AutoTerrainConfigLoader::getStoneConfig--error!");
}

const AutoBodyLook_Config& AutoTerrainConfigLoader::getBodyLook(const std::string& key) const {
    static const AutoBodyLook_Config kDefault;
    const AutoBodyLook_Config* look = find(m_mapBodyLook, key);
    return look ? *look : kDefault;
}
