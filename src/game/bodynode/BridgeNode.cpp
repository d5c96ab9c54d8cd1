#include "game/bodynode/BridgeNode.h"

#include <box2d/box2d.h>

#include <cmath>

#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/LevelLine.h"
#include "game/bodynode/RaceWorld.h"
#include "game/util/WorldLimits.h"
#include "game/util/WorldScale.h"

using namespace kengine;

namespace {

b2Body* createAnchor(b2World* world, const b2Vec2& at) {
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = at;
    b2Body* anchor = world->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1.0f / PTM_RATIO, 1.0f / PTM_RATIO);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.friction = 0.2f;
    fd.restitution = 0;
    fd.density = 0;
    fd.filter.categoryBits = kFilterCategoryDefault;
    fd.filter.maskBits = kFilterMaskAll;
    fd.filter.groupIndex = kFilterGroupWorldPieces;
    anchor->CreateFixture(&fd);
    return anchor;
}

void hinge(b2World* world, b2Body* a, b2Body* b, const b2Vec2& at) {
    b2RevoluteJointDef def;
    def.Initialize(a, b, at);
    def.collideConnected = false;
    world->CreateJoint(&def);
}

}  // namespace

BridgeNode* BridgeNode::create() {
    auto* node = new BridgeNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

BridgeNode::~BridgeNode() {
    destroyBodies(m_vecPlanks, m_vecPlankSprites);
    if (b2World* w = world()) {
        if (m_pLeftAnchor) w->DestroyBody(m_pLeftAnchor);
        if (m_pRightAnchor) w->DestroyBody(m_pRightAnchor);
    }
    m_pLeftAnchor = m_pRightAnchor = nullptr;
}

b2World* BridgeNode::world() const { return m_pGame ? m_pGame->getWorld() : nullptr; }

// Bodies are destroyed only while the scene still has its world; sprites leave the world layer always.
void BridgeNode::destroyBodies(std::vector<b2Body*>& bodies, std::vector<BodySprite>& sprites) {
    // Without a scene the world layer is being torn down itself and must not be changed under it.
    if (m_pGame)
        for (auto& entry : sprites)
            if (entry.sprite) entry.sprite->removeFromParentAndCleanup(true);
    sprites.clear();
    if (b2World* w = world())
        for (b2Body* b : bodies) w->DestroyBody(b);
    bodies.clear();
}

int BridgeNode::plankCountFor(float length) { return WorldLimits::pieceCount(length / 0.6f + 0.991f); }

void BridgeNode::setParameters(const BodyNodeParams& params) {
    std::string value = valueForKey("value", params);
    m_strBridgeKey = value.empty() ? "default" : value;
}

bool BridgeNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportBeginContact);
    setPreferredParent(2);
    setTouchable(false);
    if (!buildPlanks(body, game)) return true;
    setActive(false);
    if (game) game->addActivatedNode(this, m_activePosition);
    scheduleUpdateWithPriority(10);
    return true;
}

bool BridgeNode::buildPlanks(b2Body* body, RaceWorld* game) {
    b2Vec2 a, b;
    if (!game || !game->getWorld() || !LevelLine::read(body, "BridgeNode", &a, &b)) return false;
    b2World* w = game->getWorld();
    m_activePosition = Vec2(b.x * PTM_RATIO, b.y * PTM_RATIO);
    m_pLeftAnchor = createAnchor(w, b2Vec2(a.x - 0.06f, a.y - 0.15f));
    m_pRightAnchor = createAnchor(w, b2Vec2(b.x + 0.06f, b.y - 0.15f));
    destroyAllFixturesFromBody(body);

    const int n = plankCountFor((b - a).Length());
    if (n <= 0) {
        log("BridgeNode: a line of %.3f m is too short for a plank", double((b - a).Length()));
        return true;
    }
    const float angle = std::atan2(b.y - a.y, b.x - a.x);
    const b2Vec2 from(a.x + 0.0666667f, a.y - 0.06f), to(b.x - 0.0666667f, b.y - 0.06f);
    const std::string picture = game->getTheme() + "/bridge.png";

    b2PolygonShape box;
    box.SetAsBox(kPlankHalfWidth, kPlankHalfHeight);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.friction = 1.0f;
    fd.restitution = 0;
    fd.density = 5.0f;
    fd.filter.categoryBits = kFilterCategoryDefault;
    fd.filter.maskBits = kFilterMaskAll;
    fd.filter.groupIndex = kFilterGroupWorldPieces;

    b2Body* previous = m_pLeftAnchor;
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / (float(n) + 0.0001f);
        const b2Vec2 p = (1 - t) * from + t * to;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(p.x + kPlankHalfWidth, p.y);
        def.angle = angle;
        def.userData.pointer = reinterpret_cast<uintptr_t>(this);
        b2Body* plank = w->CreateBody(&def);
        plank->CreateFixture(&fd);
        m_vecPlanks.push_back(plank);
        hinge(w, previous, plank, p);
        previous = plank;

        RefPtr<Sprite> sprite = Sprite::create(picture);
        if (sprite && game->getGameLayer()) {
            game->getGameLayer()->addChild(sprite.get(), -1);
            sprite->setVisible(true);
        }
        m_vecPlankSprites.push_back({plank, sprite});
    }
    hinge(w, previous, m_pRightAnchor, b);
    syncSprites(m_vecPlankSprites);
    return true;
}

void BridgeNode::setActive(bool active) {
    m_bActive = active;
    for (b2Body* plank : m_vecPlanks) plank->SetEnabled(active);
}

void BridgeNode::syncSprites(const std::vector<BodySprite>& sprites) {
    for (const BodySprite& entry : sprites) {
        if (!entry.sprite) continue;
        const b2Vec2& p = entry.body->GetPosition();
        entry.sprite->setPosition(p.x * PTM_RATIO, p.y * PTM_RATIO);
        entry.sprite->setRotation(-entry.body->GetAngle() * kRadToNodeDegrees);
    }
}

Sprite* BridgeNode::spriteOf(const std::vector<BodySprite>& sprites, b2Body* body) {
    for (const BodySprite& entry : sprites)
        if (entry.body == body) return entry.sprite.get();
    return nullptr;
}

void BridgeNode::update(float) { syncSprites(m_vecPlankSprites); }

Sprite* BridgeNode::getPlankSprite(b2Body* plank) const { return spriteOf(m_vecPlankSprites, plank); }

void BridgeNode::startDisappear(bool remove) {
    if (remove)
        removeFromParentAndCleanup(true);
    else
        setVisible(false);
}

void BridgeNode::removeBodyNode() {
    if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
}
