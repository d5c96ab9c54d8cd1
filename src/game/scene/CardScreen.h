// The card-choosing screen both selections are (map selection, car selection): a layer holding the row
// of cards and the card a press is on. A press lights the card under it; lifted on that same card it
// opens it: an unlocked card goes on (openUnlocked), a locked one offers its unlock at its price, and
// the confirmation comes back to the screen (onUnlockConfirmCallback). A press the row takes over for a
// drag opens nothing. The screen builds its row into m_pScrollView (CardRowBase::build) when it enters,
// after its own touch handler registered, so the row sees each touch first.
#pragma once

#include <string>
#include <vector>

#include "engine/layout/LayoutInterfaces.h"
#include "engine/layout/MemberBindings.h"
#include "engine/scene/Layer.h"
#include "game/scene/CardRow.h"
#include "game/scene/UnlockPopWindowListener.h"

class CarNode;
class MapNode;
class ScrollView;

// Which cards a press lights when cards overlap under it.
enum class CardPress {
    FirstUnderTouch,  // the first of them, which is the one selected
    EveryUnderTouch,  // all of them; the last is the one selected
};

template <class Card>
class CardScreen : public kengine::Layer, public kengine::BoundMembers, public UnlockPopWindowListener {
public:
    // Pop-ups go above everything on the screen.
    static constexpr int kPopupZOrder = 100;
    static constexpr float kRowOffsetY = 180.0f;  // the row sits this far below the middle of the window
    static constexpr float kFadeTime = 0.3f;

    ~CardScreen() override;

    bool ccTouchBegan(kengine::Touch* touch) override;
    void ccTouchEnded(kengine::Touch* touch) override;
    void ccTouchCancelled(kengine::Touch* touch) override;

    ScrollView* getScrollView() const { return m_pScrollView.get(); }
    int getSelectedIndex() const { return m_nSelectedIndex; }
    int getCardCount() const;
    Card* getCard(int index) const;

protected:
    explicit CardScreen(CardPress press);

    // The card was tapped and is not locked.
    virtual void openUnlocked(Card* card) = 0;
    // What unlocking the card costs.
    virtual int unlockPrice(Card* card) const = 0;

    CardRow<Card> cards() const;
    void openCard(int index);

    kengine::RefPtr<ScrollView> m_pScrollView;
    int m_nSelectedIndex = -1;

private:
    const CardPress m_press;
};

// Made once, in CardScreen.cpp, for the two kinds of card.
extern template class CardScreen<CarNode>;
extern template class CardScreen<MapNode>;
