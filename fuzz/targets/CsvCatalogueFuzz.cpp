// The four CSV catalogue loaders (cars, maps, terrain placement, obstacles) on the same arbitrary text,
// and the look-ups the game makes of what they read.
#include "FuzzSupport.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GameDataLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/util/GameUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    std::vector<std::string> lines = GameUtil::splitLines(fuzzsupport::text(data, size));
    GameDataLoader cars;
    cars.loadLines(lines);
    for (const std::string& key : cars.getCarKeys()) cars.getCarConfig(key);
    for (const auto& table : cars.getUpgradePrices())
        for (int index = -1; index <= static_cast<int>(table.second.size()); ++index) {
            cars.getUpgradePrice(table.first, index);
            cars.getAllUpgradeCoins(table.first, index);
        }
    MapInfoLoader maps;
    maps.loadLines(lines);
    AutoTerrainConfigLoader terrain;
    terrain.loadLines(lines);
    GameNodeParamLoader params;
    params.loadLines(lines);
    return 0;
}
