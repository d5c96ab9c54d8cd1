// One tile of the upgrade screen: the icon of an upgrade kind and the car's level in it as "level: n/m".
// The tile reads the level from the car's save row each time it enters the scene. The level rules of
// the garage live here too (which save column a kind raises, its range in the catalogue, the price of
// its next level), as plain functions the screen and the tests share.
// Layout "ccb/UpgradeNode.ccbi", custom class "UpgradeNode"; the layout root's content size is the
// tile's touch area (anchor at its bottom-left corner).
#pragma once

#include <cstdint>
#include <string>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Node.h"
#include "game/data/CarCatalogueRecords.h"
#include "game/database/DBRecords.h"

namespace kengine {
class LabelBMFont;
class Sprite;
}  // namespace kengine

// Where a car stands in one upgrade kind.
struct UpgradeLevelInfo {
    int nCur = 0;  // the stored level
    int nMin = 0;  // range in the catalogue
    int nMax = 0;
    int nPrice = -1;  // coins for the next level; -1 when there is none (at the top, or no price entry)

    int shownLevel() const { return nCur - nMin + 1; }
    int levelCount() const { return nMax - nMin + 1; }
    // Buying is offered only below the top of the range and with a price to pay.
    bool canUpgrade() const { return nCur < nMax && nPrice >= 0; }
};

class UpgradeNode : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    // Every kind's next level is priced from this schedule, whatever the car.
    static constexpr int kPriceSchedule = 3;

    // Reads the layout and stores both values. Never null (a bare tile without the layout).
    static UpgradeNode* node(std::string carKey, UpgradeType kind);
    static UpgradeNode* create();
    bool init() override;

    // Shows the icon (once) and the level label from the catalogue and the save row.
    void onEnter() override;
    void setSelected(bool selected);
    // "level: n/m" for the kind's current state.
    void refreshLevel();

    const std::string& getCarKey() const { return m_strCarKey; }
    UpgradeType getType() const { return m_eType; }
    kengine::Node* getPressedNode() const { return m_pBGPressed.get(); }
    kengine::LabelBMFont* getLevelLabel() const { return m_pLevelLabel.get(); }
    kengine::Node* getIconContainer() const { return m_pIconContainer.get(); }

    // --- the garage's level rules
    // "ui/upgrade_engine.png" and so on; "" for a value outside the six kinds.
    static const char* iconPath(UpgradeType kind);
    // The save column the kind raises (ENGINE, SUSPENSION, TIRE, POWER, GRAVITYSCALE, MIDAIR); null for
    // a value outside the six kinds.
    static int32_t* levelField(CarInfo_DB& row, UpgradeType kind);
    static int levelOf(const CarInfo_DB& row, UpgradeType kind);
    // The kind's range in the car's record, as {min, max}; {0, 0} outside the six kinds.
    static std::pair<int, int> rangeOf(const CarInfo_Config& car, UpgradeType kind);
    // Level, range and next price: entry cur - min of the price schedule while cur is below max.
    static UpgradeLevelInfo levelInfo(const CarInfo_Config& car, const CarInfo_DB& row, UpgradeType kind);
    // The car's save row, or the row a newly unlocked car would get when it has none.
    static CarInfo_DB saveRowOf(const std::string& carKey);
    static std::string levelText(const UpgradeLevelInfo& info);

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

private:
    std::string m_strCarKey;
    UpgradeType m_eType = UPGRADE_ENGINE;
    kengine::RefPtr<kengine::Node> m_pBGPressed;
    kengine::RefPtr<kengine::LabelBMFont> m_pLevelLabel;
    kengine::RefPtr<kengine::Node> m_pIconContainer;
    kengine::Sprite* m_pIcon = nullptr;  // child of m_pIconContainer
    kengine::MemberBindings m_bindings;
};

class UpgradeNodeLoader : public kengine::NodeLoaderFor<UpgradeNode> {};
