#include "game/scene/CardScreen.h"

#include "game/scene/CarNode.h"
#include "game/scene/MapNode.h"
#include "game/scene/ScrollView.h"

using namespace kengine;

template <class Card>
CardScreen<Card>::CardScreen(CardPress press) : m_press(press) {}

template <class Card>
CardScreen<Card>::~CardScreen() = default;

template <class Card>
CardRow<Card> CardScreen<Card>::cards() const {
    return CardRow<Card>(m_pScrollView.get());
}

template <class Card>
int CardScreen<Card>::getCardCount() const {
    return cards().count();
}

template <class Card>
Card* CardScreen<Card>::getCard(int index) const {
    return cards().card(index);
}

template <class Card>
bool CardScreen<Card>::ccTouchBegan(Touch* touch) {
    const CardRow<Card> row = cards();
    m_nSelectedIndex = -1;
    for (int i = 0; i < row.count(); ++i) {
        if (!row.touchIsInCard(touch, i)) continue;
        m_nSelectedIndex = i;
        row.setPressed(i, true);
        if (m_press == CardPress::FirstUnderTouch) break;
    }
    return true;
}

template <class Card>
void CardScreen<Card>::ccTouchCancelled(Touch*) {
    // The row took the touch over for a drag.
    cards().setPressed(m_nSelectedIndex, false);
}

template <class Card>
void CardScreen<Card>::ccTouchEnded(Touch* touch) {
    // Lifted elsewhere: nothing opens, and the card does not stay pressed.
    if (cards().endPress(touch, m_nSelectedIndex)) openCard(m_nSelectedIndex);
}

template <class Card>
void CardScreen<Card>::openCard(int index) {
    Card* card = getCard(index);
    if (!card) return;
    if (!card->isLocked()) {
        openUnlocked(card);
        return;
    }
    offerUnlock(this, this, unlockPrice(card), kPopupZOrder);
}

template class CardScreen<CarNode>;
template class CardScreen<MapNode>;
