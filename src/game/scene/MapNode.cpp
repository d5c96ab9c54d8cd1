#include "game/scene/MapNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/LabelBMFont.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"

using namespace kengine;

namespace {
constexpr const char* kPvpMapKey = "pvpmap";

void show(Node* n, bool v) {
    if (n) n->setVisible(v);
}

void setText(LabelBMFont* label, const char* fmt, int value) {
    if (!label) return;
    char text[64];
    snprintf(text, sizeof text, fmt, value);
    label->setString(text);
}
}  // namespace

MapNode* MapNode::create() { return createAutoreleased<MapNode>(); }

bool MapNode::init() {
    if (!Node::init()) return false;
    m_bindings.bind("m_pMapNameLabel", m_pMapNameLabel);
    m_bindings.bind("m_pLockNode", m_pLockNode);
    m_bindings.bind("m_pUnlockLabel", m_pUnlockLabel);
    m_bindings.bind("m_pBestDisLabel", m_pBestDisLabel);
    m_bindings.bind("m_pBGPressed", m_pBGPressed);
    m_bindings.bind("m_pMapIcon", m_pMapIcon);
    return true;
}

MapNode* MapNode::node(std::string key) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("MapNode", MapNodeLoader::loader());
    LayoutReader reader(library);
    auto* card = dynamic_cast<MapNode*>(reader.readNodeGraphFromFile("ccb/MapNode.ccbi", nullptr));
    if (!card) {
        log("MapNode: ccb/MapNode.ccbi did not give a MapNode");
        card = create();
    }
    card->m_strMapKey = std::move(key);
    card->m_bLocked = false;
    return card;
}

std::string MapNode::iconPathForTheme(const std::string& theme) {
    size_t slash = theme.find('/');
    std::string last = slash == std::string::npos ? theme : theme.substr(slash + 1);
    return theme + "/" + last + ".png";
}

void MapNode::setPressed(bool pressed) { show(m_pBGPressed.get(), pressed); }

void MapNode::onEnter() {
    Node::onEnter();
    m_bPvp = m_strMapKey == kPvpMapKey;
    const MapInfoLoader& maps = MapInfoLoader::m_instance;
    if (!maps.isMapExist(m_strMapKey)) {
        // The catalogue reports the unknown key; the card stays as the layout drew it.
        maps.getMapInfoByKey(m_strMapKey);
        return;
    }
    const MapInfo& info = maps.getMapInfoByKey(m_strMapKey);
    DBHandler& db = DBHandler::m_instance;
    if (info.nPrice < 1 && !db.isMapUnlocked(m_strMapKey)) unlock();

    showIcon(info.strTheme);
    m_bLocked = !db.isMapUnlocked(m_strMapKey);
    if (m_bLocked) {
        show(m_pLockNode.get(), true);
        show(m_pUnlockLabel.get(), true);
        setText(m_pUnlockLabel.get(), "cost: %d coins", info.nPrice);
        show(m_pBestDisLabel.get(), false);
    } else {
        showUnlocked();
    }
    if (m_pMapNameLabel) m_pMapNameLabel->setString(info.strMapName);
    LabelBMFont* shown = m_bLocked ? m_pUnlockLabel.get() : m_pBestDisLabel.get();
    KLOG_DEBUG("Map card %s: %s", m_strMapKey.c_str(), shown ? shown->getString().c_str() : "");
}

void MapNode::showUnlocked() {
    show(m_pLockNode.get(), false);
    show(m_pUnlockLabel.get(), false);
    show(m_pBestDisLabel.get(), true);
    DBHandler& db = DBHandler::m_instance;
    if (m_bPvp) {
        setText(m_pBestDisLabel.get(), "Wins: %d", db.getUserInfo()->nWin);
        return;
    }
    auto row = db.getMapsDB().find(m_strMapKey);
    if (row == db.getMapsDB().end()) {
        log("MapNode::onEnter -- curMapInfoIt == pMapsDB->end()");
        return;
    }
    setText(m_pBestDisLabel.get(), "Best: %dm", row->second.nBestDistance);
}

void MapNode::showIcon(const std::string& theme) {
    std::string path = iconPathForTheme(theme);
    // Cards enter again each time the screen does: one icon, not one per entry.
    if (!m_pMapIcon || (m_pIconSprite && path == m_strIconPath)) return;
    if (m_pIconSprite) {
        m_pIconSprite->removeFromParent();
        m_pIconSprite = nullptr;
    }
    m_strIconPath = path;
    if (Sprite* icon = Sprite::create(path)) {
        m_pIconSprite = icon;
        m_pMapIcon->addChild(icon);
    }
}

void MapNode::unlock() {
    DBHandler& db = DBHandler::m_instance;
    int price = 0;
    if (MapInfoLoader::m_instance.isMapExist(m_strMapKey))
        price = std::max(0, MapInfoLoader::m_instance.getMapInfoByKey(m_strMapKey).nPrice);
    // The row first: a write that fails must not leave the player charged for a map still locked.
    MapInfo_DB row;
    row.strMapKey = m_strMapKey;
    row.nBestDistance = 0;
    row.strReserve = "";
    if (!db.updateMap(row)) {
        log("MapNode::unlock -- %s not unlocked; nothing charged", m_strMapKey.c_str());
        return;
    }
    UserInfo_DB* user = db.getUserInfo();
    user->nCoin = DBHandler::addClamped(user->nCoin, -int64_t(price));
    db.updateUser(user);
    m_bLocked = false;
    showUnlocked();
}
