#include "game/bodynode/Terrain.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "game/bodynode/CoinNode.h"
#include "game/bodynode/GasNode.h"
#include "game/bodynode/RaceCar.h"
#include "game/bodynode/RaceWorld.h"
#include "game/bodynode/RayCastCliffCallback.h"
#include "game/bodynode/RayCastClosestCallback.h"
#include "game/bodynode/TreeNode.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "game/fillpolygon/TerrainSurface.h"
#include "game/levelgeom/LevelGeometry.h"
#include "game/util/GameUtil.h"

using namespace kengine;

namespace {

// Horizontal metres from a to b (pixels).
float metresBeyond(const Vec2& b, const Vec2& a) { return (b.x - a.x) / PTM_RATIO; }

b2Body* createStaticBody(b2World* world, const b2Vec2& at) {
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = at;
    return world->CreateBody(&def);
}

// The pickup replaces it with its own sensor; until then the body is not empty.
void addPlaceholderCircle(b2Body* body, float radius) {
    b2CircleShape circle;
    circle.m_radius = radius;
    body->CreateFixture(&circle, 0);
}

}  // namespace

Terrain* Terrain::create(bool flipped) {
    auto* node = new Terrain(flipped);
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

Terrain::Terrain(bool flipped) : m_bFlipped(flipped) {}

bool Terrain::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    setReportContacts(kReportBeginContact);
    setPreferredParent(2);
    setTouchable(false);
    if (body) body->SetType(b2_staticBody);
    scheduleUpdateWithPriority(10);
    return true;
}

// --- placement arithmetic

std::string Terrain::themeKeyOf(const std::string& theme) {
    size_t slash = theme.find('/');
    return slash == std::string::npos ? theme : theme.substr(slash + 1);
}

std::vector<Vec2> Terrain::filterOutline(const std::vector<b2Vec2>& outline) {
    std::vector<Vec2> points;
    std::vector<b2Vec2> kept = LevelGeometry::keptOutline(outline);
    points.reserve(kept.size());
    for (const b2Vec2& p : kept) points.emplace_back(p.x * PTM_RATIO, p.y * PTM_RATIO);
    return points;
}

float Terrain::densityCurve(float x, float scale) {
    // A zero scale would divide by zero: it reads as a step from near to far at the start.
    if (scale <= 0) return x > 0 ? 1.0f : 0.0f;
    return float(2.0 / M_PI) * std::atan(x / scale);
}

std::vector<Terrain::CoinSegmentInfo> Terrain::layoutCoinGroups(const std::vector<Vec2>& points,
                                                                const AutoCoin_Config& c) {
    std::vector<CoinSegmentInfo> groups;
    const int n = int(points.size());
    const float r = GameUtil::randomNumber(-c.countRandom, c.countRandom);
    std::vector<int> values;
    if (GameUtil::getCoinNum(int(float(c.nearCount) * (1 + r)), values) == 0) return groups;
    const float firstGap = c.firstGap + GameUtil::randomNumber(-c.firstGapRandom, c.firstGapRandom);
    if (n <= kFirstPlacementIndex) return groups;

    const Vec2 start = points[kFirstPlacementIndex];
    int first = -1;
    for (int i = kFirstPlacementIndex; i < n; i += 10) {
        if (metresBeyond(points[i], start) > firstGap) {
            first = i;
            break;
        }
    }
    if (first < 0) return groups;
    groups.push_back({first, values});

    Vec2 reference = points[first];
    float previousX = 0;
    int candidate = first + 19;
    while (candidate < n) {
        const float gap = c.firstGap - (c.firstGap - c.farGap) * densityCurve(previousX, c.distanceScale);
        int s = -1;
        for (int j = candidate; j < n; j += 9) {
            if (metresBeyond(points[j], reference) > gap) {
                s = j;
                break;
            }
        }
        if (s < 0) break;
        const float x = points[s].x / PTM_RATIO;
        const float rr = GameUtil::randomNumber(-c.countRandom, c.countRandom);
        const int base =
            int(float(c.nearCount) + float(c.farCount - c.nearCount) * densityCurve(x, c.distanceScale));
        std::vector<int> groupValues;
        GameUtil::getCoinNum(int(float(base) * (1 + rr)), groupValues);
        groups.push_back({s, groupValues});
        reference = points[s];
        previousX = x;
        candidate = s + 10;
    }
    return groups;
}

std::vector<int> Terrain::layoutGasIndices(const std::vector<Vec2>& points, const AutoGas_Config& g) {
    std::vector<int> indices;
    const int n = int(points.size());
    float gap = g.firstGap + GameUtil::randomNumber(-g.gapRandom, g.gapRandom);
    if (n <= kFirstPlacementIndex) return indices;
    int first = -1;
    for (int i = kFirstPlacementIndex; i < n; i += 6) {
        if (metresBeyond(points[i], points[kFirstPlacementIndex]) > gap) {
            first = i;
            break;
        }
    }
    if (first < 0) return indices;
    indices.push_back(first);
    Vec2 reference = points[first];
    int k = 0;
    for (int i = first; i < n; i += 6) {
        if (metresBeyond(points[i], reference) > gap) {
            indices.push_back(i);
            ++k;
            reference = points[i];
            gap = g.firstGap + float(k) * g.gapIncrease + GameUtil::randomNumber(-g.gapRandom, g.gapRandom);
        }
    }
    return indices;
}

std::vector<int> Terrain::layoutTreeIndices(const std::vector<Vec2>& points, const AutoTree_Config& t) {
    std::vector<int> indices;
    const int n = int(points.size());
    int groupSize = t.nearGroupSize + GameUtil::randomNumber(-t.groupSizeRandom, t.groupSizeRandom);
    // A group of no trees (or fewer) would never complete: that means no trees at all.
    if (groupSize <= 0 || n <= kFirstTreeIndex) return indices;

    Vec2 reference = points[kFirstTreeIndex];
    int count = 0;
    for (int j = kFirstTreeIndex; j < n; ++j) {
        if (metresBeyond(points[j], reference) > 2.0f) {
            indices.push_back(j);
            ++count;
            reference = points[j];
        }
        if (count == groupSize) {
            const float gap = t.nearGroupGap - (t.nearGroupGap - t.farGroupGap) *
                                                   densityCurve(points[j].x / PTM_RATIO, t.distanceScale);
            while (metresBeyond(points[j], reference) <= gap) {
                j += 50;
                if (j >= n) return indices;
            }
            const float d = densityCurve(points[j].x / PTM_RATIO, t.distanceScale);
            groupSize = int(float(t.nearGroupSize) + float(t.farGroupSize - t.nearGroupSize) * d + 0.5f);
            count = 0;
            if (groupSize <= 0) return indices;
        }
    }
    return indices;
}

Terrain::ChasmSpan Terrain::chasmAround(const std::vector<Vec2>& points, float x) {
    const int n = int(points.size());
    ChasmSpan span;
    if (n == 0) return span;
    int f = 0;
    while (f + 1 < n && points[size_t(f)].x < x) ++f;
    const float floorY = points[size_t(f)].y;
    // Points on the floor, or joined by a wall steeper than 45 degrees, belong to the chasm.
    auto inside = [&](int a, int b) {
        const Vec2 &p = points[size_t(a)], &q = points[size_t(b)];
        const bool onFloor = (a < b ? p.y : q.y) < floorY + PTM_RATIO;
        return onFloor || std::fabs(q.y - p.y) > std::fabs(q.x - p.x);
    };
    // A cliff sensor over plain ground would otherwise walk the whole outline.
    const float reach = 100 * PTM_RATIO;
    int a = f, b = f;
    while (a > 0 && inside(a - 1, a) && x - points[size_t(a) - 1].x < reach) --a;
    while (b + 1 < n && inside(b + 1, b) && points[size_t(b) + 1].x - x < reach) ++b;
    span.from = points[size_t(a)];
    span.to = points[size_t(b)];
    return span;
}

bool Terrain::liesInChasm(const std::vector<ChasmSpan>& chasms, const Vec2& p) {
    for (const ChasmSpan& c : chasms) {
        if (p.x <= c.from.x || p.x >= c.to.x) continue;
        const float t = (p.x - c.from.x) / (c.to.x - c.from.x);
        const float lipLine = c.from.y + (c.to.y - c.from.y) * t;
        if (p.y < lipLine - kChasmDepthTolerance) return true;
    }
    return false;
}

// --- setting the outline

void Terrain::setTerrainPoints(const std::vector<b2Vec2>& outline) {
    m_vecPoints = filterOutline(outline);

    if (TerrainPolygon* fill = TerrainPolygon::create(m_vecPoints, m_bFlipped, m_strTheme)) {
        m_pFill = fill;
        addChild(fill, 20);
    }
    if (TerrainSurface* band = TerrainSurface::create(m_vecPoints, m_bFlipped, m_strTheme))
        addChild(band, 21);

    m_strThemeKey = themeKeyOf(m_strTheme);
    m_vecCoinGroups.clear();
    m_vecCoins.clear();
    m_vecGasIndices.clear();
    m_vecTreeIndices.clear();
    m_vecChasms.clear();
    m_nCoinGroupCursor = m_nCoinCursor = m_nGasCursor = m_nTreeCursor = 0;
    // Objects sit on the outline's upper side: a terrain hanging from above has nothing to carry.
    if (m_bFlipped) return;
    findChasms();

    const AutoTerrainConfigLoader& rules = AutoTerrainConfigLoader::m_instance;
    if (const AutoCoin_Config* c = rules.findCoinConfig(m_strThemeKey))
        m_vecCoinGroups = layoutCoinGroups(m_vecPoints, *c);
    else
        log("Terrain: no coin rules for theme '%s'", m_strThemeKey.c_str());
    if (const AutoGas_Config* g = rules.findGasConfig(m_strThemeKey)) {
        m_gasConfig = *g;
        m_bHasGasConfig = true;
        m_vecGasIndices = layoutGasIndices(m_vecPoints, *g);
    } else {
        log("Terrain: no fuel rules for theme '%s'", m_strThemeKey.c_str());
    }
    if (const AutoTree_Config* t = rules.findTreeConfig(m_strThemeKey)) {
        m_treeConfig = *t;
        m_bHasTreeConfig = true;
        m_vecTreeIndices = layoutTreeIndices(m_vecPoints, *t);
    } else {
        log("Terrain: no tree rules for theme '%s'", m_strThemeKey.c_str());
    }
}

// --- per frame

void Terrain::update(float) {
    if (!m_pGame || !m_pBody) return;
    const int last = int(m_vecPoints.size()) - 1;
    if (m_nFromIndex >= last || m_nToIndex > last) return;
    Layer* layer = m_pGame->getGameLayer();
    if (!layer) return;

    // The window in the world layer's own pixels: the layer is moved and scaled by the camera.
    const float left = -layer->getPositionX() / m_fZoom;
    const float width = Director::getInstance()->getVisibleSize().width / m_fZoom;
    while (m_nFromIndex > 0 && m_vecPoints[size_t(m_nFromIndex) + 1].x > left - 500) --m_nFromIndex;
    while (m_nFromIndex < last && m_vecPoints[size_t(m_nFromIndex) + 1].x < left - 0.5f * width)
        ++m_nFromIndex;
    m_nToIndex = m_nFromIndex;
    while (m_nToIndex < last && m_vecPoints[size_t(m_nToIndex)].x < left + 2.5f * width) ++m_nToIndex;
    m_nToIndex = std::max(m_nToIndex, 2);
    if (m_nToIndex > last) return;

    createEdges(m_nToIndex);
    while (m_nCoinGroupCursor < int(m_vecCoinGroups.size()) &&
           m_vecCoinGroups[size_t(m_nCoinGroupCursor)].pointIndex <= m_nToIndex - 10)
        layoutCoins(m_vecCoinGroups[size_t(m_nCoinGroupCursor++)]);
    while (m_nCoinCursor < int(m_vecCoins.size()) &&
           m_vecCoins[size_t(m_nCoinCursor)].pointIndex <= m_nToIndex - 10)
        createCoin(m_vecCoins[size_t(m_nCoinCursor++)]);
    while (m_nGasCursor < int(m_vecGasIndices.size()) && m_vecGasIndices[size_t(m_nGasCursor)] <= m_nToIndex)
        createGas(m_vecGasIndices[size_t(m_nGasCursor++)]);
    while (m_nTreeCursor < int(m_vecTreeIndices.size()) &&
           m_vecTreeIndices[size_t(m_nTreeCursor)] <= m_nToIndex - 10)
        createTree(m_vecTreeIndices[size_t(m_nTreeCursor++)]);
    checkEnd();
}

void Terrain::createEdges(int upTo) {
    b2EdgeShape edge;
    b2FixtureDef def;
    def.shape = &edge;
    def.friction = 1.0f;
    def.restitution = 0;
    def.density = 0;
    def.isSensor = false;
    def.filter.categoryBits = kFilterCategoryDefault;
    def.filter.maskBits = kFilterMaskAll;
    def.filter.groupIndex = kFilterGroupWorldPieces;
    for (int k = m_nEdgeCount; k < upTo; ++k) {
        const b2Vec2 a(m_vecPoints[size_t(k)].x / PTM_RATIO, m_vecPoints[size_t(k)].y / PTM_RATIO);
        const b2Vec2 b(m_vecPoints[size_t(k) + 1].x / PTM_RATIO, m_vecPoints[size_t(k) + 1].y / PTM_RATIO);
        // The last kept point may repeat the one before it; Box2D wants edges of some length.
        if ((b - a).LengthSquared() <= b2_linearSlop * b2_linearSlop) continue;
        // Two-sided, so the ground holds from above whichever way the outline runs.
        edge.SetTwoSided(a, b);
        m_pBody->CreateFixture(&def);
    }
    m_nEdgeCount = std::max(m_nEdgeCount, upTo);
}

float Terrain::outlineHeightAt(int from, float x) const {
    const size_t n = m_vecPoints.size();
    for (size_t k = size_t(std::max(from, 0)); k + 1 < n; ++k) {
        const Vec2 &a = m_vecPoints[k], &b = m_vecPoints[k + 1];
        if (b.x < x) continue;
        if (b.x <= a.x) return b.y;
        const float t = std::max(0.0f, (x - a.x) / (b.x - a.x));
        return a.y + (b.y - a.y) * t;
    }
    return n ? m_vecPoints.back().y : 0.0f;
}

void Terrain::findChasms() {
    // Every chasm has a cliff sensor on its floor; the level's sensors exist before its outline is set.
    if (!m_pGame || !m_pGame->getWorld()) return;
    for (b2Body* b = m_pGame->getWorld()->GetBodyList(); b; b = b->GetNext()) {
        BodyNode* node = BodyNode::fromBody(b);
        if (!node || node->getBodyNodeType() != kBodyNodeTypeCliffSensor) continue;
        ChasmSpan span = chasmAround(m_vecPoints, b->GetPosition().x * PTM_RATIO);
        if (span.to.x > span.from.x) m_vecChasms.push_back(span);
    }
}

bool Terrain::worldPointInChasm(const b2Vec2& p) const {
    return liesInChasm(m_vecChasms, Vec2(p.x * PTM_RATIO, (p.y - m_fVerticalOffset) * PTM_RATIO));
}

b2Vec2 Terrain::worldPoint(int index) const {
    const Vec2& p = m_vecPoints[size_t(index)];
    return b2Vec2(p.x / PTM_RATIO, p.y / PTM_RATIO + m_fVerticalOffset);
}

void Terrain::layoutCoins(const CoinSegmentInfo& group) {
    if (group.values.empty() || !m_pGame->getWorld()) return;
    b2World* world = m_pGame->getWorld();
    const size_t base = m_vecCoins.size();
    // Ahead of the car a bridge is not switched on yet: a group that starts in a chasm would hang in it.
    if (worldPointInChasm(worldPoint(group.pointIndex))) return;
    const b2Vec2 start = worldPoint(group.pointIndex) + b2Vec2(0, 1.2f);
    m_vecCoins.push_back({group.pointIndex, group.values[0], start.x, start.y});

    const size_t count = std::min<size_t>(group.values.size(), 10);
    for (size_t k = 1; k < count; ++k) {
        b2Vec2 position;
        if (k < 5) {
            // The ground row follows the ground 2 m apart, 1.2 m above it, and ends at a cliff or a hole.
            const CoinIndexInfo& previous = m_vecCoins[base + k - 1];
            const b2Vec2 p(previous.x, previous.y);
            const b2Vec2 from = p + b2Vec2(2, 2), to = p + b2Vec2(4, -498);
            RayCastClosestCallback ground;
            world->RayCast(&ground, from, to);
            RayCastCliffCallback cliff;
            world->RayCast(&cliff, from, to);
            if (!ground.m_bHit || cliff.m_bHit || worldPointInChasm(ground.m_hitPoint)) break;
            const b2Vec2 h(ground.m_hitPoint.x, ground.m_hitPoint.y + 1.2f);
            const b2Vec2 d = h - p;
            const float length = d.Length();
            if (length <= 0) break;
            position = p + (2.0f / length) * d;
        } else {
            const CoinIndexInfo& below = m_vecCoins[base + k - 5];
            position = b2Vec2(below.x, below.y + 1.8f);
        }
        m_vecCoins.push_back({group.pointIndex, group.values[k], position.x, position.y});
    }
}

void Terrain::createCoin(const CoinIndexInfo& coin) {
    if (m_pGame->getHero() && coin.x * PTM_RATIO < m_pGame->getHero()->getPositionX() - 2000) return;
    if (!m_pGame->getWorld()) return;
    b2Body* body = createStaticBody(m_pGame->getWorld(), b2Vec2(coin.x, coin.y));
    addPlaceholderCircle(body, 0.9f);
    CoinNode* node = CoinNode::create();
    node->setValue(coin.value);
    node->initWithBody(body, m_pGame);
    m_pGame->addBodyNode(node, 0);
}

void Terrain::createGas(int index) {
    if (!m_bHasGasConfig || !m_pGame->getWorld()) return;
    b2Vec2 p = worldPoint(index);
    RayCastCliffCallback cliff;
    m_pGame->getWorld()->RayCast(&cliff, p + b2Vec2(0, 500), p - b2Vec2(0, 500));
    // A can over a cliff would be out of reach: it moves on, past the edge, and sits on the ground there
    // rather than at the height of the cliff's floor, which would bury it.
    if (cliff.m_bHit) {
        p.x += 10;
        p.y = outlineHeightAt(index, p.x * PTM_RATIO) / PTM_RATIO + m_fVerticalOffset;
    }
    if (worldPointInChasm(p)) return;
    b2Body* body = createStaticBody(m_pGame->getWorld(), p + b2Vec2(0, 2));
    addPlaceholderCircle(body, 1.0f);
    GasNode* node = GasNode::create();
    node->setValue(m_gasConfig.fuel);
    node->initWithBody(body, m_pGame);
    m_pGame->addBodyNode(node, 0);
}

void Terrain::createTree(int index) {
    if (!m_bHasTreeConfig || !m_pGame->getWorld()) return;
    const float height = GameUtil::randomNumber(m_treeConfig.minHeight, m_treeConfig.maxHeight);
    // Without its parameter row a tree would be an invisible post: none grows.
    if (!GameNodeParamLoader::m_instance.hasTreeParam(m_treeConfig.treeParamKey)) {
        log("Terrain: no tree parameters '%s'", m_treeConfig.treeParamKey.c_str());
        return;
    }
    const b2Vec2 root = worldPoint(index);
    // Its height is drawn first all the same, so every later tree keeps the height it has today.
    if (worldPointInChasm(root)) return;
    b2Body* body = createStaticBody(m_pGame->getWorld(), b2Vec2(0, 0));
    b2EdgeShape edge;
    edge.SetTwoSided(root, root + b2Vec2(0, height));
    b2FixtureDef def;
    def.shape = &edge;
    def.friction = 0.5f;
    def.restitution = 0;
    def.density = 0;
    def.filter.categoryBits = kFilterCategoryDefault;
    def.filter.maskBits = kFilterMaskAll;
    def.filter.groupIndex = kFilterGroupWorldPieces;
    body->CreateFixture(&def);
    TreeNode* tree = TreeNode::create();
    tree->setParamKey(m_treeConfig.treeParamKey);
    tree->initWithBody(body, m_pGame);
    m_pGame->addBodyNode(tree, 0);
}

void Terrain::checkEnd() {
    // A level without a car (watch mode) has nobody to reach the end.
    if (!m_pGame->getHero()) return;
    const Vec2 end(m_pGame->getLevelLength() * PTM_RATIO, m_pGame->getLevelEndY() * PTM_RATIO);
    const Vec2 car = m_pGame->getHero()->getPosition();
    if ((end - car).lengthSquared() < 1690000.0f) m_pGame->modifyEndNodePositionY();
}
