#include "game/scene/CarNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/ui/LabelBMFont.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/data/GameDataLoader.h"
#include "game/database/DBHandler.h"

using namespace kengine;

CarNode* CarNode::create() { return createAutoreleased<CarNode>(); }

bool CarNode::init() {
    if (!Node::init()) return false;
    m_bindings.bind("m_pCarNameLabel", m_pCarNameLabel);
    m_bindings.bind("m_pLockNode", m_pLockNode);
    m_bindings.bind("m_pUnlockLabel", m_pUnlockLabel);
    m_bindings.bind("m_pBGPressed", m_pBGPressed);
    m_bindings.bind("m_pNodeCar", m_pNodeCar);
    return true;
}

CarNode* CarNode::node(std::string carKey) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("CarNode", CarNodeLoader::loader());
    LayoutReader reader(library);
    auto* card = dynamic_cast<CarNode*>(reader.readNodeGraphFromFile("ccb/CarNode.ccbi", nullptr));
    if (!card) {
        log("CarNode: ccb/CarNode.ccbi did not give a CarNode");
        card = create();
    }
    card->m_strCarKey = std::move(carKey);
    return card;
}

void CarNode::onEnter() {
    Node::onEnter();
    addPreview();
    CarInfo_Config car = GameDataLoader::m_instance.getCarConfig(m_strCarKey);
    m_bLocked = !DBHandler::m_instance.isCarUnlocked(m_strCarKey);
    if (m_bLocked) {
        if (m_pLockNode) m_pLockNode->setVisible(true);
        if (m_pUnlockLabel) {
            char text[64];
            snprintf(text, sizeof text, "cost: %d coins", getPrice());
            m_pUnlockLabel->setString(text);
            m_pUnlockLabel->setVisible(true);
        }
    } else {
        unlock();
    }
    if (m_pCarNameLabel) m_pCarNameLabel->setString(car.strCarName);
}

void CarNode::addPreview() {
    // Cards enter again whenever their screen does: one preview, not one per entry.
    if (m_pPreview || !m_pNodeCar) return;
    CarLayoutNode* car = CarLayoutNode::node("car_ccb/" + m_strCarKey + ".ccbi");
    if (!car) return;  // logged by the reader; the card shows no car
    const Size& size = car->getContentSize();
    car->setPosition(Vec2(-0.5f * size.width, -0.5f * size.height));
    car->setScale(kPreviewScale);
    m_pNodeCar->addChild(car);
    m_pPreview = car;
}

void CarNode::unlock() {
    m_bLocked = false;
    if (m_pLockNode) m_pLockNode->setVisible(false);
    if (m_pUnlockLabel) m_pUnlockLabel->setVisible(false);
}

void CarNode::setPressed(bool pressed) {
    if (m_pBGPressed) m_pBGPressed->setVisible(pressed);
}

int CarNode::getPrice() const {
    return std::max(0, GameDataLoader::m_instance.getCarConfig(m_strCarKey).nPrice);
}
