// One car card of car selection: a still preview of the car (its drawn-car layout), its name and, while
// the car is locked, a lock with the unlock price. A car is unlocked exactly when the save database has
// its row. The card refreshes its lock state and texts each time it enters the scene.
// Layout "ccb/CarNode.ccbi", custom class "CarNode"; the layout root's content size is the card's slot
// in the row and its touch area.
#pragma once

#include <string>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/layout/NodeLoader.h"
#include "engine/scene/Node.h"

namespace kengine {
class LabelBMFont;
}  // namespace kengine
class CarLayoutNode;

class CarNode : public kengine::Node, public kengine::MemberVariableAssigner {
public:
    static constexpr float kPreviewScale = 1.2f;
    // The bay of the card picture (ui/garage/card.png) in card points: every preview is drawn inside it.
    static kengine::Rect previewBay() { return kengine::Rect(21, 114, 250, 160); }
    // The width the price may take on its ribbon (ui/garage/ribbon.png, 228 wide, less its rounded ends).
    static constexpr float kPriceRoom = 200;

    // Reads the layout and stores the key. Never null (a bare card without the layout).
    static CarNode* node(std::string carKey);
    static CarNode* create();
    bool init() override;
    // "cost: N coins" on the price ribbon, shrunk to fit it.
    void showPrice(int price);

    // Adds the preview (once), then shows the lock and price or hides them, and the name.
    void onEnter() override;
    // Shows the card unlocked; the save row is the caller's business.
    void unlock();
    void setPressed(bool pressed);

    // The car's unlock price from the catalogue; a negative price counts as 0.
    int getPrice() const;
    const std::string& getCarKey() const { return m_strCarKey; }
    bool isLocked() const { return m_bLocked; }

    kengine::LabelBMFont* getCarNameLabel() const { return m_pCarNameLabel.get(); }
    kengine::Node* getLockNode() const { return m_pLockNode.get(); }
    kengine::LabelBMFont* getUnlockLabel() const { return m_pUnlockLabel.get(); }
    kengine::Node* getPressedNode() const { return m_pBGPressed.get(); }
    kengine::Node* getCarHolder() const { return m_pNodeCar.get(); }
    CarLayoutNode* getPreview() const { return m_pPreview; }

    std::vector<kengine::LayoutMember> layoutMembers(kengine::Ref*) const override {
        return m_bindings.members();
    }
    bool onAssignMember(kengine::Ref*, const std::string& name, kengine::Node* node) override {
        return m_bindings.assign(name, node);
    }

private:
    void addPreview();
    // A preview whose parts reach out of the bay at kPreviewScale is scaled down about its corner and
    // moved back into it: centred across the bay, standing as low as it stood.
    void fitPreview();

    std::string m_strCarKey;
    bool m_bLocked = true;
    kengine::RefPtr<kengine::LabelBMFont> m_pCarNameLabel;
    kengine::RefPtr<kengine::Node> m_pLockNode;
    kengine::RefPtr<kengine::LabelBMFont> m_pUnlockLabel;
    kengine::RefPtr<kengine::Node> m_pBGPressed;
    kengine::RefPtr<kengine::Node> m_pNodeCar;
    CarLayoutNode* m_pPreview = nullptr;  // child of m_pNodeCar
    kengine::MemberBindings m_bindings;
};

class CarNodeLoader : public kengine::NodeLoaderFor<CarNode> {};
