// Records of the per-theme placement rules ("config/terrain.csv", read by AutoTerrainConfigLoader). The
// key of the coin, fuel and tree rows is a theme's short name (the part of "scene/<name>" after '/').
// Distances are metres unless a field says pixels (a ×48 column, converted when read).
#pragma once

#include <string>

#include "engine/base/Types.h"

struct FloatPair {
    float a = 0, b = 0;
};

// "#CONFIG", 28 columns; read and kept, queried by nothing. Fields are named by their column.
struct AutoTerrain_Config {
    std::string key;
    float col1 = 0, col2 = 0, col3 = 0, col4 = 0;  // pixels
    float col5 = 0;
    FloatPair col6, col7;
    FloatPair col8, col9;  // pixels
    FloatPair col10, col11;
    float col12 = 0, col13 = 0, col14 = 0;  // pixels
    float col15 = 0;
    float col16 = 0;  // pixels
    float col17 = 0;
    FloatPair col18, col19, col20;
    bool col21 = false;
    std::string col22, col23, col24, col25, col26, col27;
};

// "#TREEPARAM", 11 columns: tree groups along the ground.
struct AutoTree_Config {
    std::string key;
    std::string treeParamKey;  // "#TREEPARAMS" row of the obstacle parameters
    float minHeight = 0, maxHeight = 0;
    float nearGroupGap = 0, farGroupGap = 0;
    float unused6 = 0;
    int nearGroupSize = 0, farGroupSize = 0;
    int groupSizeRandom = 0;  // ± trees, first group only
    float distanceScale = 0;  // metres where gap and size are half-way from near to far
};

// "#GASPARAM", 5 columns: fuel cans.
struct AutoGas_Config {
    std::string key;
    int fuel = 0;  // fuel granted by each can
    float firstGap = 0, gapIncrease = 0, gapRandom = 0;
};

// "#COINPARAM", 8 columns: coin groups.
struct AutoCoin_Config {
    std::string key;
    float firstGap = 0, farGap = 0, firstGapRandom = 0;
    int nearCount = 0, farCount = 0;  // coin totals of a group
    float countRandom = 0;            // ± fraction of a group's total
    float distanceScale = 0;
};

// "#BRIDGEPARAM", 14 columns; read and kept, queried by nothing.
struct AutoBridge_Config {
    std::string key;
    std::string str1, str2;
    float values[11] = {};  // columns 3-13
};

// "#CHECKPOINTPARAM", 6 columns; read and kept, queried by nothing.
struct AutoCheckPoint_Config {
    std::string key;
    int int1 = 0, int2 = 0;
    float values[3] = {};  // columns 3-5
};

// "#STONEPARAM", 8 columns, laid out as the coin rows; stones are not placed, the row is kept.
struct AutoStone_Config {
    std::string key;
    float firstGap = 0, farGap = 0, firstGapRandom = 0;
    int nearCount = 0, farCount = 0;
    float countRandom = 0;
    float distanceScale = 0;
};

// "#BODYLOOK", optional: how a level's plain bodies (walls, ramps, boulders a player drew, which name no
// kind) are drawn in the race: fill and outline colours, "#RRGGBB" or "#RRGGBBAA". A theme without a row
// takes kDefault.
struct AutoBodyLook_Config {
    std::string key;
    kengine::Color4B fill{140, 130, 115, 255};
    kengine::Color4B outline{60, 54, 48, 255};
};
