// The PvP maps of the game's own map catalogue: the enciphered "decode/MapInfo.ab" of a resource tree,
// deciphered under the configuration-file key; rows of "#MAPINFOS" whose type is "pvp", in file order.
// With each map its geometry (ground outline and end), read from its enciphered level
// ("decode/<key>.ab") by the game's own level reader, for the upload checks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/levelgeom/LevelGeometry.h"

namespace kserver {

class PvpMapCatalogue {
public:
    // False (with a reason) when the file is missing, holds no PvP map or a map's level cannot be read.
    bool load(const std::string& resourcesDir, const std::string& configKey, std::string* why);
    // The keys from the plain catalogue text (no geometry).
    bool loadText(const std::string& csv, std::string* why);
    // A catalogue map's geometry from its plain level text; false (with a reason) when it cannot be read.
    bool loadLevelText(const std::string& key, const std::string& svg, std::string* why);

    const std::vector<std::string>& keys() const { return m_keys; }
    bool contains(const std::string& key) const;
    // The map's geometry, null when it was not loaded.
    const LevelGeometry* level(const std::string& key) const;

private:
    std::vector<std::string> m_keys;
    std::map<std::string, LevelGeometry> m_levels;
};

}  // namespace kserver
