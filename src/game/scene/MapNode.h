// One map card of map selection: the map's name and icon, and either a lock with the price (locked) or
// the best distance (unlocked; the head-to-head card "pvpmap" shows the player's PvP wins instead). A
// map is unlocked exactly when the save database has its row; a free map is unlocked the first time
// its card is shown. Layout "ccb/MapNode.ccbi", custom class "MapNode"; the card's content size (the
// layout root's) is its slot in the row.
#pragma once

#include <string>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Node.h"

namespace kengine {
class LabelBMFont;
class Sprite;
}  // namespace kengine

class MapNode : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    // Reads the layout, sets the key, locked flag false. Never null (a bare card without the layout).
    static MapNode* node(std::string key);
    static MapNode* create();
    bool init() override;

    // Refreshes lock state and texts from the catalogue and the save database.
    void onEnter() override;
    // Pays the price (a negative price counts as 0), writes the map's save row and shows the card
    // unlocked. Failed writes are logged by the database.
    void unlock();

    // "scene/snow" gives "scene/snow/snow.png".
    static std::string iconPathForTheme(const std::string& theme);

    const std::string& getMapKey() const { return m_strMapKey; }
    bool isLocked() const { return m_bLocked; }
    bool isPvp() const { return m_bPvp; }
    void setPressed(bool pressed);

    kengine::LabelBMFont* getMapNameLabel() const { return m_pMapNameLabel.get(); }
    kengine::Node* getLockNode() const { return m_pLockNode.get(); }
    kengine::LabelBMFont* getUnlockLabel() const { return m_pUnlockLabel.get(); }
    kengine::LabelBMFont* getBestDisLabel() const { return m_pBestDisLabel.get(); }
    kengine::Node* getPressedNode() const { return m_pBGPressed.get(); }
    kengine::Node* getMapIconNode() const { return m_pMapIcon.get(); }

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

private:
    void showUnlocked();
    void showIcon(const std::string& theme);

    std::string m_strMapKey;
    bool m_bLocked = false;
    bool m_bPvp = false;
    kengine::RefPtr<kengine::LabelBMFont> m_pMapNameLabel;
    kengine::RefPtr<kengine::Node> m_pLockNode;
    kengine::RefPtr<kengine::LabelBMFont> m_pUnlockLabel;
    kengine::RefPtr<kengine::LabelBMFont> m_pBestDisLabel;
    kengine::RefPtr<kengine::Node> m_pBGPressed;
    kengine::RefPtr<kengine::Node> m_pMapIcon;
    kengine::Sprite* m_pIconSprite = nullptr;  // child of m_pMapIcon
    std::string m_strIconPath;
    kengine::MemberBindings m_bindings;
};

class MapNodeLoader : public kengine::NodeLoaderFor<MapNode> {};
