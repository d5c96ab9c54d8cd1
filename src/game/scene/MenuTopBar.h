// MenuTopBar: the top row shared by map selection, car selection and the upgrade screen: the coin panel
// at the top left and the screen's title. The panel (the coin label's parent) grows with the player's
// coins so no count runs out of it, and the title keeps between the panel and the right edge (less a
// reserve for a button there), centred in that band and scaled down when the band is narrower than it;
// in a window wide enough the layout stands as drawn. Holds the nodes it was given (not owning the
// screen); main thread only.
#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace kengine {
class LabelBMFont;
}  // namespace kengine

class MenuTopBar {
public:
    static constexpr float kGap = 16.0f;           // points between the panel and the title, and at the edge
    static constexpr float kPanelPadding = 20.0f;  // points right of the count inside the panel

    // The screen's title and coin label as the layout made them (either may be null); reserve: points at
    // the right kept free of the title. The layout's sizes are remembered on the first call.
    void bind(kengine::LabelBMFont* title, kengine::LabelBMFont* coins, float reserve);
    // Shows the player's coins ("%d"), then fits the panel and the title.
    void showPlayerCoins();

private:
    void fitPanel();
    void fitTitle();

    kengine::RefPtr<kengine::LabelBMFont> m_pTitle, m_pCoins;
    bool m_bBound = false;
    float m_fReserve = 0;
    float m_fTitleScale = 1, m_fTitleX = 0;
    kengine::Size m_panelSize;
};
