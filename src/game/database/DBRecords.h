// Records of the save database ("data.db"), one per table row, fields in column order. A car is unlocked
// exactly when CARINFO has its row, a map when MAPINFO has its row; USERINFO holds one row (KEY 0).
#pragma once

#include <cstdint>
#include <string>

// USERINFO: the player.
struct UserInfo_DB {
    int32_t nUserId = 0;  // assigned by the game server at name registration; 0 while none
    std::string strName;  // the registered name
    int32_t nCoin = 0;
    int32_t nGem = 0;
    int32_t nVersion = 1;
    int32_t nMask = 0;  // flag bits, only ever added; 4 = a friend invitation was sent
    int32_t nWin = 0;   // PvP wins as last reported by the server
    int32_t nLose = 0;
    std::string strReserve;
};

// CARINFO: one unlocked car and its upgrade levels.
struct CarInfo_DB {
    std::string strCarKey;
    int32_t nPower = 0;
    int32_t nEngine = 0;
    int32_t nSuspension = 0;
    int32_t nTire = 0;
    int32_t nDownForce = 0;
    int32_t nWeightFactor = 0;
    int32_t nFourWD = 0;
    int32_t nBooster = 0;
    int32_t nMidAir = 0;
    int32_t nGravityScale = 0;
    std::string strReserve;
};

// MAPINFO: one unlocked map.
struct MapInfo_DB {
    std::string strMapKey;
    int32_t nBestDistance = 0;  // whole metres
    std::string strReserve;
};

// UNSENT_PVPREP: a recorded PvP run still to be uploaded (the replay file lives outside the database).
struct UnsentPVPRep {
    std::string strKey;  // GameUtil::getUnsentPVPRepKey(nPvpId, nRound)
    int32_t nPvpId = 0;
    int32_t nRound = 0;
    float fRepTime = 0;  // stored as a real
};
