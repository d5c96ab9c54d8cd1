#include "game/scene/LoadingLayer.h"

#include "engine/input/Touch.h"
#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"

using namespace kengine;

LoadingLayer* LoadingLayer::create(const Size& size, bool backdrop) {
    return createAutoreleased<LoadingLayer>(size, backdrop);
}

bool LoadingLayer::init() { return init(Director::getInstance()->getWinSize(), true); }

bool LoadingLayer::init(const Size& size, bool backdrop) {
    if (!Layer::init()) return false;
    setContentSize(size);
    if (backdrop)
        if (LayerColor* dim = LayerColor::create(Color4B(0, 0, 0, 160), size.width, size.height))
            addChild(dim, -1);
    m_pSpinner = Sprite::create("common/loading.png");
    if (m_pSpinner) {
        m_pSpinner->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
        addChild(m_pSpinner, 1);
    }
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(kTouchPriority);
    return true;
}

void LoadingLayer::onEnter() {
    setTouchEnabled(true);
    Layer::onEnter();
    schedule([this](float dt) { turn(dt); }, "turn", kTurnInterval, kTurnRepeats);
}

void LoadingLayer::turn(float) {
    if (m_pSpinner) m_pSpinner->setRotation(m_pSpinner->getRotation() + kTurnDegrees);
}

void LoadingLayer::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, getTouchPriority(), true);
    m_registered = true;
}

bool LoadingLayer::ccTouchBegan(Touch* touch) {
    // Hidden (itself or through a parent) it covers nothing.
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    Vec2 p = convertTouchToNodeSpace(touch);
    const Size& s = getContentSize();
    return p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height;
}
