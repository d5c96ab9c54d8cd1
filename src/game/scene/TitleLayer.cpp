#include "game/scene/TitleLayer.h"

#include <cmath>

#include "engine/scene/Action.h"
#include "engine/scene/Director.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Scene.h"
#include "engine/ui/LabelTTF.h"
#include "game/app/GameConstants.h"

using namespace kengine;

Scene* TitleLayer::scene() {
    Scene* s = Scene::create();
    if (TitleLayer* l = create()) s->addChild(l);
    return s;
}

TitleLayer* TitleLayer::create() { return createAutoreleased<TitleLayer>(); }

bool TitleLayer::init() {
    Layer::init();
    Size vs = Director::getInstance()->getVisibleSize();

    // Sky: bands from deep blue at the top to a pale horizon.
    const int bands = 12;
    for (int i = 0; i < bands; ++i) {
        float t = float(i) / (bands - 1);
        Color4B c(uint8_t(250 - 180 * t), uint8_t(220 - 100 * t), uint8_t(170 + 60 * t), 255);
        float h = vs.height / bands;
        LayerColor* band = LayerColor::create(c, vs.width, h + 1);
        band->setPosition(Vec2(0, i * h));
        addChild(band, -10);
    }
    drawLandscape();

    m_pClouds = DrawNode::create();
    for (int i = 0; i < 5; ++i) {
        float x = 120.0f + i * 230.0f, y = vs.height * (0.72f + 0.05f * float(i % 2));
        for (int k = 0; k < 4; ++k)
            m_pClouds->drawDot(Vec2(x + k * 28.0f, y + ((k % 2) ? 10.0f : 0.0f)), 26.0f - 3.0f * (k % 3),
                               Color4F(1, 1, 1, 0.85f));
    }
    addChild(m_pClouds, -5);

    if (LabelTTF* title = LabelTTF::create("KESTRUN", "Arial-BoldMT", 120)) {
        title->enableStroke(Color3B(40, 30, 20), 4);
        title->setColor(Color3B(255, 196, 40));
        title->setPosition(Vec2(vs.width / 2, vs.height * 0.62f));
        addChild(title, 5);
        title->runAction(RepeatForever::create(Sequence::create(
            {EaseAction::create(ScaleTo::create(1.2f, 1.04f), EaseAction::Kind::SineInOut),
             EaseAction::create(ScaleTo::create(1.2f, 1.0f), EaseAction::Kind::SineInOut)})));
    }
    if (LabelTTF* tag = LabelTTF::create("hill driving", "Arial", 36)) {
        tag->enableStroke(Color3B(30, 40, 60), 2);
        tag->setPosition(Vec2(vs.width / 2, vs.height * 0.47f));
        addChild(tag, 5);
    }
    std::string version = std::string("version ") + GameConstants::version();
    if (LabelTTF* v = LabelTTF::create(version, "Arial", 22)) {
        v->setAnchorPoint(Vec2(1, 0));
        v->setPosition(Vec2(vs.width - 16, 12));
        v->setColor(Color3B(235, 240, 230));
        addChild(v, 5);
    }
    return true;
}

void TitleLayer::drawLandscape() {
    Size vs = Director::getInstance()->getVisibleSize();
    DrawNode* land = DrawNode::create();
    // Two ranges of hills, far (pale) and near (green), as strips of quads under a sum of sines.
    struct Range {
        float base, amp1, f1, amp2, f2;
        Color4F color;
    } ranges[] = {{vs.height * 0.36f, 46, 0.006f, 18, 0.017f, Color4F(0.55f, 0.70f, 0.62f, 1)},
                  {vs.height * 0.22f, 34, 0.009f, 12, 0.031f, Color4F(0.36f, 0.62f, 0.24f, 1)}};
    for (const Range& r : ranges) {
        const float step = 16;
        for (float x = 0; x < vs.width; x += step) {
            auto h = [&](float px) { return r.base + r.amp1 * std::sin(px * r.f1) + r.amp2 * std::sin(px * r.f2 + 1.3f); };
            land->drawPolygon({Vec2(x, 0), Vec2(x + step, 0), Vec2(x + step, h(x + step)), Vec2(x, h(x))}, r.color, 0,
                              r.color);
        }
    }
    // The ground line and a small car on the near ridge.
    float cx = vs.width * 0.30f;
    float gy = vs.height * 0.22f + 34 * std::sin(cx * 0.009f) + 12 * std::sin(cx * 0.031f + 1.3f);
    Color4F body(0.85f, 0.18f, 0.12f, 1), dark(0.12f, 0.12f, 0.14f, 1);
    land->drawPolygon({Vec2(cx - 60, gy + 22), Vec2(cx + 62, gy + 22), Vec2(cx + 66, gy + 46), Vec2(cx + 20, gy + 50),
                       Vec2(cx + 2, gy + 72), Vec2(cx - 40, gy + 72), Vec2(cx - 60, gy + 48)},
                      body, 2, dark);
    land->drawPolygon({Vec2(cx - 32, gy + 52), Vec2(cx - 4, gy + 52), Vec2(cx - 8, gy + 66), Vec2(cx - 30, gy + 66)},
                      Color4F(0.75f, 0.9f, 1, 1), 0, dark);
    for (float wx : {cx - 36, cx + 40}) {
        land->drawDot(Vec2(wx, gy + 16), 17, dark);
        land->drawDot(Vec2(wx, gy + 16), 7, Color4F(0.7f, 0.7f, 0.72f, 1));
    }
    addChild(land, -6);
}

void TitleLayer::onEnter() {
    Layer::onEnter();
    BackButtonHandler::m_instance.setListener(this);
    scheduleUpdate();
}

void TitleLayer::onExit() {
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void TitleLayer::update(float dt) {
    // Clouds drift and wrap around.
    m_fTime += dt;
    if (m_pClouds) {
        float w = Director::getInstance()->getVisibleSize().width;
        float x = std::fmod(m_fTime * 18.0f, w + 400.0f);
        m_pClouds->setPositionX(x > w ? x - (w + 400.0f) : x);
    }
}

void TitleLayer::onBackButtonPressedCallback() { Director::getInstance()->end(); }
