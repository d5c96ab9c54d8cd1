// Records of the obstacle parameter table ("config/gameNodeParams.csv", read by GameNodeParamLoader).
// Break thresholds are compared with a joint's reaction force at an inverse time step of 1, i.e. the
// constraint impulse of the last physics step (N·s).
#pragma once

#include <string>

struct TreeParam {
    std::string key;
    float breakForce0 = 0;  // root anchor to the first piece
    float breakForce1 = 0;  // above the first piece
    float breakForce2 = 0;
    float breakForce3 = 0;  // the fourth joint and every one above
    float weldDamping = 0;
    float weldFrequency = 0;  // Hz
    float rootDensity = 0;
};

struct BridgeParam {
    std::string key;
    float value1 = 0, value2 = 0, value3 = 0;  // kept; queried by nothing
};

struct Bridge2Param {
    std::string key;
    float rollerDensity = 0;
    float rollerFriction = 0;
    float rollerRestitution = 0;
    float maxMotorTorque = 0;  // N·m
    float motorSpeed = 0;      // rad/s
    float rollerRadius = 0;    // m
};

struct IcicleParam {
    std::string key;
    float unused1 = 0;
    float breakForce1 = 0, breakForce2 = 0, breakForce3 = 0;  // the top joint's threshold is fixed at 1.0
};
