#include "game/scene/BackGroundLayer.h"

#include <cmath>
#include <cstdlib>

#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/RaceCar.h"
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
    return true;
}

bool BackGroundLayer::onAssignCustomProperty(Ref*, const std::string& name, const LayoutValue& value) {
    m_motions[name] = value;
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

void BackGroundLayer::update(float dt) {
    if (!m_pGame || m_pGame->m_eGameState != kGameStateRacing || !m_pGame->m_pHero) return;
    auto* hero = dynamic_cast<HeroCar*>(m_pGame->m_pHero);
    const Vec2 car = hero ? hero->getSmoothCarPosition() : m_pGame->m_pHero->getPosition();
    const Size window = Director::getInstance()->getVisibleSize();

    for (const auto& motion : m_motions) {
        Node* node = getLayer(motion.first);
        if (!node) continue;
        if (isBand(motion.first)) {
            auto* band = dynamic_cast<Sprite*>(node);
            if (!band || !band->getTexture()) continue;
            int x = 0;
            if (!bandOffset(motion.second.asFloat(), car.x, float(band->getTexture()->getPixelsWide()), &x))
                continue;
            band->setTextureRect(Rect(float(x), 0, window.width, band->getContentSize().height));
        } else {
            float f, v, m;
            parseMotion(motion.second.asString(), &f, &v, &m);
            const float delta = (car.x - s_lastCarPosition.x) * f + v * dt;
            node->setPosition(slideX(node->getPositionX(), delta, m, window.width), node->getPositionY());
        }
    }
    s_lastCarPosition = car;
}
