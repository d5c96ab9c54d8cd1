// A menu: a layer holding menu items that takes touches with one targeted handler (priority −128 by
// default, swallowing). A touch that begins on an enabled, visible item is claimed and swallowed, so the
// handlers behind the menu never see it; the item shows selected while the finger stays on it and its
// callback runs when the finger is lifted on it. A touch that misses every item passes on.
// Like a full-screen layer, the menu's origin is its position (the anchor is ignored); created in code it
// sits at the middle of the window.
#pragma once

#include <vector>

#include "engine/scene/Layer.h"
#include "engine/ui/MenuItem.h"

namespace kengine {

class Menu : public Layer {
public:
    static constexpr int kDefaultTouchPriority = -128;

    static Menu* create();
    static Menu* create(const std::vector<MenuItem*>& items);
    bool init() override;
    bool initWithItems(const std::vector<MenuItem*>& items);

    void setEnabled(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }
    // The item under a finger, if any.
    MenuItem* getSelectedItem() const { return m_selectedItem; }

    // Lays the items out in a row or a column centred on the menu's origin.
    void alignItemsHorizontallyWithPadding(float padding);
    void alignItemsVerticallyWithPadding(float padding);

    bool ccTouchBegan(Touch* touch) override;
    void ccTouchMoved(Touch* touch) override;
    void ccTouchEnded(Touch* touch) override;
    void ccTouchCancelled(Touch* touch) override;
    void onExit() override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

private:
    MenuItem* itemForTouch(Touch* touch) const;

    bool m_enabled = true;
    bool m_tracking = false;
    MenuItem* m_selectedItem = nullptr;  // a child; cleared when it is removed
};

}  // namespace kengine
