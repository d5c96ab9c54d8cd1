#include "game/bodynode/DrawBridgeNode.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/scene/Layer.h"
#include "game/bodynode/LevelLine.h"
#include "game/bodynode/RaceWorld.h"
#include "game/util/WorldScale.h"

using namespace kengine;

DrawBridgeNode* DrawBridgeNode::create() {
    auto* node = new DrawBridgeNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

DrawBridgeNode::~DrawBridgeNode() {
    // Without a scene the world layer is being torn down itself and must not be changed under it.
    if (m_pSprite && m_pGame) m_pSprite->removeFromParentAndCleanup(true);
    m_pSprite = nullptr;
    // The hinge goes with either of its bodies; the anchor is ours to destroy while the world lives.
    if (m_pGame && m_pGame->getWorld() && m_pHingeAnchor) m_pGame->getWorld()->DestroyBody(m_pHingeAnchor);
    m_pHingeAnchor = nullptr;
    m_pHinge = nullptr;
}

void DrawBridgeNode::setParameters(const BodyNodeParams& params) {
    auto it = params.find("value");
    if (it != params.end()) m_nKind = std::atoi(it->second.c_str());
}

float DrawBridgeNode::boardLengthFor(int kind, float drawnLength) {
    if (kind == 0) return 5.33f;
    if (kind == 1) return 8.0f;
    return drawnLength;
}

bool DrawBridgeNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(0);
    setPreferredParent(2);
    setTouchable(false);
    b2Vec2 a, b;
    if (!game || !game->getWorld() || !LevelLine::read(body, "DrawBridgeNode", &a, &b)) return true;
    // The hinge is the lower end, whichever end the level drew first.
    if (a.y > b.y) std::swap(a, b);
    m_fAngle = std::atan2(b.y - a.y, b.x - a.x);
    const float length = boardLengthFor(m_nKind, (b - a).Length());
    destroyAllFixturesFromBody(body);
    m_center = a + (length / 2) * b2Vec2(std::cos(m_fAngle), std::sin(m_fAngle));

    b2PolygonShape board;
    board.SetAsBox(kBoardHalfThickness, length / 2);
    b2FixtureDef fd;
    fd.shape = &board;
    fd.friction = 0.2f;
    fd.restitution = 0;
    fd.density = 1.5f;
    fd.filter.categoryBits = kFilterCategoryDefault;
    fd.filter.maskBits = kFilterMaskAll;
    fd.filter.groupIndex = kFilterGroupDefault;
    body->CreateFixture(&fd);
    body->SetTransform(m_center, m_fAngle - float(M_PI_2));

    b2BodyDef anchorDef;
    anchorDef.type = b2_staticBody;
    anchorDef.position.Set(a.x, a.y - 0.05f);
    m_pHingeAnchor = game->getWorld()->CreateBody(&anchorDef);
    b2PolygonShape pin;
    pin.SetAsBox(1.0f / PTM_RATIO, 1.0f / PTM_RATIO);
    b2FixtureDef pinDef;
    pinDef.shape = &pin;
    pinDef.friction = 0.2f;
    pinDef.isSensor = true;
    pinDef.filter.categoryBits = kFilterCategoryDefault;
    pinDef.filter.maskBits = kFilterMaskAll;
    pinDef.filter.groupIndex = kFilterGroupWorldPieces;
    m_pHingeAnchor->CreateFixture(&pinDef);

    b2RevoluteJointDef joint;
    joint.Initialize(m_pHingeAnchor, body, m_pHingeAnchor->GetPosition());
    joint.enableLimit = false;
    joint.enableMotor = true;
    joint.motorSpeed = 0;
    joint.maxMotorTorque = 20;
    m_pHinge = static_cast<b2RevoluteJoint*>(game->getWorld()->CreateJoint(&joint));

    m_pSprite = Sprite::create(game->getTheme() + (m_nKind == 1 ? "/drawBridge1.png" : "/drawBridge.png"));
    if (m_pSprite && game->getGameLayer()) game->getGameLayer()->addChild(m_pSprite.get(), -10);

    setActive(false);
    const b2Vec2& p = body->GetPosition();
    m_activePosition = Vec2(p.x * PTM_RATIO, p.y * PTM_RATIO);
    game->addActivatedNode(this, m_activePosition);
    scheduleUpdateWithPriority(10);
    update(0);
    return true;
}

void DrawBridgeNode::update(float) {
    // After the board went with the level body there is nothing to follow.
    if (!m_pBody || !m_pSprite) return;
    const b2Vec2& p = m_pBody->GetPosition();
    m_pSprite->setPosition(p.x * PTM_RATIO, p.y * PTM_RATIO);
    m_pSprite->setRotation(-(m_pBody->GetAngle() + float(M_PI_2)) * kRadToNodeDegrees);
}

void DrawBridgeNode::setActive(bool active) {
    m_bActive = active;
    if (m_pBody) m_pBody->SetEnabled(active);
}

void DrawBridgeNode::startDisappear(bool) {
    m_pHinge = nullptr;  // destroyed with the board
    removeFromParentAndCleanup(true);
}

void DrawBridgeNode::removeBodyNode() {
    if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
}
