// The physical tuning of breakable and moving obstacles, read once at start-up from
// "config/gameNodeParams.csv": trees, conveyor bridges and icicles look their record up by key when they
// are built. The loader owns the records; getters return null (after the assertion) for a missing key,
// and the obstacle is then not built.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/data/GameNodeParams.h"

class GameNodeParamLoader {
public:
    static GameNodeParamLoader m_instance;

    void init();
    // Returns the number of table rows read.
    size_t loadLines(const std::vector<std::string>& lines);

    const TreeParam* getTreeParam(std::string key) const;
    const BridgeParam* getBridgeParam(std::string key) const;
    const Bridge2Param* getBridge2Param(std::string key) const;
    const IcicleParam* getIcicleParam(std::string key) const;

    bool hasTreeParam(const std::string& key) const { return m_mapTreeParams.count(key) != 0; }
    bool hasBridgeParam(const std::string& key) const { return m_mapBridgeParams.count(key) != 0; }
    bool hasBridge2Param(const std::string& key) const { return m_mapBridge2Params.count(key) != 0; }
    bool hasIcicleParam(const std::string& key) const { return m_mapIcicleParams.count(key) != 0; }
    // False before init (or for a file without rows): nothing to look keys up in.
    bool hasRows() const {
        return !m_mapTreeParams.empty() || !m_mapBridgeParams.empty() || !m_mapBridge2Params.empty() ||
               !m_mapIcicleParams.empty();
    }

private:
    std::map<std::string, std::unique_ptr<TreeParam>> m_mapTreeParams;
    std::map<std::string, std::unique_ptr<BridgeParam>> m_mapBridgeParams;
    std::map<std::string, std::unique_ptr<Bridge2Param>> m_mapBridge2Params;
    std::map<std::string, std::unique_ptr<IcicleParam>> m_mapIcicleParams;
};
