// What the card-choosing screens (map selection, car selection) share: the horizontally scrolling row
// of cards, the look-ups into it and the offer made by a locked card (the coin panel is MenuTopBar's).
// The screens keep the row's scroll view themselves; CardRow is a view onto it, cheap to make on each
// use.
#pragma once

#include <vector>

namespace kengine {
class LabelBMFont;
class Node;
class Touch;
}  // namespace kengine
class ScrollView;
class UnlockPopWindowListener;

class CardRowBase {
public:
    // Lays the cards side by side in a plain container (slot width: the last card's content width,
    // height: the tallest card), wraps it in a horizontal, bouncing, clipping scroll view as wide as the
    // window and as tall as the container, placed offsetY below the window's middle, and adds that to
    // screen. Null, with nothing added, when the view cannot be made.
    static ScrollView* build(kengine::Node* screen, const std::vector<kengine::Node*>& cards, float offsetY);

    explicit CardRowBase(const ScrollView* row) : m_pRow(row) {}
    // 0 without a row.
    int count() const;

protected:
    kengine::Node* nodeAt(int index) const;
    // The touch, in the container's coordinates, lies inside the card's bounding box.
    bool contains(const kengine::Node* card, kengine::Touch* touch) const;
    static void playTapSound();

    const ScrollView* m_pRow;
};

template <class Card>
class CardRow : public CardRowBase {
public:
    using CardRowBase::CardRowBase;

    // Null for an index outside the row or a child that is not a Card.
    Card* card(int index) const { return dynamic_cast<Card*>(nodeAt(index)); }
    bool touchIsInCard(kengine::Touch* touch, int index) const {
        Card* c = card(index);
        return c && contains(c, touch);
    }
    // The first card under the touch; -1 for none.
    int cardIndexAt(kengine::Touch* touch) const {
        for (int i = 0; i < count(); ++i)
            if (touchIsInCard(touch, i)) return i;
        return -1;
    }
    // No card at index: nothing.
    void setPressed(int index, bool pressed) const {
        if (Card* c = card(index)) c->setPressed(pressed);
    }
    // A press of the card at index ends: its pressed look goes either way. Ended on that card, it was a
    // tap: the button sound plays and the answer is true.
    bool endPress(kengine::Touch* touch, int index) const {
        bool tapped = touchIsInCard(touch, index);
        if (tapped) playTapSound();
        setPressed(index, false);
        return tapped;
    }
};

// A locked card was tapped: adds to screen, at zOrder, the not-enough-coins pop-up when price is above
// the player's coins, otherwise the confirm-unlock pop-up that reports to listener.
void offerUnlock(kengine::Node* screen, UnlockPopWindowListener* listener, int price, int zOrder);
