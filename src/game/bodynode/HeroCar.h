// HeroCar: the player's car in the race scene, a body node (type 13) on the car model's chassis. The
// level object factory makes it on the level's "herocar" placeholder; set-up replaces the placeholder by
// the model "car_json/<key>.json" (b2dJsonCar), tunes masses, springs, tyres, motors, downforce, fuel and
// air control from the catalogue levels of the car's save row, and builds the wheel nodes, the stick
// node, the drawn car and the dirt sprays. Each frame it drives the wheels from the pedal state, feeds
// the motors' reaction torque back into the chassis, keeps a wall 80 m behind the furthest point
// reached, counts air time, flips and fuel, plays the engine sound and keeps the drawn car on its bodies.
// World units are metres, seconds and radians; nodes are in pixels (48 per metre) and degrees.
// Contacts of the chassis are recorded inside the step; everything that reacts to them runs after it.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "game/bodynode/CarContact.h"
#include "game/bodynode/RaceCar.h"

namespace kengine {
class ParticleSystem;
}
class b2dJsonCar;
class b2Joint;
class b2WheelJoint;
class CarLayoutNode;
class StickNode;
class WheelNode;

// A wheel's tuned physics, one per entry of the catalogue's wheel list.
struct WheelPhysicsParam {
    float fFriction = 0;        // tyre friction
    float fDampingRatio = 0;    // spring damping ratio
    float fFrequencyHz = 0;     // spring frequency
    float fMotorSpeed = 0;      // rad/s at full throttle (top speed / radius)
    float fMaxMotorTorque = 0;  // N·m
    float fRadius = 0;          // m
    bool bDriveForward = false;
    bool bDriveBackward = false;
};

// A joint that breaks under load (an attachment of the car).
struct AttachmentJointParam {
    bool bBroken = false;
    bool bDestroyed = false;
    float fMaxForce = 6.0f;  // reaction force for an inverse time step of 1 (the step's impulse)
    b2Joint* pJoint = nullptr;
};

struct HeroCarPosTime {
    float x = 0, y = 0;  // m
    float time = 0;      // s since set-up
};

class HeroCar : public RaceCar {
public:
    explicit HeroCar(const std::string& carKey);
    // A car not yet set up (autoreleased); initWithBody binds it.
    static HeroCar* create(const std::string& carKey);
    ~HeroCar() override;

    // Set-up on the level's placeholder body (queued for removal). False when the body-node set-up
    // fails or the car model has no "carBody" (logged; nothing of the model is left in the world).
    bool initWithBody(b2Body* placeholder, RaceWorld* game) override;
    // Once per frame outside watch mode: sub-steps, rules, drawn car.
    void update(float dt) override;

    void beginContact(b2Contact* contact) override;
    void endContact(b2Contact* contact) override;
    void preSolveContact(b2Contact* contact, const b2Manifold* oldManifold) override;

    // --- RaceCar
    void setCarActive(bool active) override;
    void playAnimation(OperateState operate) override;
    float getSceneScale() override;
    void stopMotorSound() override;
    void reviveCar() override;
    float getRacingDistance() override;
    const std::string& getCarKey() const override { return m_strCarKey; }
    int getTotalFlips() const override { return m_nTotalFlips; }
    int getTotalAirBonuses() const override { return m_nTotalAirBonuses; }
    float getGas() const override { return m_fGas; }
    std::vector<std::string> getComponentNames() const override;
    // Pixels (the body origin × 48) and the node rotation −angle × 57.29578; the first body of a name wins.
    void samplingPosAngleInfo(CARGAME::REP_POS_SEQUENCE& sample) override;
    bool hasFinitePose() const override;

    // Pixels: the chassis position × 48 (the background follows it).
    kengine::Vec2 getSmoothCarPosition() const;
    // A fuel can: fuel up to the tank size.
    void addGas(float amount);

    // --- the steps of set-up and of the frame (public so that tests can drive them one by one)
    void initCarPhysicsParam(const std::string& carKey);
    void initFilterGroup();
    void createStaticBlockBody();
    void move(OperateState op, float dt);
    void brake();
    void applyForceToCar();
    void updateCollisions();
    void updateWheelMidAirTime(float dt);
    void updateCarBodyAngularVelocity(float dt);
    void updateHeroGas(float dt);
    void updateMotorSound(float dt);
    void updateGasEffectFlag(float dt);
    void AnalyzeCarAvgSpeed(float dt);
    // Every wheel node reports that it touches nothing ground-like.
    bool allWheelsInAir() const;
    // Every wheel node is above the stick node.
    bool isUpsideDown() const;
    // Pure rules, for tests and tools.
    static float sceneScaleForSpeed(float avgSpeed);
    static int airBonusCoins(int bonusIndex) { return 50 * (bonusIndex + 1); }

    b2dJsonCar* getCarLoader() const { return m_pCarLoader; }
    float getGasPercentage() const override { return m_fGasPercentage; }

    // --- members (see the tuning and rule descriptions in HeroCar.cpp)
    std::string m_strCarKey;
    CarLayoutNode* m_pCarNode = nullptr;  // child of the game layer at z -7 (also retained here)
    struct DrawnPart {
        b2Body* body;
        kengine::Node* part;  // m_pCarNode's part of that name
    };
    // The named bodies that m_pCarNode draws, in the loader's table order.
    const std::vector<DrawnPart>& drawnParts();
    std::vector<DrawnPart> m_vecDrawnParts;
    size_t m_nDrawnPartsTableSize = size_t(-1);  // the table size m_vecDrawnParts was made from
    kengine::ParticleSystem* m_pDirtEffect1 = nullptr;
    kengine::ParticleSystem* m_pDirtEffect2 = nullptr;
    bool m_bDirt1 = false, m_bDirt2 = false;
    float m_fMinRotationAirTime = 0;
    int m_nMotorSoundId = 0;
    b2World* m_pWorld = nullptr;
    float m_fElapsed = 0;
    CarContactTable m_contacts;
    b2dJsonCar* m_pCarLoader = nullptr;  // owned
    float m_fGasCapacity = 1000, m_fGas = 1000;
    float m_fGasConsumption = 1.0f;
    float m_fMaxX = 0;
    b2Body* m_pBlockBody = nullptr;
    float m_fGravityScaleInAir = 1.0f;
    b2Vec2 m_startPos{0, 0};
    std::map<std::string, b2Vec2> m_posInitWheelBodyMap;
    std::map<b2Body*, b2Vec2> m_mapRiderInitPos;
    std::map<b2Body*, b2Vec2> m_mapCarBodyInitPos;
    std::map<b2Body*, b2Vec2> m_mapRiderOffsets;
    float m_fAirTime = 0;
    float m_fLandingSoundTimer = 10;
    StickNode* m_pStickNode = nullptr;
    std::map<std::string, WheelNode*> m_mapWheelNodes;
    std::map<std::string, b2Body*> m_mapWheelBodies;
    std::map<std::string, b2WheelJoint*> m_mapWheelJoints;
    std::map<std::string, WheelPhysicsParam> m_mapWheelParams;
    std::map<b2Joint*, AttachmentJointParam> m_mapBreakableJoints;
    float m_fTorqueReactionFactor = 0;
    float m_fDownForce = 0;
    float m_fDownForceAirTime = 0;
    float m_fTotalMass = 0;
    float m_fFourWD = 0;
    float m_fMaxAngularSpeed = 0, m_fAngularAcceleration = 0;
    bool m_bMotorSoundPlaying = false;
    float m_fThrottle = 0;
    bool m_bAccelerating = false;
    float m_fAvgSpeed = 0;
    std::deque<HeroCarPosTime> m_posTimes;
    float m_fPosSampleTimer = 0, m_fStepAccumulator = 0;
    bool m_bAirborne = false;
    float m_fTakeoffAngle = 0;
    float m_fLastFlipValue = 0;
    float m_fLastAirBonusTime = 0;
    int m_nAirBonusCount = 0;
    float m_fLastFlips = 0;
    int m_nTotalFlips = 0;
    int m_nTotalAirBonuses = 0;
    kengine::Vec2 m_stuckCheckPos;
    float m_fStuckTimer = 0;
    bool m_bBodyFree = true;

    static constexpr float kStepTime = 1.0f / 60.0f;
    static constexpr float kWallDistance = 80.0f;  // m behind the furthest point reached

private:
    // The parameters of a wheel that drives, or null (reported once per wheel).
    const WheelPhysicsParam* drivenWheelParam(const std::string& jointName);
    void scaleMass(b2Body* body, float factor);
    void destroyLoadedBodies();
    kengine::ParticleSystem* readDirtEffect(const std::string& file);

    float m_fGasPercentage = 100;
    std::set<std::string> m_setReportedWheels;
    // Nodes this car drives; they are children of the game layer, kept here so that the car never
    // reaches a node the scene graph already let go.
    std::vector<kengine::RefPtr<kengine::Node>> m_vecOwnedNodes;
};
