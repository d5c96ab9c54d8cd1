#include "game/bodynode/HeroCar.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/layout/LayoutReader.h"
#include "engine/scene/Layer.h"
#include "engine/ui/ParticleSystem.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/audio/MotorAudioHelper.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/bodynode/HudSink.h"
#include "game/bodynode/RaceWorld.h"
#include "game/bodynode/RayCastClosestCallback.h"
#include "game/bodynode/StickNode.h"
#include "game/bodynode/WheelNode.h"
#include "game/data/GameDataLoader.h"
#include "game/database/DBHandler.h"
#include "game/rubestuff/b2dJsonCar.h"
#include "game/util/GameUtil.h"
#include "protocol/CarGameRepObj.h"

using namespace kengine;

namespace {

// Three quarters of a turn count as one flip.
constexpr float kFlipAngle = 4.712389f;
// Catalogue angles in degrees become radians by this divisor.
constexpr float kDegreesPerRadian = 57.3f;
constexpr float kNodeDegreesPerRadian = 57.2958f;

// A level's record of a catalogue table: the level itself, else the nearest lower level, else the
// lowest; a missing level is logged. An empty table gives a zero record.
template <typename T>
T levelRecord(const std::map<int, T>& table, int level, const char* what) {
    bool exact = false;
    const T* rec = GameDataLoader::findLevel(table, level, &exact);
    if (!exact)
        log("HeroCar: no %s level %d in the car catalogue; %s", what, level,
            rec ? "the nearest level is used" : "zero values are used");
    return rec ? *rec : T();
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

HeroCar::HeroCar(const std::string& carKey) : m_strCarKey(carKey) {}

HeroCar* HeroCar::create(const std::string& carKey) {
    auto* car = new HeroCar(carKey);
    car->autorelease();
    return car;
}

HeroCar::~HeroCar() {
    stopMotorSound();
    delete m_pCarLoader;
}

// ------------------------------------------------------------------------------------------ set-up

bool HeroCar::initWithBody(b2Body* placeholder, RaceWorld* game) {
    if (!placeholder || !game || !BodyNode::initWithBody(placeholder, game)) return false;
    m_startPos = placeholder->GetPosition();
    setReportContacts(kReportBeginContact | kReportEndContact | kReportPreSolve);
    setPreferredParent(2);
    setTouchable(false);
    m_pWorld = game->getWorld();
    m_contacts.clear();
    m_fElapsed = 0;
    m_fPosSampleTimer = 0;

    // The placeholder only marks the start; the model replaces it.
    destroyAllFixturesFromBody(placeholder);
    placeholder->GetUserData().pointer = 0;
    game->removeB2Body(placeholder);
    setBody(nullptr);

    delete m_pCarLoader;
    m_pCarLoader = new b2dJsonCar();
    std::string path = "car_json/" + m_strCarKey + ".json";
    b2Body* main = m_pCarLoader->readCarFromFile(path.c_str(), placeholder, m_pWorld, true);
    if (!main) {
        log("HeroCar: %s gives no \"carBody\"; the car cannot race", path.c_str());
        destroyLoadedBodies();
        return false;
    }
    setBody(main);
    m_pCarLoader->clearIgnoreBodies();
    main->GetUserData().pointer = reinterpret_cast<uintptr_t>(this);

    b2Vec2 offset = m_startPos - main->GetPosition();

    m_nTotalFlips = 0;
    m_nTotalAirBonuses = 0;
    m_fAirTime = 0;
    m_fThrottle = 0;
    m_bAccelerating = false;
    m_bMotorSoundPlaying = false;
    m_fGravityScaleInAir = 1.0f;

    initCarPhysicsParam(m_strCarKey);

    // The stick: the part whose contact with the ground ends the run.
    if (b2Body* stickBody = m_pCarLoader->getStickBody()) {
        StickNode* stick = StickNode::create();
        stick->setStickJoint(m_pCarLoader->getStickJoint());
        if (stick->initWithBody(stickBody, game)) {
            game->getGameLayer()->addChild(stick, 1);
            m_pStickNode = stick;
            m_vecOwnedNodes.emplace_back(stick);
            std::vector<b2Joint*> soften;
            const auto& breakable = m_pCarLoader->m_vecAttachmentJoints;
            for (b2Joint* j : m_pCarLoader->getCreatedJoints())
                if (std::find(breakable.begin(), breakable.end(), j) == breakable.end()) soften.push_back(j);
            stick->setBreakJoints(m_pCarLoader->m_vecStickJoints);
            stick->setSoftenJoints(soften);
            stick->setCarLoader(m_pCarLoader);
        }
    } else {
        log("HeroCar: %s has no \"stick\"; the driver cannot crash", path.c_str());
    }

    for (b2Joint* j : m_pCarLoader->m_vecAttachmentJoints) {
        AttachmentJointParam p;
        p.pJoint = j;
        m_mapBreakableJoints.emplace(j, p);
    }

    for (const auto& e : m_pCarLoader->m_mapCarBodies) {
        e.first->SetTransform(e.first->GetPosition() + offset, 0);
        m_mapCarBodyInitPos[e.first] = e.first->GetPosition();
    }
    for (const auto& e : m_pCarLoader->m_mapRiderBodies) {
        e.first->SetTransform(e.first->GetPosition() + offset, 0);
        m_mapRiderInitPos[e.first] = e.first->GetPosition();
        m_mapRiderOffsets[e.first] = main->GetPosition() - e.first->GetPosition();
    }
    m_mapWheelBodies = m_pCarLoader->m_mapWheelBodies;
    m_mapWheelJoints = m_pCarLoader->m_mapWheelJoints;

    for (const auto& e : m_mapWheelBodies) {
        const std::string& name = e.first;
        b2Body* wheel = e.second;
        WheelNode* node = WheelNode::create();
        if (node->initWithBody(wheel, game)) {
            game->getGameLayer()->addChild(node, 1);
            m_mapWheelNodes[name] = node;
            m_vecOwnedNodes.emplace_back(node);
        }
        wheel->SetTransform(wheel->GetPosition() + offset, 0);
        m_posInitWheelBodyMap[name] = wheel->GetPosition();
        auto param = m_mapWheelParams.find(name);
        KASSERT(param != m_mapWheelParams.end(), "HeroCar::initCarPhysicsParam -1- error");
        auto joint = m_mapWheelJoints.find("wheelJoint" + name.substr(5));
        KASSERT(joint != m_mapWheelJoints.end(), "HeroCar::initCarPhysicsParam -2- error");
        if (param == m_mapWheelParams.end() || joint == m_mapWheelJoints.end()) continue;
        // The springs keep their frequency and ratio meaning; JointSprings turns them into stiffness
        // and damping from the effective mass before every step.
        m_pCarLoader->getSprings().setSpring(joint->second, param->second.fFrequencyHz,
                                             param->second.fDampingRatio);
        for (b2Fixture* f = wheel->GetFixtureList(); f; f = f->GetNext())
            f->SetFriction(param->second.fFriction);
    }

    CarInfo_Config config = GameDataLoader::m_instance.getCarConfig(m_strCarKey);
    m_fTorqueReactionFactor = config.fTorqueReactionFactor;

    CarInfo_DB row = DBHandler::m_instance.isCarUnlocked(m_strCarKey)
                         ? DBHandler::m_instance.getCarDBByKey(m_strCarKey)
                         : DBHandler::defaultCarRow(m_strCarKey);
    Power_Config power = levelRecord(GameDataLoader::m_instance.getPowerTable(), row.nPower, "POWER");
    // A tank of at least 1, so the fuel gauge never divides by zero.
    m_fGasCapacity = m_fGas = static_cast<float>(std::max(power.nGas, 1));
    m_fGasPercentage = 100;

    initFilterGroup();

    m_pCarNode = CarLayoutNode::node(config.strLayoutPath);
    if (m_pCarNode) {
        m_pCarNode->setPosition(0, 0);
        game->getGameLayer()->addChild(m_pCarNode, -7);
        m_vecOwnedNodes.emplace_back(m_pCarNode);
    } else {
        log("HeroCar: no drawn car for %s (layout \"%s\")", m_strCarKey.c_str(),
            config.strLayoutPath.c_str());
    }

    createStaticBlockBody();

    std::string dirt = contains(game->getTheme(), "snow") ? "ccb/car_dirt_snow.ccbi" : "ccb/car_dirt.ccbi";
    m_pDirtEffect1 = readDirtEffect(dirt);
    m_pDirtEffect2 = readDirtEffect(dirt);

    // A model saved asleep would not settle on its springs before the first touch.
    for (b2Body* b : m_pCarLoader->getCreatedBodies()) b->SetAwake(true);
    return true;
}

void HeroCar::destroyLoadedBodies() {
    if (!m_pCarLoader) return;
    std::vector<b2Body*> bodies = m_pCarLoader->getCreatedBodies();
    for (b2Body* b : bodies) m_pCarLoader->destroyBody(b);
}

ParticleSystem* HeroCar::readDirtEffect(const std::string& file) {
    LayoutReader reader;
    Node* root = reader.readNodeGraphFromFile(file, nullptr, Size(0, 0));
    auto* ps = dynamic_cast<ParticleSystem*>(root);
    if (!ps) {
        if (root) log("HeroCar: %s is not a particle system; no spray", file.c_str());
        return nullptr;
    }
    // The car advances the spray itself, frame by frame with the race.
    ps->setAutoUpdate(false);
    ps->stopSystem();
    m_pGame->getGameLayer()->addChild(ps, -6);
    m_vecOwnedNodes.emplace_back(ps);
    return ps;
}

void HeroCar::scaleMass(b2Body* body, float factor) {
    if (!body || body->GetType() != b2_dynamicBody) return;
    b2MassData md;
    body->GetMassData(&md);
    float oldMass = md.mass;
    md.mass *= factor;
    // The rotational inertia about the body origin stays as it was. Box2D asserts when that leaves no
    // inertia about the centre of mass (an origin far from the centre and a factor above 1); then the
    // inertia about the centre is scaled with the mass instead.
    float c2 = b2Dot(md.center, md.center);
    if (md.I > 0 && md.I - md.mass * c2 <= 0.0f) md.I = (md.I - oldMass * c2) * factor + md.mass * c2;
    if (md.mass > 0) body->SetMassData(&md);
}

void HeroCar::initCarPhysicsParam(const std::string& carKey) {
    const GameDataLoader& cat = GameDataLoader::m_instance;
    CarInfo_DB row;
    if (DBHandler::m_instance.isCarUnlocked(carKey)) {
        row = DBHandler::m_instance.getCarDBByKey(carKey);
    } else {
        KASSERT(false, "find carKey from db failed!");
        // A car the player does not own races at its starting levels.
        row = DBHandler::defaultCarRow(carKey);
    }
    m_fTotalMass = 0;
    b2Body* main = m_pBody;

    float w = levelRecord(cat.getWeightFactorTable(), row.nWeightFactor, "WEIGHTFACTOR").fWeightFactor;
    scaleMass(main, w);
    if (main) m_fTotalMass += main->GetMass();
    m_fGravityScaleInAir =
        levelRecord(cat.getGravityScaleTable(), row.nGravityScale, "GRAVITYSCALE").fGravityScale;
    for (const auto& e : m_pCarLoader->m_mapWheelBodies) {
        scaleMass(e.second, w);
        m_fTotalMass += e.second->GetMass();
    }

    CarInfo_Config config = cat.getCarConfig(carKey);
    float speed = levelRecord(cat.getEngineTable(), row.nEngine, "ENGINE").fSpeed;
    Suspension_Config susp = levelRecord(cat.getSuspensionTable(), row.nSuspension, "SUSPENSION");
    log("suspensionConfig: nLevel: %d, fDampingCoef: %.2f, fFrequenceCoef: %.2f", susp.nLevel,
        static_cast<double>(susp.fDampingCoef), static_cast<double>(susp.fFrequenceCoef));
    float friction = levelRecord(cat.getTireTable(), row.nTire, "TIRE").fFriction;
    DownForce_Config down = levelRecord(cat.getDownForceTable(), row.nDownForce, "DOWNFORCE");
    m_fFourWD = levelRecord(cat.getFourWDTable(), row.nFourWD, "4WD").fFourWD;
    m_fDownForceAirTime = down.fAirTime;
    m_fDownForce = down.fForce * m_fTotalMass;

    MidAir_Config air = levelRecord(cat.getMidAirTable(), row.nMidAir, "ROTATION");
    m_fMaxAngularSpeed = air.fMaxAngularSpeed / kDegreesPerRadian;
    m_fAngularAcceleration = air.fAngularAcceleration / kDegreesPerRadian;
    m_fMinRotationAirTime = air.fMinAirTime * config.fRotationFactor;

    m_mapWheelParams.clear();
    for (const std::string& entry : GameUtil::split(config.strWheels, ";")) {
        if (entry.empty()) continue;
        size_t colon = entry.find(':');
        std::string name = entry.substr(0, colon);
        std::string flags = colon == std::string::npos ? "" : entry.substr(colon + 1);
        size_t slash = flags.find('/');
        std::string forward = flags.substr(0, slash);
        std::string backward = slash == std::string::npos ? "" : flags.substr(slash + 1);
        auto body = m_pCarLoader->m_mapWheelBodies.find(name);
        if (body == m_pCarLoader->m_mapWheelBodies.end()) {
            log("HeroCar: the wheel list names \"%s\", which the car model lacks", name.c_str());
            continue;
        }
        b2Fixture* f = body->second->GetFixtureList();
        if (!f || f->GetType() != b2Shape::e_circle) {
            KASSERT(false, "wheelNode's shape should be circle");
            continue;
        }
        float r = f->GetShape()->m_radius;
        if (r <= 0) continue;  // no radius, no motor speed
        WheelPhysicsParam p;
        p.fFriction = friction;
        p.fDampingRatio = config.fDampingRatio * susp.fDampingCoef;
        p.fFrequencyHz = config.fSpringFrequency * susp.fFrequenceCoef;
        p.fMotorSpeed = speed / r;
        p.fMaxMotorTorque = std::fabs(-12.0f * m_fTotalMass * friction * r);
        p.fRadius = r;
        p.bDriveForward = forward == "yes";
        p.bDriveBackward = backward == "yes";
        m_mapWheelParams.emplace(name, p);
    }
}

void HeroCar::initFilterGroup() {
    auto setGroup = [](b2Body* b, int16 group) {
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            b2Filter filter = f->GetFilterData();
            filter.groupIndex = group;
            f->SetFilterData(filter);
        }
    };
    for (const auto& e : m_pCarLoader->m_mapCarBodies) setGroup(e.first, kFilterGroupCarParts);
    for (const auto& e : m_pCarLoader->m_mapWheelBodies) setGroup(e.second, kFilterGroupCarParts);
    for (const auto& e : m_pCarLoader->m_mapRiderBodies)
        setGroup(e.first, contains(e.second, "attachment") ? 3 : kFilterGroupCarParts);
    // The driver and the stick meet only the ground's category.
    for (const auto& e : m_pCarLoader->m_mapHumanStickBodies)
        for (b2Fixture* f = e.first->GetFixtureList(); f; f = f->GetNext()) {
            b2Filter filter;
            filter.categoryBits = 0x0100;
            filter.maskBits = 0x0001;
            filter.groupIndex = kFilterGroupCarParts;
            f->SetFilterData(filter);
        }
}

void HeroCar::createStaticBlockBody() {
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position.Set(-1, 0);
    m_pBlockBody = m_pWorld->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 300.0f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.friction = 0;
    fd.restitution = 0;
    fd.density = 0;
    fd.filter.categoryBits = kFilterCategoryDefault;
    fd.filter.maskBits = kFilterMaskAll;
    fd.filter.groupIndex = kFilterGroupWorldPieces;
    m_pBlockBody->CreateFixture(&fd);
}

// ------------------------------------------------------------------------------------------ frame

void HeroCar::update(float dt) {
    m_fElapsed += dt;
    if (!m_pGame || !m_pBody) return;
    GameState state = m_pGame->getGameState();
    if (state != kGameStateReady && state != kGameStateRacing && state != kGameStateEnding) return;

    m_fStepAccumulator += dt;
    while (m_fStepAccumulator >= kStepTime) {
        m_fStepAccumulator -= kStepTime;
        m_pCarLoader->getSprings().update();
        for (const auto& e : m_mapWheelJoints) {
            b2WheelJoint* j = e.second;
            float t = j->GetReactionTorque(60.0f);
            b2Body* body = nullptr;
            if (m_pCarLoader->m_mapCarBodies.count(j->GetBodyA()))
                body = j->GetBodyA();
            else if (m_pCarLoader->m_mapCarBodies.count(j->GetBodyB()))
                body = j->GetBodyB();
            if (!body || body->GetType() != b2_dynamicBody) continue;
            body->SetAwake(true);
            body->ApplyTorque(t * m_fTorqueReactionFactor, true);
        }
        for (const auto& e : m_mapWheelNodes) e.second->update(kStepTime);
        if (m_pStickNode) m_pStickNode->update(kStepTime);
        updateCollisions();
    }

    if (state == kGameStateRacing) {
        b2Vec2 p = m_pBody->GetPosition();
        if (p.x < -50) m_pGame->carDie();
        if (p.y < -10) m_pGame->carDie();
        if (m_pGame->getMapType() != 0 && p.x > m_pGame->getLevelLength()) m_pGame->EndNodeTouchedByHero();
        m_fMaxX = std::max(m_fMaxX, p.x);
        move(m_pGame->getOperateState(), dt);
        updateHeroGas(dt);
        if (m_pBlockBody && m_fMaxX - m_pBlockBody->GetPosition().x > kWallDistance)
            m_pBlockBody->SetTransform(b2Vec2(std::max(m_fMaxX - kWallDistance, -1.0f), p.y - 1), 0);
        updateMotorSound(dt);
        AnalyzeCarAvgSpeed(dt);
        updateWheelMidAirTime(dt);
        updateCarBodyAngularVelocity(dt);
        applyForceToCar();
        updateGasEffectFlag(dt);
    } else if (state == kGameStateReady) {
        // Waiting for the first touch it stands on its brake: free-rolling wheels would turn the bounce
        // of its settling into a creep along the level start. The first pedal hands the wheels to move().
        brake();
    }

    if (m_pCarNode) {
        for (const DrawnPart& e : drawnParts()) {
            e.part->setPosition(e.body->GetPosition().x * PTM_RATIO, e.body->GetPosition().y * PTM_RATIO);
            e.part->setRotation(-e.body->GetAngle() * kNodeDegreesPerRadian);
        }
    }
}

const std::vector<HeroCar::DrawnPart>& HeroCar::drawnParts() {
    // Looked up by name once, not every frame; the table only shrinks (a destroyed body leaves it).
    const auto& table = m_pCarLoader->getBodyNameTable();
    if (m_nDrawnPartsTableSize != table.size()) {
        m_vecDrawnParts.clear();
        for (const auto& e : table)
            if (Node* part = m_pCarNode->getPart(e.second)) m_vecDrawnParts.push_back({e.first, part});
        m_nDrawnPartsTableSize = table.size();
    }
    return m_vecDrawnParts;
}

std::vector<std::string> HeroCar::getComponentNames() const {
    std::vector<std::string> names;
    if (!m_pCarLoader) return names;
    for (const auto& e : m_pCarLoader->getBodyNameTable())
        if (e.second != "ignore") names.push_back(e.second);
    return names;
}

void HeroCar::samplingPosAngleInfo(CARGAME::REP_POS_SEQUENCE& sample) {
    if (!m_pCarLoader) return;
    for (const auto& e : m_pCarLoader->getBodyNameTable()) {
        if (e.second == "ignore") continue;
        CARGAME::POSANGLE pose;
        pose.pos = Vec2(e.first->GetPosition().x * PTM_RATIO, e.first->GetPosition().y * PTM_RATIO);
        pose.fAngle = -(e.first->GetAngle() * 57.29578f);
        sample.mapPosAngle.emplace(e.second, pose);
    }
}

bool HeroCar::allWheelsInAir() const {
    for (const auto& e : m_mapWheelNodes)
        if (!e.second->m_bInAir) return false;
    return true;
}

bool HeroCar::isUpsideDown() const {
    if (!m_pStickNode || m_mapWheelNodes.empty()) return false;
    for (const auto& e : m_mapWheelNodes)
        if (e.second->getPositionY() <= m_pStickNode->getPositionY()) return false;
    return true;
}

const WheelPhysicsParam* HeroCar::drivenWheelParam(const std::string& jointName) {
    // "wheelJoint<N>" drives "wheel<N>"; appended in place, as this runs for every wheel each frame.
    std::string wheel = "wheel";
    if (jointName.size() > 10) wheel.append(jointName, 10, std::string::npos);
    auto it = m_mapWheelParams.find(wheel);
    if (it != m_mapWheelParams.end()) return &it->second;
    // A wheel without parameters stays out of driving and braking; say so once.
    if (m_setReportedWheels.insert(jointName).second) KASSERT(false, "itParam==m_mapWheelParams.end()");
    return nullptr;
}

void HeroCar::move(OperateState op, float dt) {
    bool inAir = allWheelsInAir();
    for (const auto& e : m_mapCarBodyInitPos) e.first->SetGravityScale(inAir ? m_fGravityScaleInAir : 1.0f);

    if (op == kOperateNone) {
        for (const auto& e : m_mapWheelJoints) e.second->EnableMotor(false);
        m_fThrottle -= dt;
        m_bAccelerating = false;
        return;
    }
    if (inAir) m_fThrottle += m_bAccelerating ? dt : -dt;

    float dir = op == kOperateBrake ? -1.0f : 1.0f;
    b2Vec2 v = m_pBody->GetLinearVelocity();
    float s = v.Length();
    if (s >= 1.0f && ((op == kOperateAccelerate && v.x <= 0) || (op == kOperateBrake && v.x >= 0))) {
        m_fThrottle -= dt;
        m_bAccelerating = false;
        brake();
        return;
    }
    m_fThrottle += dt;
    m_bAccelerating = true;
    for (const auto& e : m_mapWheelJoints) {
        const WheelPhysicsParam* p = drivenWheelParam(e.first);
        if (!p) continue;
        bool marked = op == kOperateBrake ? p->bDriveBackward : p->bDriveForward;
        float k = marked ? 2.0f : 2.0f * m_fFourWD;
        b2WheelJoint* j = e.second;
        j->EnableMotor(true);
        if (s > p->fMotorSpeed * p->fRadius) j->EnableMotor(false);  // top speed reached
        j->SetMotorSpeed(-p->fMotorSpeed * dir);
        j->SetMaxMotorTorque(k * p->fMaxMotorTorque);
    }
}

void HeroCar::brake() {
    for (const auto& e : m_mapWheelJoints) {
        const WheelPhysicsParam* p = drivenWheelParam(e.first);
        if (!p) continue;
        e.second->EnableMotor(true);
        e.second->SetMotorSpeed(0);
        e.second->SetMaxMotorTorque(p->fMaxMotorTorque);
    }
}

void HeroCar::applyForceToCar() {
    bool inAir = allWheelsInAir();
    if (inAir && m_fAirTime >= m_fDownForceAirTime) return;
    if (!m_pBody || m_pBody->GetType() != b2_dynamicBody) return;
    float a = m_pBody->GetAngle() - b2_pi / 2;
    b2Vec2 f = inAir ? b2Vec2(0, -m_fDownForce) : m_fDownForce * b2Vec2(std::cos(a), std::sin(a));
    m_pBody->ApplyForceToCenter(f, true);
}

// ------------------------------------------------------------------------------------------ contacts

void HeroCar::beginContact(b2Contact* contact) {
    m_contacts.add(contact, m_pBody, "Hero: Box2d bug.(HeroCar::beginContact)",
                   "LevelSVG: Can't find an empty place in the contacts.(HeroCar::beginContact)");
}

void HeroCar::endContact(b2Contact* contact) { m_contacts.remove(contact, m_pBody); }

void HeroCar::preSolveContact(b2Contact* contact, const b2Manifold*) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    KASSERT(a != b && a->GetBody() != b->GetBody(), "preSolveContact: BOX2D bug");
    for (auto& e : m_mapBreakableJoints) {
        AttachmentJointParam& p = e.second;
        if (p.bDestroyed) continue;
        // The step's impulse; exactly the limit holds.
        if (p.pJoint->GetReactionForce(1.0f).Length() > p.fMaxForce) p.bBroken = true;
    }
}

void HeroCar::updateCollisions() {
    m_bBodyFree = true;
    BodyNode* touched[CarContactTable::kSlots];
    int n = m_contacts.touchedNodes(touched, CarContactTable::kSlots);
    for (int i = 0; i < n; ++i) {
        touched[i]->touchedByHero();
        int type = touched[i]->getBodyNodeType();
        if (WheelNode::isGroundLike(type)) m_bBodyFree = false;
    }
    for (auto& e : m_mapBreakableJoints) {
        AttachmentJointParam& p = e.second;
        if (!p.bBroken || p.bDestroyed) continue;
        p.bBroken = false;
        p.bDestroyed = true;
        // Through the loader, so no table of it keeps the destroyed joint.
        if (!m_pCarLoader->destroyJoint(p.pJoint) && m_pWorld) m_pWorld->DestroyJoint(p.pJoint);
    }
}

// ------------------------------------------------------------------------------------------ state

void HeroCar::setCarActive(bool active) {
    if (!m_pCarLoader) return;
    if (b2Body* stick = m_pCarLoader->getStickBody()) stick->SetEnabled(active);
    for (const auto& e : m_pCarLoader->m_mapRiderBodies) e.first->SetEnabled(active);
    for (const auto& e : m_pCarLoader->m_mapCarBodies) e.first->SetEnabled(active);
    for (const auto& e : m_pCarLoader->m_mapWheelBodies) e.second->SetEnabled(active);
    if (m_pCarNode) m_pCarNode->setVisible(active);
}

void HeroCar::playAnimation(OperateState operate) {
    if (!m_pCarNode) return;
    if (operate == kOperateAccelerate)
        m_pCarNode->playForwardAnimation();
    else if (operate == kOperateBrake)
        m_pCarNode->playBackAnimation();
    else
        m_pCarNode->playNormalAnimation();
}

void HeroCar::reviveCar() {
    if (!m_pBody || !m_pWorld) return;
    b2Vec2 p = m_pBody->GetPosition();
    RayCastClosestCallback up, down;
    m_pWorld->RayCast(&up, p, p + b2Vec2(0, 2));
    m_pWorld->RayCast(&down, p, p - b2Vec2(0, 2));
    m_fGas = std::min(m_fGas + 0.1f * m_fGasCapacity, m_fGasCapacity);
    if (up.m_bHit && !down.m_bHit) p.y -= 1.5f;
    if (!up.m_bHit && down.m_bHit) p.y += 1.5f;
    m_pBody->SetTransform(p, 0);
    if (m_pBody->GetType() != b2_staticBody) m_pBody->SetLinearVelocity(b2Vec2(0, 0));
    m_pBody->SetAngularVelocity(0);
    for (const auto& e : m_mapRiderOffsets) {
        e.first->SetTransform(p - e.second, 0);
        e.first->SetLinearVelocity(b2Vec2(0, 0));
        e.first->SetAngularVelocity(0);
    }
    if (m_pStickNode) m_pStickNode->reviveJoint();
}

float HeroCar::getRacingDistance() { return getPositionX() / PTM_RATIO - m_startPos.x; }

Vec2 HeroCar::getSmoothCarPosition() const {
    if (!m_pBody) return getPosition();
    return Vec2(m_pBody->GetPosition().x * PTM_RATIO, m_pBody->GetPosition().y * PTM_RATIO);
}

void HeroCar::addGas(float amount) { m_fGas = std::min(m_fGas + amount, m_fGasCapacity); }

// ------------------------------------------------------------------------------------------ air, fuel, sound

void HeroCar::updateWheelMidAirTime(float dt) {
    if (!m_pGame || m_pGame->getRaceTime() < 3.0f) return;
    bool inAir = allWheelsInAir();
    bool upsideDown = isUpsideDown();
    m_fLandingSoundTimer += dt;

    if (m_bAirborne) {
        m_fStuckTimer += dt;
        if (m_fStuckTimer > 0.7f) {
            m_fStuckTimer = 0;
            Vec2 d = getPosition() - m_stuckCheckPos;
            if (std::sqrt(d.x * d.x + d.y * d.y) < 5.0f) {
                if (inAir && upsideDown && !m_bBodyFree) m_pGame->carDie();
                return;
            }
            m_stuckCheckPos = getPosition();
        }
    }

    float angle = m_pBody->GetAngle();
    if (inAir) {
        if (m_fAirTime < 0.1f) {
            m_bAirborne = true;
            m_fLastFlips = 0;
            m_fTakeoffAngle = angle;
            m_fLastAirBonusTime = 0;
            m_fLastFlipValue = 0;
            m_stuckCheckPos = getPosition();
            m_nAirBonusCount = 0;
        }
        if (m_bBodyFree) m_fAirTime += dt;
        int n = m_nAirBonusCount;
        float threshold = std::max(0.7f - 0.2f * n, 0.3f);
        if (m_fAirTime > threshold + m_fLastAirBonusTime) {
            m_nAirBonusCount = n + 1;
            m_fLastAirBonusTime = m_fAirTime;
            m_pGame->showMidAirBonusInfo(airBonusCoins(n));
        }
        float rot = std::fabs(angle - m_fTakeoffAngle) / kFlipAngle;
        if (rot > m_fLastFlipValue + 1) {
            m_fLastFlipValue = rot;
            m_pGame->showFlipBonusInfo(static_cast<int>(rot) * 1000);
        }
    } else {
        if (m_fAirTime > 0.7f && m_fLandingSoundTimer > 2.0f) {
            m_fLandingSoundTimer = 0;
            AudioHelper::m_instance.playSoundEffect(kSfxQueda, false);
        }
        if (m_bAirborne) m_fLastFlips = std::fabs(angle - m_fTakeoffAngle) / kFlipAngle;
        m_nTotalAirBonuses += m_nAirBonusCount;
        m_nTotalFlips += static_cast<int>(m_fLastFlips);
        m_bAirborne = false;
        m_fAirTime = 0;
        m_nAirBonusCount = 0;
        m_fLastFlips = 0;
    }
}

void HeroCar::updateCarBodyAngularVelocity(float dt) {
    if (!m_pGame) return;
    OperateState op = m_pGame->getOperateState();
    if (op == kOperateNone || !allWheelsInAir() || !m_bBodyFree || m_fAirTime < m_fMinRotationAirTime) return;
    float w = m_pBody->GetAngularVelocity();
    float sign = op == kOperateBrake ? -1.0f : 1.0f;
    if (std::fabs(w) >= 0.1f && ((op == kOperateAccelerate && w <= 0) || (op == kOperateBrake && w >= 0))) {
        m_pBody->SetAngularVelocity(w * 0.1f);
        return;
    }
    float w2 = std::clamp(w + sign * m_fAngularAcceleration * dt, -m_fMaxAngularSpeed, m_fMaxAngularSpeed);
    for (const auto& e : m_mapCarBodyInitPos) e.first->SetAngularVelocity(w2);
    for (const auto& e : m_mapWheelJoints) e.second->EnableMotor(false);
}

void HeroCar::updateHeroGas(float dt) {
    m_fGas -= dt * m_fGasConsumption;
    m_fGasPercentage = m_fGasCapacity > 0 ? m_fGas * 100.0f / m_fGasCapacity : 0.0f;
    if (HudSink* hud = m_pGame ? m_pGame->getHud() : nullptr) hud->setGasPercentage(m_fGasPercentage);
    if (m_fGas < 0) {
        m_fGas = 0;
        if (m_pGame) m_pGame->carOutOfGas();
    }
}

void HeroCar::updateMotorSound(float) {
    if (m_fThrottle <= 0 || !UserDefault::getInstance().getBoolForKey(kKeySoundOn, true)) {
        stopMotorSound();
        m_fThrottle = 0;
        return;
    }
    m_fThrottle = std::min(m_fThrottle, 2.0f);
    if (!m_bMotorSoundPlaying) {
        m_nMotorSoundId = static_cast<int>(MotorAudioHelper::m_instance.playSoundEffect(kSfxEngine, true));
        m_bMotorSoundPlaying = true;
    }
    MotorAudioHelper::m_instance.modifyPitch(m_nMotorSoundId, std::min(m_fThrottle + 0.1f, 2.0f));
}

void HeroCar::stopMotorSound() {
    if (!m_bMotorSoundPlaying) return;
    MotorAudioHelper::m_instance.stopSoundEffect(m_nMotorSoundId);
    m_bMotorSoundPlaying = false;
}

void HeroCar::updateGasEffectFlag(float dt) {
    // Keys made once: this runs every frame.
    static const std::string kWheel1 = "wheel1", kWheel2 = "wheel2";
    auto param1 = m_mapWheelParams.find(kWheel1);
    auto param2 = m_mapWheelParams.find(kWheel2);
    // Reported once per car: the spray of a missing wheel is simply left out.
    if (param1 == m_mapWheelParams.end() && m_setReportedWheels.insert("spray wheel1").second)
        KASSERT(false, "itParamWheel1==m_mapWheelParams.end()");
    if (param2 == m_mapWheelParams.end() && m_setReportedWheels.insert("spray wheel2").second)
        KASSERT(false, "itParamWheel2==m_mapWheelParams.end()");
    float s = m_pBody->GetLinearVelocity().Length();
    struct Spray {
        const std::string& wheel;
        std::map<std::string, WheelPhysicsParam>::iterator param;
        float threshold;
        bool* flag;
        ParticleSystem* effect;
    } sprays[2] = {{kWheel1, param1, 1.0f, &m_bDirt1, m_pDirtEffect1},
                   {kWheel2, param2, 2.5f, &m_bDirt2, m_pDirtEffect2}};
    for (Spray& sp : sprays) {
        *sp.flag = false;
        auto body = m_mapWheelBodies.find(sp.wheel);
        auto node = m_mapWheelNodes.find(sp.wheel);
        // A wheel missing from the model or the wheel list throws no dirt.
        if (sp.param == m_mapWheelParams.end() || body == m_mapWheelBodies.end() ||
            node == m_mapWheelNodes.end())
            continue;
        float skid = std::fabs(std::fabs(body->second->GetAngularVelocity() * sp.param->second.fRadius) - s);
        *sp.flag = skid > sp.threshold && !node->second->m_bInAir;
        if (!sp.effect) continue;
        if (*sp.flag) {
            if (!sp.effect->isActive()) sp.effect->resetSystem();
            b2Vec2 p = body->second->GetPosition();
            sp.effect->setPosition(p.x * PTM_RATIO,
                                   p.y * PTM_RATIO - 1.1f * node->second->getWheelRadius() * PTM_RATIO);
        } else if (sp.effect->isActive()) {
            sp.effect->stopSystem();
        }
        // Advanced also after it stopped, so the dirt already thrown lands and fades.
        sp.effect->update(dt);
    }
}

void HeroCar::AnalyzeCarAvgSpeed(float dt) {
    if (m_fElapsed < 2.0f) {
        m_fAvgSpeed = 0;
        return;
    }
    m_fPosSampleTimer += dt;
    if (m_fPosSampleTimer > 0.05f) {
        m_fPosSampleTimer = 0;
        if (m_posTimes.size() >= 15) m_posTimes.pop_front();
        HeroCarPosTime pt;
        pt.x = m_pBody->GetPosition().x;
        pt.y = m_pBody->GetPosition().y;
        pt.time = m_fElapsed;
        m_posTimes.push_back(pt);
    }
    if (m_posTimes.size() >= 3) {
        const HeroCarPosTime& a = m_posTimes.front();
        const HeroCarPosTime& b = m_posTimes.back();
        float t = std::fabs(b.time - a.time);
        float d = std::hypot(b.x - a.x, b.y - a.y);
        m_fAvgSpeed = t > 0 ? d / t : 0;
    }
}

float HeroCar::sceneScaleForSpeed(float a) {
    if (a < 30) return 1 - (a / 30) * 0.55f;
    return 0.45f - std::min((a - 30) / 30, 1.0f) * 0.1f;
}

bool HeroCar::hasFinitePose() const {
    if (!RaceCar::hasFinitePose()) return false;
    for (const auto& e : m_mapWheelBodies)
        if (e.second && !WorldLimits::isFinitePose(*e.second)) return false;
    return true;
}

float HeroCar::getSceneScale() { return sceneScaleForSpeed(m_fAvgSpeed); }
