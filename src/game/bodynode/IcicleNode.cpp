#include "game/bodynode/IcicleNode.h"

#include <box2d/box2d.h>

#include <utility>

#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/LevelLine.h"
#include "game/bodynode/RaceWorld.h"
#include "game/bodynode/TreeNode.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/util/WorldLimits.h"

using namespace kengine;

namespace {

// A hinge locked at zero angle whose motor brakes at 20 N·m.
b2Joint* lockedHinge(b2World* world, b2Body* a, b2Body* b, const b2Vec2& at) {
    b2RevoluteJointDef def;
    def.Initialize(a, b, at);
    def.enableLimit = true;
    def.lowerAngle = 0;
    def.upperAngle = 0;
    def.enableMotor = true;
    def.motorSpeed = 0;
    def.maxMotorTorque = 20;
    return world->CreateJoint(&def);
}

}  // namespace

IcicleNode* IcicleNode::create() {
    auto* node = new IcicleNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

IcicleNode::~IcicleNode() {
    // Without a scene the world layer is being torn down itself and must not be changed under it.
    if (m_pGame)
        for (auto& entry : m_spriteMap)
            if (entry.second.sprite) entry.second.sprite->removeFromParentAndCleanup(true);
    if (b2World* w = world()) {
        for (auto& entry : m_spriteMap) w->DestroyBody(entry.first);
        if (m_pTopAnchor) w->DestroyBody(m_pTopAnchor);
    }
    m_vecPosedSprites.clear();
    m_spriteMap.clear();
    m_mapParts.clear();
    m_vecPieces.clear();
    m_pTopAnchor = nullptr;
}

b2World* IcicleNode::world() const { return m_pGame ? m_pGame->getWorld() : nullptr; }

int IcicleNode::lowerPieceCountFor(float length) {
    return WorldLimits::pieceCount((length - 0.75f) / 0.75f + 0.5f);
}

std::string IcicleNode::pictureFor(const std::string& theme, int index, int count) {
    if (count == 1 || index == count - 1) return theme + "/rock1_3.png";
    if (index == 0) return theme + "/rock1_1.png";
    return theme + "/rock1_2.png";
}

void IcicleNode::setParameters(const BodyNodeParams& params) {
    std::string value = valueForKey("value", params);
    m_strParamKey = value.empty() ? "default" : value;
}

bool IcicleNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportPostSolve);
    setPreferredParent(2);
    // A finger may drag its pieces.
    setTouchable(true);
    const IcicleParam* p = GameNodeParamLoader::m_instance.getIcicleParam(m_strParamKey);
    b2Vec2 a, b;
    if (!p) {
        log("IcicleNode: no icicle parameters '%s'; the level object is left as drawn",
            m_strParamKey.c_str());
        return true;
    }
    if (!game || !game->getWorld() || !LevelLine::read(body, "IcicleNode", &a, &b)) return true;
    if (a.y < b.y) std::swap(a, b);  // the upper end is where it hangs
    b2World* w = game->getWorld();
    m_activePosition = Vec2(a.x * PTM_RATIO, a.y * PTM_RATIO);
    const float length = (b - a).Length();
    destroyAllFixturesFromBody(body);

    b2BodyDef anchorDef;
    anchorDef.type = b2_staticBody;
    anchorDef.position.Set(a.x, a.y + 0.2f);
    m_pTopAnchor = w->CreateBody(&anchorDef);
    b2PolygonShape anchorBox;
    anchorBox.SetAsBox(1.0f / 24, 1.0f / 24);
    b2FixtureDef anchorFixture;
    anchorFixture.shape = &anchorBox;
    anchorFixture.friction = 0.2f;
    anchorFixture.density = 1.0f;
    anchorFixture.filter.categoryBits = kFilterCategoryDefault;
    anchorFixture.filter.maskBits = kFilterMaskAll;
    anchorFixture.filter.groupIndex = kFilterGroupWorldPieces;
    m_pTopAnchor->CreateFixture(&anchorFixture);

    b2PolygonShape box;
    box.SetAsBox(0.075f, 0.375f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.friction = 1.0f;
    fd.restitution = 0;
    fd.density = 2.2f;
    fd.filter.categoryBits = kFilterCategoryDefault;
    fd.filter.maskBits = kFilterMaskAll;
    fd.filter.groupIndex = kFilterGroupWorldPieces;
    auto makePiece = [&](const b2Vec2& at) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = at;
        def.userData.pointer = reinterpret_cast<uintptr_t>(this);
        b2Body* piece = w->CreateBody(&def);
        piece->CreateFixture(&fd);
        m_vecPieces.push_back(piece);
        return piece;
    };

    b2Body* top = makePiece(b2Vec2(a.x, a.y - 0.175f));
    IcicleNodeInfo topInfo;
    topInfo.joint = lockedHinge(w, m_pTopAnchor, top, a);
    topInfo.breakForce = 1.0f;
    topInfo.index = 0;
    m_mapParts[top] = topInfo;

    const int n = lowerPieceCountFor(length);
    b2Body* previous = top;
    for (int i = 0; i < n; ++i) {
        const float s = float(i) / float(n);
        const b2Vec2 c(a.x * (1 - s) + b.x * s, (a.y - 0.925f) * (1 - s) + b.y * s);
        b2Body* piece = makePiece(c);
        IcicleNodeInfo info;
        info.joint = lockedHinge(w, previous, piece, c);
        info.index = i + 1;
        info.breakForce = info.index == 1   ? p->breakForce1
                          : info.index == 2 ? p->breakForce2
                                            : p->breakForce3;
        m_mapParts[piece] = info;
        previous = piece;
    }

    const int count = int(m_vecPieces.size());
    const std::string theme = game->getTheme();
    for (b2Body* piece : m_vecPieces) {
        const int index = m_mapParts[piece].index;
        IcicleSpriteInfo info;
        info.sprite = Sprite::create(pictureFor(theme, index, count));
        if (info.sprite) {
            info.sprite->setVisible(true);
            if (game->getGameLayer()) game->getGameLayer()->addChild(info.sprite.get(), index - 7);
        }
        if (info.sprite) m_vecPosedSprites.emplace_back(piece, info.sprite.get());
        m_spriteMap[piece] = info;
    }

    setActive(false);
    game->addActivatedNode(this, m_activePosition);
    scheduleUpdateWithPriority(10);
    update(0);
    return true;
}

void IcicleNode::touchedByHero() {
    for (b2Body* piece : m_vecPieces) {
        IcicleNodeInfo& info = m_mapParts[piece];
        if (info.broken || !info.joint) continue;
        if (info.joint->GetReactionForce(1.0f).Length() > info.breakForce) info.breakPending = true;
    }
    for (b2Body* piece : m_vecPieces) {
        IcicleNodeInfo& info = m_mapParts[piece];
        if (!info.breakPending) continue;
        info.breakPending = false;
        if (info.joint && world()) world()->DestroyJoint(info.joint);
        info.joint = nullptr;
        if (m_pGame) m_pGame->treeCracked();
        releasePieces(info.index);
    }
}

// Every piece from fromIndex down collides with nothing any more and falls out of the world.
void IcicleNode::releasePieces(int fromIndex) {
    for (b2Body* piece : m_vecPieces) {
        IcicleNodeInfo& info = m_mapParts[piece];
        if (info.index < fromIndex || info.released) continue;
        TreeNode::modifyFilterGroup(piece, -1, 0, 0);
        info.released = true;
        info.broken = true;
    }
}

void IcicleNode::update(float) {
    for (const auto& [piece, sprite] : m_vecPosedSprites) {
        const b2Vec2& p = piece->GetPosition();
        sprite->setPosition(p.x * PTM_RATIO, p.y * PTM_RATIO);
        sprite->setRotation(-piece->GetAngle() * kRadToNodeDegrees);
    }
}

void IcicleNode::setActive(bool active) {
    m_bActive = active;
    for (b2Body* piece : m_vecPieces) piece->SetEnabled(active);
}

void IcicleNode::startDisappear(bool remove) {
    if (remove)
        removeFromParentAndCleanup(true);
    else
        setVisible(false);
}

void IcicleNode::removeBodyNode() {
    if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
}
