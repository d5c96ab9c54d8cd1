#include "server/PvpMapCatalogue.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "game/util/Rc4.h"

namespace kserver {

bool PvpMapCatalogue::load(const std::string& resourcesDir, const std::string& configKey, std::string* why) {
    std::string path = resourcesDir + "/decode/MapInfo.ab";
    std::ifstream in(path, std::ios::binary);
    if (!in) return *why = "cannot read " + path, false;
    std::stringstream ss;
    ss << in.rdbuf();
    if (!loadText(Rc4::apply(configKey, ss.str()), why)) return *why = path + ": " + *why, false;
    return true;
}

bool PvpMapCatalogue::loadText(const std::string& csv, std::string* why) {
    m_keys.clear();
    std::istringstream in(csv);
    std::string line, section;
    bool titleNext = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cols;
        std::stringstream ls(line);
        std::string c;
        while (std::getline(ls, c, ',')) cols.push_back(c);
        if (cols.empty() || cols[0].empty()) continue;
        if (cols[0][0] == '#') {
            section = cols[0];
            titleNext = true;
            continue;
        }
        if (titleNext) {
            titleNext = false;
            continue;
        }
        if (section == "#MAPINFOS" && cols.size() >= 6 && cols[2] == "pvp" &&
            std::find(m_keys.begin(), m_keys.end(), cols[0]) == m_keys.end())
            m_keys.push_back(cols[0]);
    }
    if (m_keys.empty()) return *why = "the map catalogue names no PvP map", false;
    return true;
}

bool PvpMapCatalogue::contains(const std::string& key) const {
    return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

}  // namespace kserver
