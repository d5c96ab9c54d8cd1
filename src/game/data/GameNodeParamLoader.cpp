#include "game/data/GameNodeParamLoader.h"

#include <cstdlib>

#include "engine/base/Log.h"
#include "game/data/CsvSectionReader.h"
#include "game/util/GameUtil.h"

GameNodeParamLoader GameNodeParamLoader::m_instance;

namespace {

float f(const std::string& s) { return CsvSectionReader::toFloat(s); }

template <typename T>
const T* lookup(const std::map<std::string, std::unique_ptr<T>>& m, const std::string& key,
                const char* message) {
    auto it = m.find(key);
    if (it == m.end()) {
        KASSERT(false, message);
        return nullptr;
    }
    return it->second.get();
}

}  // namespace

void GameNodeParamLoader::init() {
    CsvSectionReader::loadCatalogue(
        "GameNodeParamLoader", "config/gameNodeParams.csv",
        [this](const std::vector<std::string>& lines) { return loadLines(lines); });
}

size_t GameNodeParamLoader::loadLines(const std::vector<std::string>& lines) {
    m_mapTreeParams.clear();
    m_mapBridgeParams.clear();
    m_mapBridge2Params.clear();
    m_mapIcicleParams.clear();
    static const std::vector<std::string> kSections = {"#TREEPARAMS", "#BRIDGEPARAMS", "#BRIDGE2PARAMS",
                                                       "#ICICLEPARAM"};
    return CsvSectionReader::read(
        lines, kSections, [this](const std::string& s, const std::vector<std::string>& c, int line) {
            auto enough = [&](size_t n) {
                return CsvSectionReader::hasColumns(c, n, "GameNodeParamLoader", s, line);
            };
            if (s == "#TREEPARAMS") {
                if (!enough(8) || m_mapTreeParams.count(c[0])) return;
                auto p = std::make_unique<TreeParam>();
                *p = TreeParam{c[0], f(c[1]), f(c[2]), f(c[3]), f(c[4]), f(c[5]), f(c[6]), f(c[7])};
                m_mapTreeParams.emplace(c[0], std::move(p));
            } else if (s == "#BRIDGEPARAMS") {
                if (!enough(4) || m_mapBridgeParams.count(c[0])) return;
                auto p = std::make_unique<BridgeParam>();
                *p = BridgeParam{c[0], f(c[1]), f(c[2]), f(c[3])};
                m_mapBridgeParams.emplace(c[0], std::move(p));
            } else if (s == "#BRIDGE2PARAMS") {
                if (!enough(7) || m_mapBridge2Params.count(c[0])) return;
                auto p = std::make_unique<Bridge2Param>();
                *p = Bridge2Param{c[0], f(c[1]), f(c[2]), f(c[3]), f(c[4]), f(c[5]), f(c[6])};
                m_mapBridge2Params.emplace(c[0], std::move(p));
            } else if (s == "#ICICLEPARAM") {
                if (!enough(5) || m_mapIcicleParams.count(c[0])) return;
                auto p = std::make_unique<IcicleParam>();
                *p = IcicleParam{c[0], f(c[1]), f(c[2]), f(c[3]), f(c[4])};
                m_mapIcicleParams.emplace(c[0], std::move(p));
            }
        });
}

const TreeParam* GameNodeParamLoader::getTreeParam(std::string key) const {
    return lookup(m_mapTreeParams, key, "getTreeParam error!");
}
const BridgeParam* GameNodeParamLoader::getBridgeParam(std::string key) const {
    return lookup(m_mapBridgeParams, key, "getBridgeParam error!");
}
const Bridge2Param* GameNodeParamLoader::getBridge2Param(std::string key) const {
    return lookup(m_mapBridge2Params, key, "getBridge2Param error!");
}
const IcicleParam* GameNodeParamLoader::getIcicleParam(std::string key) const {
    return lookup(m_mapIcicleParams, key, "getIcicleParam error!");
}
