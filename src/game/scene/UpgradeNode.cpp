#include "game/scene/UpgradeNode.h"

#include <cstdio>

#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelBMFont.h"
#include "game/data/GameDataLoader.h"
#include "game/database/DBHandler.h"

using namespace kengine;

UpgradeNode* UpgradeNode::create() { return createAutoreleased<UpgradeNode>(); }

bool UpgradeNode::init() {
    if (!Node::init()) return false;
    m_bindings.bind("m_pBGPressed", m_pBGPressed);
    m_bindings.bind("m_pLevelLabel", m_pLevelLabel);
    m_bindings.bind("m_pIconContainer", m_pIconContainer);
    return true;
}

UpgradeNode* UpgradeNode::node(std::string carKey, UpgradeType kind) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("UpgradeNode", UpgradeNodeLoader::loader());
    LayoutReader reader(library);
    auto* tile = dynamic_cast<UpgradeNode*>(reader.readNodeGraphFromFile("ccb/UpgradeNode.ccbi", nullptr));
    if (!tile) {
        log("UpgradeNode: ccb/UpgradeNode.ccbi did not give an UpgradeNode");
        tile = create();
    }
    tile->m_strCarKey = std::move(carKey);
    tile->m_eType = kind;
    return tile;
}

void UpgradeNode::onEnter() {
    Node::onEnter();
    refreshLevel();
    // A tile can enter more than once; it keeps one icon.
    if (m_pIcon || !m_pIconContainer) return;
    if (Sprite* icon = Sprite::create(iconPath(m_eType))) {
        m_pIcon = icon;
        m_pIconContainer->addChild(icon);
    }
}

void UpgradeNode::setSelected(bool selected) {
    if (m_pBGPressed) m_pBGPressed->setVisible(selected);
}

void UpgradeNode::refreshLevel() {
    if (!m_pLevelLabel) return;
    CarInfo_Config car = GameDataLoader::m_instance.getCarConfig(m_strCarKey);
    m_pLevelLabel->setString(levelText(levelInfo(car, saveRowOf(m_strCarKey), m_eType)));
}

const char* UpgradeNode::iconPath(UpgradeType kind) {
    switch (kind) {
        case UPGRADE_ENGINE:
            return "ui/upgrade_engine.png";
        case UPGRADE_SUSPENSION:
            return "ui/upgrade_suspension.png";
        case UPGRADE_TIRE:
            return "ui/upgrade_tire.png";
        case UPGRADE_GAS:
            return "ui/upgrade_gas.png";
        case UPGRADE_DOWNFORCE:
            return "ui/upgrade_downforce.png";
        case UPGRADE_ROTATION:
            return "ui/upgrade_rotation.png";
    }
    return "";
}

int32_t* UpgradeNode::levelField(CarInfo_DB& row, UpgradeType kind) {
    switch (kind) {
        case UPGRADE_ENGINE:
            return &row.nEngine;
        case UPGRADE_SUSPENSION:
            return &row.nSuspension;
        case UPGRADE_TIRE:
            return &row.nTire;
        case UPGRADE_GAS:
            return &row.nPower;  // the fuel tank is the POWER level
        case UPGRADE_DOWNFORCE:
            return &row.nGravityScale;  // and downforce the GRAVITYSCALE level
        case UPGRADE_ROTATION:
            return &row.nMidAir;
    }
    return nullptr;
}

int UpgradeNode::levelOf(const CarInfo_DB& row, UpgradeType kind) {
    CarInfo_DB copy = row;
    const int32_t* field = levelField(copy, kind);
    return field ? *field : 0;
}

std::pair<int, int> UpgradeNode::rangeOf(const CarInfo_Config& car, UpgradeType kind) {
    switch (kind) {
        case UPGRADE_ENGINE:
            return {car.nEngineMin, car.nEngineMax};
        case UPGRADE_SUSPENSION:
            return {car.nSuspensionMin, car.nSuspensionMax};
        case UPGRADE_TIRE:
            return {car.nTireMin, car.nTireMax};
        case UPGRADE_GAS:
            return {car.nPowerMin, car.nPowerMax};
        case UPGRADE_DOWNFORCE:
            return {car.nGravityScaleMin, car.nGravityScaleMax};
        case UPGRADE_ROTATION:
            return {car.nMidAirMin, car.nMidAirMax};
    }
    return {0, 0};
}

UpgradeLevelInfo UpgradeNode::levelInfo(const CarInfo_Config& car, const CarInfo_DB& row, UpgradeType kind) {
    UpgradeLevelInfo info;
    info.nCur = levelOf(row, kind);
    std::pair<int, int> range = rangeOf(car, kind);
    info.nMin = range.first;
    info.nMax = range.second;
    // A level at or past the top, or below the range (a damaged row), has no next price; a schedule too
    // short for the range reports the missing entry and leaves the level where it is.
    if (info.nCur >= info.nMin && info.nCur < info.nMax) {
        int price = GameDataLoader::m_instance.getUpgradePrice(kPriceSchedule, info.nCur - info.nMin).nPrice;
        info.nPrice = price >= 0 ? price : -1;
    }
    return info;
}

CarInfo_DB UpgradeNode::saveRowOf(const std::string& carKey) {
    const DBHandler& db = DBHandler::m_instance;
    if (db.isCarUnlocked(carKey)) return db.getCarDBByKey(carKey);
    return DBHandler::defaultCarRow(carKey);
}

std::string UpgradeNode::levelText(const UpgradeLevelInfo& info) {
    char text[48];
    snprintf(text, sizeof text, "level: %d/%d", info.shownLevel(), info.levelCount());
    return text;
}
