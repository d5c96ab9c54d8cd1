// The automatic-placement rules of the terrain, read once at start-up from "config/terrain.csv": seven
// sections, each an ordered map from key to record (the first row of a repeated key wins). The terrain
// asks for the coin, fuel and tree rules of its theme. get* follow the catalogue convention (a missing
// key raises the assertion and returns a zeroed record); find* return null instead and are what
// placement code should use, placing nothing of a kind whose row is missing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/data/AutoTerrainConfig.h"

class AutoTerrainConfigLoader {
public:
    static AutoTerrainConfigLoader m_instance;

    void init();
    // Returns the number of table rows read.
    size_t loadLines(const std::vector<std::string>& lines);

    const AutoTerrain_Config& getTerrainConfig(std::string key) const;
    const AutoTree_Config& getTreeConfig(std::string key) const;
    const AutoGas_Config& getGasConfig(std::string key) const;
    const AutoCoin_Config& getCoinConfig(std::string key) const;
    const AutoBridge_Config& getBridgeConfig(std::string key) const;
    const AutoCheckPoint_Config& getCheckPointConfig(std::string key) const;
    const AutoStone_Config& getStoneConfig(std::string key) const;

    const AutoTerrain_Config* findTerrainConfig(const std::string& key) const {
        return find(m_mapTerrain, key);
    }
    const AutoTree_Config* findTreeConfig(const std::string& key) const { return find(m_mapTree, key); }
    const AutoGas_Config* findGasConfig(const std::string& key) const { return find(m_mapGas, key); }
    const AutoCoin_Config* findCoinConfig(const std::string& key) const { return find(m_mapCoin, key); }
    const AutoBridge_Config* findBridgeConfig(const std::string& key) const { return find(m_mapBridge, key); }
    const AutoCheckPoint_Config* findCheckPointConfig(const std::string& key) const {
        return find(m_mapCheckPoint, key);
    }
    const AutoStone_Config* findStoneConfig(const std::string& key) const { return find(m_mapStone, key); }

    const std::map<std::string, AutoTree_Config>& getTreeConfigs() const { return m_mapTree; }
    // The theme's look of plain bodies, or the default look when "#BODYLOOK" has no row for it.
    const AutoBodyLook_Config& getBodyLook(const std::string& key) const;

private:
    template <typename T>
    static const T* find(const std::map<std::string, T>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? nullptr : &it->second;
    }
    void clear();

    std::map<std::string, AutoTerrain_Config> m_mapTerrain;
    std::map<std::string, AutoTree_Config> m_mapTree;
    std::map<std::string, AutoGas_Config> m_mapGas;
    std::map<std::string, AutoCoin_Config> m_mapCoin;
    std::map<std::string, AutoBridge_Config> m_mapBridge;
    std::map<std::string, AutoCheckPoint_Config> m_mapCheckPoint;
    std::map<std::string, AutoStone_Config> m_mapStone;
    std::map<std::string, AutoBodyLook_Config> m_mapBodyLook;
};
