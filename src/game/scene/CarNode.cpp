#include "game/scene/CarNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/scene/Sprite.h"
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
        showPrice(getPrice());
    } else {
        unlock();
    }
    if (m_pCarNameLabel) m_pCarNameLabel->setString(car.strCarName);
}

void CarNode::showPrice(int price) {
    if (!m_pUnlockLabel) return;
    char text[64];
    snprintf(text, sizeof text, "cost: %d coins", price);
    m_pUnlockLabel->setString(text);
    m_pUnlockLabel->setVisible(true);
    // Six-figure prices are wider than the ribbon: the text shrinks to stay on it.
    m_pUnlockLabel->setScale(1);
    const float width = m_pUnlockLabel->getContentSize().width;
    if (width > kPriceRoom) m_pUnlockLabel->setScale(kPriceRoom / width);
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
    fitPreview();
}

namespace {

// The box (in space's points) of every visible sprite under node: what the preview draws.
void addDrawnBox(Node* node, Node* space, Rect* box, bool* any) {
    for (Node* child : node->getChildren()) {
        if (!child->isVisible()) continue;
        const Size& size = child->getContentSize();
        if (dynamic_cast<Sprite*>(child) && size.width > 0 && size.height > 0) {
            for (const Vec2& corner :
                 {Vec2(0, 0), Vec2(size.width, 0), Vec2(0, size.height), Vec2(size.width, size.height)}) {
                Vec2 p = space->convertToNodeSpace(child->convertToWorldSpace(corner));
                if (!*any) *box = Rect(p.x, p.y, 0, 0);
                *any = true;
                float x0 = std::min(box->getMinX(), p.x), y0 = std::min(box->getMinY(), p.y);
                float x1 = std::max(box->getMaxX(), p.x), y1 = std::max(box->getMaxY(), p.y);
                *box = Rect(x0, y0, x1 - x0, y1 - y0);
            }
        }
        addDrawnBox(child, space, box, any);
    }
}

}  // namespace

void CarNode::fitPreview() {
    Rect drawn;
    bool any = false;
    addDrawnBox(m_pPreview, this, &drawn, &any);
    const Rect bay = previewBay();
    if (!any || drawn.size.width <= 0 || drawn.size.height <= 0) return;
    if (drawn.getMinX() >= bay.getMinX() && drawn.getMaxX() <= bay.getMaxX() &&
        drawn.getMinY() >= bay.getMinY() && drawn.getMaxY() <= bay.getMaxY())
        return;
    const float f =
        std::min(1.0f, std::min(bay.size.width / drawn.size.width, bay.size.height / drawn.size.height));
    // About the preview's corner (its position in the card), every drawn point moves towards it by f.
    const Vec2 corner = convertToNodeSpace(m_pNodeCar->convertToWorldSpace(m_pPreview->getPosition()));
    const float x0 = corner.x + (drawn.getMinX() - corner.x) * f,
                y0 = corner.y + (drawn.getMinY() - corner.y) * f;
    const float w = drawn.size.width * f, h = drawn.size.height * f;
    const float dx = bay.getMidX() - (x0 + 0.5f * w);
    const float bottom = std::max(bay.getMinY(), std::min(drawn.getMinY(), bay.getMaxY() - h));
    m_pPreview->setScale(m_pPreview->getScale() * f);
    m_pPreview->setPosition(m_pPreview->getPosition() + Vec2(dx, bottom - y0));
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
