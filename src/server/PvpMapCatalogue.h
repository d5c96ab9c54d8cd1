// The PvP maps of the game's own map catalogue: the enciphered "decode/MapInfo.ab" of a resource tree,
// deciphered under the configuration-file key; rows of "#MAPINFOS" whose type is "pvp", in file order.
#pragma once

#include <string>
#include <vector>

namespace kserver {

class PvpMapCatalogue {
public:
    // False (with a reason) when the file is missing or holds no PvP map.
    bool load(const std::string& resourcesDir, const std::string& configKey, std::string* why);
    // The same from the plain catalogue text.
    bool loadText(const std::string& csv, std::string* why);

    const std::vector<std::string>& keys() const { return m_keys; }
    bool contains(const std::string& key) const;

private:
    std::vector<std::string> m_keys;
};

}  // namespace kserver
