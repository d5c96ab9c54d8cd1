#include "game/scene/BackGroundLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/RaceCar.h"
#include "game/bodynode/Terrain.h"
#include "game/fillpolygon/TerrainPolygon.h"
#include "game/levelsvg/GameNode.h"
#include "game/util/GameUtil.h"

using namespace kengine;

Vec2 BackGroundLayer::s_lastCarPosition;

namespace {
bool isBand(const std::string& name) { return name.find("hill") != std::string::npos; }
}  // namespace

BackGroundLayer* BackGroundLayer::create() { return createAutoreleased<BackGroundLayer>(); }

BackGroundLayer* BackGroundLayer::node(GameNode* game, const std::string& layoutPath) {
    Node* root = GameUtil::layoutNodeInVisible("BackGroundLayer", createAutoreleased<BackGroundLayerLoader>(),
                                               layoutPath.c_str(), nullptr);
    auto* layer = dynamic_cast<BackGroundLayer*>(root);
    if (!layer) return nullptr;
    layer->setPosition(0, 0);
    layer->m_pGame = game;
    return layer;
}

bool BackGroundLayer::onAssignMember(Ref*, const std::string& name, Node* node) {
    m_layers[name] = node;
    m_bMotionsParsed = false;
    return true;
}

bool BackGroundLayer::onAssignCustomProperty(Ref*, const std::string& name, const LayoutValue& value) {
    m_motions[name] = value;
    m_bMotionsParsed = false;
    return true;
}

Node* BackGroundLayer::getLayer(const std::string& name) const {
    auto it = m_layers.find(name);
    return it == m_layers.end() ? nullptr : it->second.get();
}

void BackGroundLayer::onEnter() {
    Layer::onEnter();
    const float width = Director::getInstance()->getVisibleSize().width;
    for (const auto& motion : m_motions) {
        if (!isBand(motion.first)) continue;
        auto* band = dynamic_cast<Sprite*>(getLayer(motion.first));
        if (!band || !band->getTexture()) continue;
        TexParams params;
        params.minFilter = params.magFilter = TexFilter::Linear;
        params.wrapS = params.wrapT = TexWrap::Repeat;
        band->getTexture()->setTexParameters(params);
        // The band spans the window from the start, before the race moves it.
        band->setTextureRect(Rect(0, 0, width, band->getContentSize().height));
    }
}

bool BackGroundLayer::bandOffset(float factor, float carX, float textureWidth, int* offset) {
    const int width = int(textureWidth);
    if (width < 1) return false;
    *offset = int(factor * carX) % width;
    return true;
}

float BackGroundLayer::slideX(float x0, float delta, float margin, float windowWidth) {
    float x = x0 + delta;
    if (x < -margin && delta < 0)
        x = margin + windowWidth;
    else if (x > margin + windowWidth && delta > 0)
        x = -margin;
    return x;
}

void BackGroundLayer::parseMotion(const std::string& text, float* f, float* v, float* m) {
    std::vector<std::string> parts = GameUtil::split(text, ";");
    float* out[3] = {f, v, m};
    for (size_t i = 0; i < 3; ++i)
        *out[i] = i < parts.size() ? float(std::strtod(parts[i].c_str(), nullptr)) : 0.0f;
}

void BackGroundLayer::parseMotions() {
    m_vecMotions.clear();
    for (const auto& motion : m_motions) {
        Motion m;
        m.node = getLayer(motion.first);
        if (!m.node) continue;
        if (isBand(motion.first)) {
            m.band = dynamic_cast<Sprite*>(m.node);
            if (!m.band) continue;
            m.f = motion.second.asFloat();
        } else {
            parseMotion(motion.second.asString(), &m.f, &m.v, &m.m);
        }
        m_vecMotions.push_back(m);
    }
    m_bMotionsParsed = true;
}

void BackGroundLayer::update(float dt) {
    if (!m_pGame || m_pGame->getGameState() != kGameStateRacing || !m_pGame->getHero()) return;
    if (!m_bMotionsParsed) parseMotions();
    auto* hero = dynamic_cast<HeroCar*>(m_pGame->getHero());
    const Vec2 car = hero ? hero->getSmoothCarPosition() : m_pGame->getHero()->getPosition();
    const Size window = Director::getInstance()->getVisibleSize();

    for (const Motion& motion : m_vecMotions) {
        if (motion.band) {
            Texture2D* texture = motion.band->getTexture();
            int x = 0;
            if (!texture || !bandOffset(motion.f, car.x, float(texture->getPixelsWide()), &x)) continue;
            motion.band->setTextureRect(
                Rect(float(x), 0, window.width, motion.band->getContentSize().height));
        } else {
            Node* node = motion.node;
            const float delta = (car.x - s_lastCarPosition.x) * motion.f + motion.v * dt;
            node->setPosition(slideX(node->getPositionX(), delta, motion.m, window.width),
                              node->getPositionY());
        }
    }
    s_lastCarPosition = car;
}

namespace {

// Texels kept on the near side of every cut: linear filtering reads one neighbour, and the scissor edge is
// rounded to a whole pixel.
constexpr float kCutMarginTexels = 2;

}  // namespace

bool BackGroundLayer::bandRows(Node* child, const AffineTransform& layerToWorld, BandRows* out) const {
    auto* band = dynamic_cast<Sprite*>(child);
    if (!band || !band->isVisible() || band->isFlipY() || !band->getTexture()) return false;
    bool named = false;
    for (const auto& layer : m_layers) named |= layer.second.get() == child && isBand(layer.first);
    Texture2D* texture = band->getTexture();
    const float rows = float(texture->getPixelsHigh());
    const Rect& rect = band->getTextureRect();
    if (!named || rows <= 0 || rect.getMinY() != 0 || rect.size.height != rows) return false;
    const AffineTransform t = band->nodeToParentTransform().concat(layerToWorld);
    if (t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0) return false;  // only upright, unflipped bands
    const float texel = t.d, margin = kCutMarginTexels * texel;
    out->bottom = t.ty;
    out->top = t.ty + rows * texel;
    out->left = t.tx;
    out->right = t.tx + band->getContentSize().width * t.a;
    out->paintedTop = out->bottom + (rows - float(texture->getFirstVisibleRow())) * texel + margin;
    // Repeat wrap lets the top pixel row blend in the bottom texel row: that thin edge stays drawn.
    out->edgeBottom = out->top - margin;
    const bool covers = band->getDisplayedOpacity() == 255 && band->getBlendMode() != BlendMode::Additive &&
                        texture->getOpaqueFromRow() < rows;
    out->opaqueTop =
        covers ? out->bottom + (rows - float(texture->getOpaqueFromRow())) * texel - margin : out->bottom;
    return true;
}

void BackGroundLayer::visitClipped(Renderer& renderer, Node* child, const AffineTransform& layerToWorld,
                                   float from, float to) {
    Director* director = Director::getInstance();
    const Vec2 origin = director->getVisibleOrigin();
    const Size size = director->getVisibleSize();
    from = std::max(from, origin.y);
    to = std::min(to, origin.y + size.height);
    if (to <= from) return;
    if (from <= origin.y && to >= origin.y + size.height) {
        child->visit(renderer, layerToWorld);
        return;
    }
    renderer.pushScissor(Rect(origin.x, from, size.width, to - from));
    child->visit(renderer, layerToWorld);
    renderer.popScissor();
}

void BackGroundLayer::visit(Renderer& renderer, const AffineTransform& parentToWorld) {
    if (!isVisible()) return;
    // Nothing is drawn where later, opaque pixels will cover it: under the top edge of the ground fill
    // (drawn later in the frame), and under a hill band's opaque lower part for the layers before it.
    // Nor are a band's fully transparent top rows. The pixels that remain are the same.
    Director* director = Director::getInstance();
    const Vec2 origin = director->getVisibleOrigin();
    const Size size = director->getVisibleSize();
    const float top = origin.y + size.height;
    float hidden = origin.y;
    float covered = 0;
    TerrainPolygon* fill = m_pGame && m_pGame->getTerrain() ? m_pGame->getTerrain()->getFill() : nullptr;
    if (fill && fill->coversViewBelow(&covered)) hidden = std::max(hidden, covered);
    if (hidden >= top) return;

    const AffineTransform toWorld = nodeToParentTransform().concat(parentToWorld);
    sortChildrenIfNeeded();
    std::vector<Node*> children = getChildren();
    for (Node* c : children) c->retain();
    // From the last drawn to the first: the height below which what comes later covers each child.
    std::vector<float> below(children.size());
    std::vector<BandRows> bands(children.size());
    std::vector<bool> isBandChild(children.size());
    for (size_t i = children.size(); i-- > 0;) {
        below[i] = hidden;
        isBandChild[i] = bandRows(children[i], toWorld, &bands[i]);
        const BandRows& b = bands[i];
        if (isBandChild[i] && b.bottom <= hidden && b.left <= origin.x && b.right >= origin.x + size.width)
            hidden = std::max(hidden, b.opaqueTop);
    }
    bool drewSelf = false;
    for (size_t i = 0; i < children.size(); ++i) {
        Node* child = children[i];
        if (!drewSelf && child->getZOrder() >= 0) {
            draw(renderer, toWorld);
            drewSelf = true;
        }
        if (!isBandChild[i] || bands[i].paintedTop >= bands[i].edgeBottom) {
            visitClipped(renderer, child, toWorld, below[i], top);
            continue;
        }
        visitClipped(renderer, child, toWorld, below[i], bands[i].paintedTop);
        visitClipped(renderer, child, toWorld, std::max(below[i], bands[i].edgeBottom), top);
    }
    if (!drewSelf) draw(renderer, toWorld);
    for (Node* c : children) c->release();
}
