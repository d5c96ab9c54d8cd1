// RaceCar: what the race scene asks of the car it drives, so the scene's loop, camera and pedals are
// built and tested before the car itself. HeroCar implements it (a body node of type 13 made by the
// level object factory from the level's "herocar" shape); a test car can stand in for it.
#pragma once

#include <string>
#include <vector>

#include "game/bodynode/BodyNode.h"
#include "game/levelsvg/GameNodeTypes.h"
#include "game/util/WorldLimits.h"

namespace CARGAME {
struct REP_POS_SEQUENCE;
}

class RaceCar : public BodyNode {
public:
    // Switches every body of the car on or off and shows or hides the drawn car.
    virtual void setCarActive(bool active) = 0;
    // The pedal now in effect: forward, back or normal animation of the drawn car.
    virtual void playAnimation(OperateState operate) = 0;
    // The zoom the car wants (1.0 at rest, smaller with speed); the camera moves towards it.
    virtual float getSceneScale() = 0;
    virtual void stopMotorSound() = 0;
    // Puts the car back on its wheels where it is (a PvP crash).
    virtual void reviveCar() = 0;
    // Metres from the start along x.
    virtual float getRacingDistance() = 0;
    // The car's key in the car catalogue.
    virtual const std::string& getCarKey() const = 0;
    // Run totals and fuel, for the race summary.
    virtual int getTotalFlips() const = 0;
    virtual int getTotalAirBonuses() const = 0;
    virtual float getGas() const = 0;
    // Fuel left in percent of the tank, as the HUD's gauge shows it (a car without a tank: 0).
    virtual float getGasPercentage() const { return 0; }
    // For the replay: the names of the car model's bodies except "ignore", in model order (a name may
    // repeat), and one sample of every such body's pose. A car without a model records nothing.
    virtual std::vector<std::string> getComponentNames() const { return {}; }
    virtual void samplingPosAngleInfo(CARGAME::REP_POS_SEQUENCE& sample) { (void)sample; }
    // False once a body of the car has a non-finite or out-of-range position, angle or velocity: the
    // race scene then ends the run unpaid (bad level numbers can reach the car through the world).
    virtual bool hasFinitePose() const { return !getBody() || WorldLimits::isFinitePose(*getBody()); }

    int getBodyNodeType() override { return kBodyNodeTypeHeroCar; }
};
