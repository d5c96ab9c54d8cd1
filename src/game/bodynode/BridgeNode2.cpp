#include "game/bodynode/BridgeNode2.h"

#include <box2d/box2d.h>

#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/RaceWorld.h"
#include "game/data/GameNodeParamLoader.h"

using namespace kengine;

BridgeNode2* BridgeNode2::create() {
    auto* node = new BridgeNode2();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

BridgeNode2::~BridgeNode2() { destroyBodies(m_vecRollers, m_vecRollerSprites); }

void BridgeNode2::setParameters(const BodyNodeParams& params) {
    std::string value = valueForKey("value", params);
    m_strParamKey = value.empty() ? "default" : value;
}

bool BridgeNode2::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportBeginContact);
    setPreferredParent(2);
    setTouchable(false);
    const Bridge2Param* p = GameNodeParamLoader::m_instance.getBridge2Param(m_strParamKey);
    if (!p) {
        log("BridgeNode2: no roller parameters '%s'; the level object is left as drawn",
            m_strParamKey.c_str());
        return true;
    }
    if (!buildPlanks(body, game)) return true;

    b2World* w = game->getWorld();
    const std::string picture = game->getTheme() + "/bridge2.png";
    b2CircleShape circle;
    circle.m_radius = p->rollerRadius;
    circle.m_p.SetZero();
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = p->rollerDensity;
    fd.friction = p->rollerFriction;
    fd.restitution = p->rollerRestitution;
    fd.filter.categoryBits = kFilterCategoryDefault;
    fd.filter.maskBits = kFilterMaskAll;
    fd.filter.groupIndex = kFilterGroupWorldPieces;

    for (size_t i = 0; i < m_vecPlanks.size(); i += 2) {
        b2Body* plank = m_vecPlanks[i];
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = plank->GetPosition();
        def.angle = 0;
        def.userData.pointer = reinterpret_cast<uintptr_t>(this);
        b2Body* roller = w->CreateBody(&def);
        roller->CreateFixture(&fd);
        m_vecRollers.push_back(roller);

        b2RevoluteJointDef joint;
        joint.Initialize(plank, roller, plank->GetPosition());
        joint.enableMotor = true;
        joint.motorSpeed = p->motorSpeed;
        joint.maxMotorTorque = p->maxMotorTorque;
        w->CreateJoint(&joint);

        RefPtr<Sprite> sprite = Sprite::create(picture);
        if (sprite && game->getGameLayer()) {
            game->getGameLayer()->addChild(sprite.get(), -2);
            sprite->setVisible(true);
        }
        m_vecRollerSprites.push_back({roller, sprite});
    }
    syncSprites(m_vecRollerSprites);
    setActive(false);
    game->addActivatedNode(this, m_activePosition);
    scheduleUpdateWithPriority(10);
    return true;
}

void BridgeNode2::setActive(bool active) {
    BridgeNode::setActive(active);
    for (b2Body* roller : m_vecRollers) roller->SetEnabled(active);
}

void BridgeNode2::update(float dt) {
    BridgeNode::update(dt);
    syncSprites(m_vecRollerSprites);
}

Sprite* BridgeNode2::getRollerSprite(b2Body* roller) const { return spriteOf(m_vecRollerSprites, roller); }
