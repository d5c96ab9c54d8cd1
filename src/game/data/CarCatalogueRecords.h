// Plain records of the car catalogue ("config/CarData.csv", read by GameDataLoader): one car, the
// per-level tuning records, the upgrade kinds and the upgrade price entries. Levels are absolute keys
// into the level tables; a car's range min is the level a newly unlocked car starts with.
#pragma once

#include <string>

// The six upgrade kinds, as stored in the catalogue and shown by the upgrade screen. The fuel-tank
// upgrade raises the POWER level and the downforce upgrade the GRAVITYSCALE level.
enum UpgradeType : int {
    UPGRADE_ENGINE = 0,
    UPGRADE_SUSPENSION = 1,
    UPGRADE_TIRE = 2,
    UPGRADE_GAS = 3,
    UPGRADE_DOWNFORCE = 4,
    UPGRADE_ROTATION = 5,
};

struct CarInfo_Config {
    std::string strCarKey;   // names the car model file, the save row and the garage entry
    std::string strCarName;  // display name
    int nExtra = 0;
    std::string strWheels;  // "wheelName:fwd/rev;..." with "yes" marking a driven wheel
    float fTorqueReactionFactor = 0;
    float fSpringFrequency = 0;  // Hz, times the suspension level's fFrequenceCoef
    float fDampingRatio = 0;     // times the suspension level's fDampingCoef
    int nMidAirMin = 0, nMidAirMax = 0;
    int nEngineMin = 0, nEngineMax = 0;
    int nTireMin = 0, nTireMax = 0;
    int nSuspensionMin = 0, nSuspensionMax = 0;
    int nPowerMin = 0, nPowerMax = 0;
    int nDownForceMin = 0, nDownForceMax = 0;
    int nWeightFactorMin = 0, nWeightFactorMax = 0;
    int nFourWDMin = 0, nFourWDMax = 0;
    int nBoosterMin = 0, nBoosterMax = 0;
    int nGravityScaleMin = 0, nGravityScaleMax = 0;
    bool bGemPrice = false;
    int nPrice = 0;  // unlock price in coins
    std::string strEngineSound;
    std::string strExtraA;
    std::string strExtraB;
    std::string strLayoutName;
    std::string strLayoutPath;  // "car_ccb/" + layout name
    std::string strIconPath;    // "ui/car_icon..." + ".png"
    bool bExtraFlag = false;
    float fRotationFactor = 0;  // times the rotation level's fMinAirTime
    int nIndex = 0;             // 0-based position among the #CARS rows
};

struct Engine_Config {
    int nLevel = 0;
    float fSpeed = 0;  // top speed, m/s
};

struct Tire_Config {
    int nLevel = 0;
    float fFriction = 0;
};

struct Suspension_Config {
    int nLevel = 0;
    float fDampingCoef = 0;
    float fFrequenceCoef = 0;
};

struct Power_Config {
    int nLevel = 0;
    int nGas = 0;  // fuel tank capacity (seconds of throttle at 1.0 per second)
};

struct DownForce_Config {
    int nLevel = 0;
    float fForce = 0;    // per unit of car mass
    float fAirTime = 0;  // s it keeps acting once all wheels are off the ground
};

struct WeightFactor_Config {
    int nLevel = 0;
    float fWeightFactor = 0;
};

struct FourWD_Config {
    int nLevel = 0;
    float fFourWD = 0;  // torque share of the wheels not marked for the current direction
};

struct Booster_Config {
    int nLevel = 0;
    float fBooster = 0;
};

// Field order differs from the file's column order (columns 2, 1, 3).
struct MidAir_Config {
    int nLevel = 0;
    float fMaxAngularSpeed = 0;      // deg/s
    float fAngularAcceleration = 0;  // deg/s^2
    float fMinAirTime = 0;           // s, times the car's fRotationFactor
};

struct GravityScale_Config {
    int nLevel = 0;
    float fGravityScale = 0;  // of the car bodies while all wheels are in the air
};

struct UpgradeItemInfo {
    UpgradeType type = UPGRADE_ENGINE;
    std::string strName;
    std::string strDesc;
};

struct UpgradePrice_Config {
    int nTable = 0;  // price schedule 1-6
    int nLevel = 0;  // stored; entries are found by position
    bool bGem = false;
    int nPrice = 0;  // -1: no such entry (a failed look-up)
};
