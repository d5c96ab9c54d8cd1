#include "server/PvpMapCatalogue.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/base/Ref.h"
#include "protocol/Rc4.h"

namespace kserver {

bool PvpMapCatalogue::load(const std::string& resourcesDir, const std::string& configKey, std::string* why) {
    std::string path = resourcesDir + "/decode/MapInfo.ab";
    std::ifstream in(path, std::ios::binary);
    if (!in) return *why = "cannot read " + path, false;
    std::stringstream ss;
    ss << in.rdbuf();
    if (!loadText(Rc4::apply(configKey, ss.str()), why)) return *why = path + ": " + *why, false;
    for (const std::string& key : m_keys) {
        // The game reads "maps/pvp/<key>.svg" from the same tree, enciphered whole under the same key.
        std::string level = resourcesDir + "/decode/" + key + ".ab";
        std::ifstream lin(level, std::ios::binary);
        if (!lin) return *why = "cannot read " + level, false;
        std::stringstream ls;
        ls << lin.rdbuf();
        if (!loadLevelText(key, Rc4::apply(configKey, ls.str()), why))
            return *why = level + ": " + *why, false;
    }
    // The reader's objects are autoreleased; the server has no frames to let them go.
    kengine::AutoreleasePool::instance().clear();
    return true;
}

bool PvpMapCatalogue::loadLevelText(const std::string& key, const std::string& svg, std::string* why) {
    LevelGeometry g = LevelGeometry::read(svg, key);
    if (!g.ok()) return *why = g.error(), false;
    // A level without ground or end could not be checked: the catalogue names it, so it is a broken tree.
    if (g.ground().size() < 2 || !g.hasEnd())
        return *why = "the level has no ground outline or no end", false;
    m_levels[key] = std::move(g);
    return true;
}

const LevelGeometry* PvpMapCatalogue::level(const std::string& key) const {
    auto it = m_levels.find(key);
    return it == m_levels.end() ? nullptr : &it->second;
}

bool PvpMapCatalogue::loadText(const std::string& csv, std::string* why) {
    m_keys.clear();
    m_levels.clear();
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
