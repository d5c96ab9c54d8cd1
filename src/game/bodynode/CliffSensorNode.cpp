#include "game/bodynode/CliffSensorNode.h"

#include <box2d/box2d.h>

#include "game/bodynode/RaceWorld.h"

CliffSensorNode* CliffSensorNode::create() {
    auto* node = new CliffSensorNode();
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool CliffSensorNode::initWithBody(b2Body* body, RaceWorld* game) {
    if (!BodyNode::initWithBody(body, game)) return false;
    b2PolygonShape box;
    box.SetAsBox(kHalfWidth, kHalfHeight);
    becomeStaticSensor(body, box, true);
    return true;
}

void CliffSensorNode::touchedByHero() {
    if (!m_pBody) return;
    // Off and on again: the contact drops and reports anew while the car still overlaps the sensor.
    m_pBody->SetEnabled(false);
    if (m_pGame && m_pGame->getGameState() == kGameStateRacing) m_pGame->CliffSensorNodeTouchedByHero();
    m_pBody->SetEnabled(true);
}
