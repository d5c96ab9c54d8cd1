// HudSink: the figures the race's HUD shows, as the car and the scene's rules hand them over. The HUD
// layer implements it; whoever reports a figure needs nothing else of the HUD or of the scene.
#pragma once

class HudSink {
public:
    virtual void setCoinCount(int coins) = 0;
    // p in percent of the tank.
    virtual void setGasPercentage(float p) = 0;
    // Metres: the car's distance, the next checkpoint and the map's best.
    virtual void setCurDistanceInfo(int cur, int next, int best) = 0;
    virtual void showCheckPointBonusInfo(int coins) = 0;
    virtual void showMidAirBonusInfo(int coins) = 0;
    virtual void showFlipBonusInfo(int coins) = 0;
    // Head-to-head progress bar markers, percent of the level.
    virtual void setLevelPercentage(float p) = 0;
    virtual void setGhostPercentage(float p) = 0;

protected:
    ~HudSink() = default;
};
