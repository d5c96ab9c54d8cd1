#include "game/scene/CardRow.h"

#include <algorithm>
#include <cstdio>

#include "engine/scene/Director.h"
#include "engine/ui/LabelBMFont.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/database/DBHandler.h"
#include "game/scene/ConfirmBuyPopWindow.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/ScrollView.h"

using namespace kengine;

ScrollView* CardRowBase::build(Node* screen, const std::vector<Node*>& cards, float offsetY) {
    Node* container = Node::create();
    float cardWidth = 0, cardHeight = 0;
    int i = 0;
    for (Node* card : cards) {
        cardWidth = card->getContentSize().width;
        cardHeight = std::max(cardHeight, card->getContentSize().height);
        card->setPosition(Vec2(float(i) * cardWidth, 0));
        container->addChild(card);
        ++i;
    }
    container->setContentSize(Size(float(i) * cardWidth, cardHeight));

    Size win = Director::getInstance()->getWinSize();
    ScrollView* row = ScrollView::create(Size(win.width, container->getContentSize().height), container);
    if (!row) return nullptr;
    row->setDirection(kScrollViewDirectionHorizontal);
    row->setBounceable(true);
    row->setClippingToBounds(true);
    row->setPosition(Vec2(0, win.height * 0.5f - offsetY));
    screen->addChild(row);
    return row;
}

int CardRowBase::count() const {
    if (!m_pRow) return 0;
    return int(m_pRow->getContainer()->getChildrenCount());
}

Node* CardRowBase::nodeAt(int index) const {
    if (!m_pRow || index < 0 || index >= count()) return nullptr;
    return m_pRow->getContainer()->getChildren()[size_t(index)];
}

bool CardRowBase::contains(const Node* card, Touch* touch) const {
    return card->boundingBox().containsPoint(m_pRow->getContainer()->convertTouchToNodeSpace(touch));
}

void CardRowBase::playTapSound() { AudioHelper::m_instance.playSoundEffect(kSfxButton, false); }

void offerUnlock(Node* screen, UnlockPopWindowListener* listener, int price, int zOrder) {
    int coins = DBHandler::m_instance.getUserInfo()->nCoin;
    if (price > coins) {
        NoEnoughCoinInfo info;
        info.nPrice = price;
        info.nCoins = coins;
        screen->addChild(NoEnoughCoinPopWindow::node(info), zOrder);
    } else {
        screen->addChild(ConfirmBuyPopWindow::node(listener, price), zOrder);
    }
}
