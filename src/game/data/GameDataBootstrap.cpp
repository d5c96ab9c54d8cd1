#include "game/data/GameDataBootstrap.h"

#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GB2ShapeCache.h"
#include "game/data/GameDataLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"

void loadGameData() {
    GB2ShapeCache::sharedGB2ShapeCache()->addShapesWithFile("stoneShapeDefs.plist");
    GameDataLoader::m_instance.init();
    MapInfoLoader::m_instance.init();
    DBHandler::m_instance.init();
    AutoTerrainConfigLoader::m_instance.init();
    GameNodeParamLoader::m_instance.init();
}
