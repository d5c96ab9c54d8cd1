#include "game/scene/UIBackGroundLayer.h"

#include "engine/scene/Director.h"

using namespace kengine;

UIBackGroundLayer* UIBackGroundLayer::create() { return createAutoreleased<UIBackGroundLayer>(); }

bool UIBackGroundLayer::init() {
    if (!Layer::init()) return false;
    m_bindings.bind("m_pClound1", m_pClound1);
    m_bindings.bind("m_pClound2", m_pClound2);
    m_bindings.bind("m_pClound3", m_pClound3);
    m_bindings.bind("m_pClound4", m_pClound4);
    return true;
}

Node* UIBackGroundLayer::getCloud(int index) const {
    switch (index) {
        case 0:
            return m_pClound1.get();
        case 1:
            return m_pClound2.get();
        case 2:
            return m_pClound3.get();
        case 3:
            return m_pClound4.get();
        default:
            return nullptr;
    }
}

void UIBackGroundLayer::onEnter() {
    Layer::onEnter();
    scheduleUpdate();
}

void UIBackGroundLayer::update(float) {
    float windowWidth = Director::getInstance()->getWinSize().width;
    for (int i = 0; i < kCloudCount; ++i) {
        Node* cloud = getCloud(i);
        if (!cloud) continue;
        float width = cloud->boundingBox().size.width;
        float x = cloud->getPositionX() + kCloudSpeeds[i];
        if (x > windowWidth + width) x = -width;
        cloud->setPositionX(x);
    }
}
