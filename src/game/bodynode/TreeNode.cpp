#include "game/bodynode/TreeNode.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <utility>

#include "engine/base/Log.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/LevelLine.h"
#include "game/bodynode/RaceWorld.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/util/WorldLimits.h"

using namespace kengine;

namespace {

b2Body* createPiece(b2World* world, const b2Vec2& at, const b2FixtureDef& fd, BodyNode* owner) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = at;
    def.allowSleep = true;
    def.awake = true;
    def.userData.pointer = reinterpret_cast<uintptr_t>(owner);
    b2Body* piece = world->CreateBody(&def);
    piece->CreateFixture(&fd);
    return piece;
}

// The 2.2-style weld spring (frequency in Hz, damping ratio) as the angular stiffness Box2D 2.4 wants.
b2Joint* weld(b2World* world, b2Body* a, b2Body* b, const b2Vec2& at, float hz, float ratio) {
    b2WeldJointDef def;
    def.Initialize(a, b, at);
    if (hz > 0) b2AngularStiffness(def.stiffness, def.damping, hz, ratio, a, b);
    return world->CreateJoint(&def);
}

}  // namespace

TreeNode* TreeNode::create() {
    auto* node = new TreeNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

TreeNode::~TreeNode() {
    // Without a scene the world layer is being torn down itself and must not be changed under it.
    if (m_pGame)
        for (auto& entry : m_treeSpriteMap)
            if (entry.second.sprite) entry.second.sprite->removeFromParentAndCleanup(true);
    if (b2World* w = world()) {
        // Every piece still in the sprite map is ours; loose pieces already handed back are not.
        for (auto& entry : m_treeSpriteMap) w->DestroyBody(entry.first);
        if (m_pRootAnchor) w->DestroyBody(m_pRootAnchor);
    }
    m_treeSpriteMap.clear();
    m_mapParts.clear();
    m_vecPieces.clear();
    m_pRootAnchor = nullptr;
}

b2World* TreeNode::world() const { return m_pGame ? m_pGame->getWorld() : nullptr; }

int TreeNode::upperPieceCountFor(float height) {
    return WorldLimits::pieceCount((height - 0.95f) / 0.6f + 0.5f);
}

std::string TreeNode::pictureFor(const std::string& theme, int index, int count) {
    if (index == 0) return theme + "/tree_root.png";
    if (index == 1 && count > 2) return theme + "/tree_bottom.png";
    if (index > 1 && index < count - 1) return theme + "/tree_middle.png";
    return theme + "/tree_top.png";
}

bool TreeNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportPostSolve);
    setPreferredParent(2);
    setTouchable(false);
    const TreeParam* t = GameNodeParamLoader::m_instance.getTreeParam(m_strParamKey);
    b2Vec2 a, b;
    if (!t) {
        log("TreeNode: no tree parameters '%s'; no tree grows here", m_strParamKey.c_str());
        return true;
    }
    if (!game || !game->getWorld() || !LevelLine::read(body, "TreeNode", &a, &b)) return true;
    if (a.y > b.y) std::swap(a, b);  // the lower end is the root
    b2World* w = game->getWorld();
    m_activePosition = Vec2(a.x * PTM_RATIO, a.y * PTM_RATIO);
    const float height = (b - a).Length();
    destroyAllFixturesFromBody(body);

    b2BodyDef anchorDef;
    anchorDef.type = b2_staticBody;
    anchorDef.position.Set(a.x, a.y - 0.25f);
    m_pRootAnchor = w->CreateBody(&anchorDef);
    b2PolygonShape anchorBox;
    anchorBox.SetAsBox(1.0f / 24, 1.0f / 24);
    b2FixtureDef anchorFixture;
    anchorFixture.shape = &anchorBox;
    anchorFixture.friction = 0.2f;
    anchorFixture.density = 0;
    anchorFixture.filter.categoryBits = kFilterCategoryDefault;
    anchorFixture.filter.maskBits = kFilterMaskAll;
    anchorFixture.filter.groupIndex = kFilterGroupWorldPieces;
    m_pRootAnchor->CreateFixture(&anchorFixture);

    b2PolygonShape rootBox;
    rootBox.SetAsBox(0.125f, 0.475f);
    b2FixtureDef rootFixture;
    rootFixture.shape = &rootBox;
    rootFixture.friction = 1.0f;
    rootFixture.restitution = 0;
    rootFixture.density = t->rootDensity;
    rootFixture.filter.categoryBits = kFilterCategoryDefault;
    rootFixture.filter.maskBits = kFilterMaskAll;
    rootFixture.filter.groupIndex = kFilterGroupWorldPieces;
    b2Body* root = createPiece(w, b2Vec2(a.x, a.y + 0.225f), rootFixture, this);
    TreeNodeInfo rootInfo;
    rootInfo.joint = weld(w, m_pRootAnchor, root, a, t->weldFrequency, t->weldDamping);
    rootInfo.breakForce = t->breakForce0;
    rootInfo.index = 0;
    m_mapParts[root] = rootInfo;
    m_vecPieces.push_back(root);

    const b2Vec2 trapezoid[4] = {{-0.125f, 0.6f}, {-0.25f, -0.6f}, {0.25f, -0.6f}, {0.125f, 0.6f}};
    b2PolygonShape pieceShape;
    pieceShape.Set(trapezoid, 4);
    b2FixtureDef pieceFixture;
    pieceFixture.shape = &pieceShape;
    pieceFixture.friction = 1.0f;
    pieceFixture.restitution = 0;
    pieceFixture.density = 0.2f;
    pieceFixture.filter.categoryBits = kFilterCategoryDefault;
    pieceFixture.filter.maskBits = 0x0001;
    pieceFixture.filter.groupIndex = kFilterGroupWorldPieces;

    const int n = upperPieceCountFor(height);
    b2Body* previous = root;
    for (int i = 0; i < n; ++i) {
        const float s = float(i) / float(n);
        const b2Vec2 p(a.x * (1 - s) + b.x * s, (a.y + 1.1f) * (1 - s) + b.y * s);
        b2Body* piece = createPiece(w, p, pieceFixture, this);
        TreeNodeInfo info;
        info.joint = weld(w, previous, piece, b2Vec2(p.x, p.y - 0.6f), t->weldFrequency, t->weldDamping);
        info.index = i + 1;
        info.breakForce = info.index == 1   ? t->breakForce1
                          : info.index == 2 ? t->breakForce2
                                            : t->breakForce3;
        m_mapParts[piece] = info;
        m_vecPieces.push_back(piece);
        previous = piece;
    }

    const int count = int(m_vecPieces.size());
    const std::string theme = game->getTheme();
    for (b2Body* piece : m_vecPieces) {
        const int index = m_mapParts[piece].index;
        TreeSpriteInfo info;
        info.sprite = Sprite::create(pictureFor(theme, index, count));
        if (info.sprite) {
            info.sprite->setVisible(true);
            info.sprite->setScale(1);
            if (game->getGameLayer()) game->getGameLayer()->addChild(info.sprite.get(), index - 7);
        }
        m_treeSpriteMap[piece] = info;
    }

    setActive(false);
    game->addActivatedNode(this, m_activePosition);
    scheduleUpdateWithPriority(10);
    update(0);
    return true;
}

void TreeNode::touchedByHero() {
    // First judge every joint on last step's impulse, then break: a break must not hide another.
    for (b2Body* piece : m_vecPieces) {
        auto it = m_mapParts.find(piece);
        if (it == m_mapParts.end() || it->second.broken || !it->second.joint) continue;
        if (it->second.joint->GetReactionForce(1.0f).Length() > it->second.breakForce)
            it->second.breakPending = true;
    }
    for (b2Body* piece : m_vecPieces) {
        auto it = m_mapParts.find(piece);
        if (it == m_mapParts.end() || !it->second.breakPending) continue;
        it->second.breakPending = false;
        if (it->second.joint && world()) world()->DestroyJoint(it->second.joint);
        it->second.joint = nullptr;
        if (m_pGame) m_pGame->treeCracked();
        releasePieces(it->second.index);
    }
}

// Hands every piece from fromIndex upwards, not yet handed over, to the race scene's release list.
void TreeNode::releasePieces(int fromIndex) {
    for (b2Body* piece : m_vecPieces) {
        auto it = m_mapParts.find(piece);
        if (it == m_mapParts.end() || it->second.index < fromIndex || it->second.released) continue;
        if (m_pGame) {
            ReleaseTreeBodyInfo entry;
            entry.tree = this;
            entry.piece = piece;
            m_pGame->addReleasedTreePiece(entry);
        }
        // Still lands on the ground (category 1), no longer held by the others of its kind.
        modifyFilterGroup(piece, -3, 0x0010, 0x0001);
        it->second.released = true;
        it->second.broken = true;
    }
}

void TreeNode::modifyFilterGroup(b2Body* body, int group, int category, int mask) {
    if (!body) return;
    b2Filter filter;
    filter.groupIndex = int16(group);
    filter.categoryBits = uint16(category);
    filter.maskBits = uint16(mask);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) f->SetFilterData(filter);
}

void TreeNode::setTreeBodyLife(b2Body* piece, float life, bool remove) {
    auto it = m_treeSpriteMap.find(piece);
    if (it == m_treeSpriteMap.end()) {
        log("TreeNode::setTreeBodyLife -- it == m_treeSpriteMap.end() -- error");
        return;
    }
    it->second.life = life;
    it->second.remove = remove;
}

void TreeNode::removeLeafNode(b2Body* piece) {
    auto part = m_mapParts.find(piece);
    if (part == m_mapParts.end()) {
        KASSERT(false, "TreeNode::removeLeafNode() -- error");
        return;
    }
    m_mapParts.erase(part);
    auto it = m_treeSpriteMap.find(piece);
    if (it == m_treeSpriteMap.end()) {
        KASSERT(false, "TreeNode::removeLeafNode() -- error2");
        return;
    }
    if (it->second.sprite) {
        it->second.sprite->setVisible(false);
        it->second.sprite->removeFromParentAndCleanup(true);
    }
    m_treeSpriteMap.erase(it);
    m_vecPieces.erase(std::remove(m_vecPieces.begin(), m_vecPieces.end(), piece), m_vecPieces.end());
}

void TreeNode::update(float) {
    int k = 0;
    for (auto pieceIt = m_vecPieces.begin(); pieceIt != m_vecPieces.end();) {
        b2Body* piece = *pieceIt;
        auto it = m_treeSpriteMap.find(piece);
        if (it == m_treeSpriteMap.end()) {
            ++pieceIt;
            continue;
        }
        TreeSpriteInfo& info = it->second;
        if (info.remove) {
            if (info.sprite) info.sprite->removeFromParentAndCleanup(true);
            info.sprite = nullptr;
            ++pieceIt;
            continue;
        }
        if (info.sprite) {
            const b2Vec2& p = piece->GetPosition();
            // Neighbouring pictures overlap a little.
            info.sprite->setPosition(p.x * PTM_RATIO, p.y * PTM_RATIO + float(k * (10 - k)));
            info.sprite->setRotation(-piece->GetAngle() * kRadToNodeDegrees);
            info.sprite->setOpacity(uint8_t(std::clamp(info.life, 0.0f, 255.0f)));
        }
        ++k;
        ++pieceIt;
    }
}

void TreeNode::setActive(bool active) {
    m_bActive = active;
    for (b2Body* piece : m_vecPieces) piece->SetEnabled(active);
}

void TreeNode::startDisappear(bool remove) {
    if (remove)
        removeFromParentAndCleanup(true);
    else
        setVisible(false);
}

void TreeNode::removeBodyNode() {
    if (m_pGame && m_pBody) m_pGame->removeB2Body(m_pBody);
}
