#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LabelBMFont.h"
#include "game/app/BackButtonHandler.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/database/DBHandler.h"
#include "game/scene/CarNode.h"
#include "game/scene/ChooseCarLayer.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/ConfirmBuyPopWindow.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/SceneTestSupport.h"
#include "game/scene/ScrollView.h"
#include "game/scene/UpgradeLayer.h"

using namespace kengine;

namespace {

using scenetest::buttonSounds;
using scenetest::centreOf;
using scenetest::kWinH;
using scenetest::kWinW;
using scenetest::popupOn;
using scenetest::setCoins;

// Car selection over the garage catalogue (tests/data/garage/CarData.csv: jeep free and unlocked at the
// first start, buggy for 900 coins and listed twice, and three more locked cars) and a fresh save file.
class ChooseCarLayerTest : public scenetest::GarageSceneTest {
protected:
    void TearDown() override {
        for (Touch* t : m_touches) t->release();
        GarageSceneTest::TearDown();
    }

    ChooseCarLayer* open(const std::string& map = "meadow", bool pvp = false) {
        Scene* s = ChooseCarLayer::scene(map, pvp);
        Director::getInstance()->runWithScene(s);
        Director::getInstance()->applyPendingScene();
        return dynamic_cast<ChooseCarLayer*>(s->getChildren().front());
    }

    Touch* down(const Vec2& p) {
        Touch* t = Touch::create(int(m_touches.size()), Vec2(p.x, kWinH - p.y), kWinH);
        t->retain();
        m_touches.push_back(t);
        dispatcher()->touchesBegan({t});
        return t;
    }
    void move(Touch* t, const Vec2& p) {
        t->setTouchInfo(Vec2(p.x, kWinH - p.y));
        dispatcher()->touchesMoved({t});
    }
    void up(Touch* t) { dispatcher()->touchesEnded({t}); }
    void tap(const Vec2& p) { up(down(p)); }

    static TouchDispatcher* dispatcher() { return Director::getInstance()->getTouchDispatcher(); }
    // The screen a 0.3 s fade leads to, or null.
    template <class T>
    static T* fadedTo() {
        auto* fade = dynamic_cast<TransitionFade*>(Director::getInstance()->getNextScene());
        if (!fade || fade->getDuration() != 0.3f || !fade->getInScene()) return nullptr;
        const auto& children = fade->getInScene()->getChildren();
        return children.empty() ? nullptr : dynamic_cast<T*>(children.front());
    }

    std::vector<Touch*> m_touches;
};

TEST_F(ChooseCarLayerTest, ShippedLayoutsBindEveryMember) {
    testsupport::LogCapture log;
    ChooseCarLayer* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->getCoinsLabel(), nullptr);
    CarNode* card = screen->getCard(0);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->getCarNameLabel(), nullptr);
    EXPECT_NE(card->getLockNode(), nullptr);
    EXPECT_NE(card->getUnlockLabel(), nullptr);
    EXPECT_NE(card->getPressedNode(), nullptr);
    EXPECT_NE(card->getCarHolder(), nullptr);
    EXPECT_FALSE(log.contains("Assert failed"));
    EXPECT_FALSE(log.contains("cannot read \"ccb/"));  // nested layouts
    EXPECT_FALSE(log.contains("cannot load"));         // pictures
}

TEST_F(ChooseCarLayerTest, OneCardPerCatalogueKeyInOrderWithLockAndPrice) {
    setCoins(1234);
    ChooseCarLayer* screen = open();
    EXPECT_EQ(screen->getCoinsLabel()->getString(), "1234");
    EXPECT_EQ(BackButtonHandler::m_instance.getListener(), screen);

    struct Expect {
        const char* key;
        const char* name;
        bool locked;
        const char* price;
    } expected[] = {
        {"jeep", "Jeep", false, ""},
        {"buggy", "Dune Buggy", true, "cost: 900 coins"},
        {"rare", "Rare One", true, "cost: 5000 coins"},
        {"trio", "Trio", true, "cost: 0 coins"},  // only the first start's jeep is unlocked, free or not
        {"long", "Long Range", true, "cost: 0 coins"},
        {"buggy", "Dune Buggy", true, "cost: 900 coins"},  // the second row of a key is dropped
    };
    ASSERT_EQ(screen->getCardCount(), 6);
    ScrollView* row = screen->getScrollView();
    float cardWidth = screen->getCard(0)->getContentSize().width;
    float cardHeight = screen->getCard(0)->getContentSize().height;
    EXPECT_EQ(row->getPosition(), Vec2(0, kWinH * 0.5f - 180));
    EXPECT_EQ(row->getViewSize(), Size(kWinW, cardHeight));
    EXPECT_EQ(row->getContainerSize(), Size(6 * cardWidth, cardHeight));
    EXPECT_EQ(row->getDirection(), kScrollViewDirectionHorizontal);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CarNode* card = screen->getCard(i);
        EXPECT_EQ(card->getCarKey(), expected[i].key);
        EXPECT_EQ(card->getPosition(), Vec2(float(i) * cardWidth, 0));
        EXPECT_EQ(card->getCarNameLabel()->getString(), expected[i].name);
        EXPECT_EQ(card->isLocked(), expected[i].locked);
        EXPECT_EQ(card->getLockNode()->isVisible(), expected[i].locked);
        EXPECT_EQ(card->getUnlockLabel()->isVisible(), expected[i].locked);
        if (expected[i].locked) { EXPECT_EQ(card->getUnlockLabel()->getString(), expected[i].price); }
        EXPECT_FALSE(card->getPressedNode()->isVisible());
    }
    // Previews come from "car_ccb/<key>.ccbi": the shipped jeep and buggy have one, the made-up cars none.
    CarLayoutNode* preview = screen->getCard(0)->getPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->getParent(), screen->getCard(0)->getCarHolder());
    EXPECT_FLOAT_EQ(preview->getScale(), 1.2f);
    EXPECT_EQ(preview->getPosition(),
              Vec2(-0.5f * preview->getContentSize().width, -0.5f * preview->getContentSize().height));
    EXPECT_NE(screen->getCard(1)->getPreview(), nullptr);
    EXPECT_EQ(screen->getCard(2)->getPreview(), nullptr);
}

TEST_F(ChooseCarLayerTest, APriceFitsItsRibbon) {
    ChooseCarLayer* screen = open();
    CarNode* card = screen->getCard(1);
    for (int price : {900, 150000, 2000000000}) {
        card->showPrice(price);
        LabelBMFont* label = card->getUnlockLabel();
        EXPECT_LE(label->getContentSize().width * label->getScale(), CarNode::kPriceRoom) << price;
        if (price == 900) {
            EXPECT_FLOAT_EQ(label->getScale(), 1) << "a short price keeps its size";
        }
    }
    EXPECT_EQ(card->getUnlockLabel()->getString(), "cost: 2000000000 coins");
}

TEST_F(ChooseCarLayerTest, ReenteringKeepsOneRowAndOnePreviewPerCard) {
    ChooseCarLayer* screen = open();
    ScrollView* row = screen->getScrollView();
    screen->onExit();
    screen->onEnter();
    EXPECT_EQ(screen->getScrollView(), row);
    EXPECT_EQ(screen->getCardCount(), 6);
    EXPECT_EQ(screen->getCard(0)->getCarHolder()->getChildrenCount(), 1u);
}

TEST_F(ChooseCarLayerTest, LockedCardOffersTheUnlockOnlyWhenCoinsCoverThePrice) {
    struct Case {
        int coins;
        bool offered;
    } cases[] = {{900, true}, {899, false}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coins);
        setCoins(c.coins);
        ChooseCarLayer* screen = open();
        size_t sounds = buttonSounds();
        tap(centreOf(screen->getCard(1)));
        EXPECT_EQ(buttonSounds(), sounds + 1);
        EXPECT_EQ(screen->getSelectedIndex(), 1);
        EXPECT_FALSE(screen->getCard(1)->getPressedNode()->isVisible());
        auto* confirm = popupOn<ConfirmBuyPopWindow>(screen);
        auto* refusal = popupOn<NoEnoughCoinPopWindow>(screen);
        if (c.offered) {
            ASSERT_NE(confirm, nullptr);
            EXPECT_EQ(confirm->getPrice(), 900);
            EXPECT_EQ(refusal, nullptr);
        } else {
            EXPECT_EQ(confirm, nullptr);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->getPrice(), 900);
            EXPECT_EQ(refusal->getCoins(), 899);
        }
        // Nothing is paid or unlocked before the confirmation.
        EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, c.coins);
        EXPECT_FALSE(DBHandler::m_instance.isCarUnlocked("buggy"));
        EXPECT_EQ(Director::getInstance()->getNextScene(), nullptr);
        Director::getInstance()->reset();
    }
}

TEST_F(ChooseCarLayerTest, ConfirmingPaysUnlocksAtEveryRangeMinimumAndOpensTheCarNext) {
    setCoins(900);
    ChooseCarLayer* screen = open("meadow", true);
    tap(centreOf(screen->getCard(1)));
    ConfirmBuyPopWindow* confirm = popupOn<ConfirmBuyPopWindow>(screen);
    ASSERT_NE(confirm, nullptr);
    confirm->onOkBtnClicked();

    EXPECT_EQ(popupOn<ConfirmBuyPopWindow>(screen), nullptr);
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 0);
    EXPECT_EQ(screen->getCoinsLabel()->getString(), "0");
    ASSERT_TRUE(DBHandler::m_instance.isCarUnlocked("buggy"));
    // Every level at the lower end of its catalogue range, the ones the upgrade screen cannot raise too;
    // the buggy's ranges start at ten different levels, so a swapped column shows.
    CarInfo_DB row = DBHandler::m_instance.getCarDBByKey("buggy");
    EXPECT_EQ(row.nMidAir, 3);
    EXPECT_EQ(row.nEngine, 2);
    EXPECT_EQ(row.nTire, 1);
    EXPECT_EQ(row.nSuspension, 4);
    EXPECT_EQ(row.nPower, 5);
    EXPECT_EQ(row.nDownForce, 6);
    EXPECT_EQ(row.nWeightFactor, 7);
    EXPECT_EQ(row.nFourWD, 8);
    EXPECT_EQ(row.nBooster, 9);
    EXPECT_EQ(row.nGravityScale, 10);
    EXPECT_EQ(row.strReserve, "");
    // Both cards of the key show it unlocked, so it can never be bought twice.
    for (int i : {1, 5}) {
        EXPECT_FALSE(screen->getCard(i)->isLocked()) << i;
        EXPECT_FALSE(screen->getCard(i)->getLockNode()->isVisible()) << i;
        EXPECT_FALSE(screen->getCard(i)->getUnlockLabel()->isVisible()) << i;
    }

    tap(centreOf(screen->getCard(5)));
    EXPECT_EQ(popupOn<ConfirmBuyPopWindow>(screen), nullptr);
    UpgradeLayer* next = fadedTo<UpgradeLayer>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getCarKey(), "buggy");
    EXPECT_EQ(next->getMapKey(), "meadow");
    EXPECT_TRUE(next->isPvp());
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 0);
}

TEST_F(ChooseCarLayerTest, ASecondConfirmationOfAnUnlockedCarChargesNothing) {
    setCoins(2000);
    ChooseCarLayer* screen = open();
    tap(centreOf(screen->getCard(1)));
    screen->onUnlockConfirmCallback();
    CarInfo_DB row = DBHandler::m_instance.getCarDBByKey("buggy");
    row.nEngine = 4;  // an upgrade bought since
    DBHandler::m_instance.updateCar(row);
    screen->onUnlockConfirmCallback();
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 1100);
    EXPECT_EQ(DBHandler::m_instance.getCarDBByKey("buggy").nEngine, 4);
}

TEST_F(ChooseCarLayerTest, APressThatLeavesItsCardOpensNothing) {
    // Dragged sideways far enough for the row to take the touch over, or slid off the card's top edge by
    // less than the row's slop (the row only follows sideways moves).
    struct Case {
        const char* name;
        Vec2 from, by;
        bool rowTakesOver;
    } cases[] = {{"drag", {136, 0}, {60, 0}, true}, {"lifted above the card", {0, 171}, {0, 8}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseCarLayer* screen = open();
        CarNode* card = screen->getCard(0);
        Vec2 start = centreOf(card) + c.from;
        Touch* t = down(start);
        EXPECT_TRUE(card->getPressedNode()->isVisible());
        move(t, start + c.by);
        // Taken over, the press is cancelled here at once; otherwise the card stays pressed until lifted.
        EXPECT_EQ(card->getPressedNode()->isVisible(), !c.rowTakesOver);
        up(t);
        EXPECT_FALSE(card->getPressedNode()->isVisible());
        EXPECT_FALSE(screen->getCard(1)->getPressedNode()->isVisible());
        EXPECT_EQ(Director::getInstance()->getNextScene(), nullptr);
        EXPECT_EQ(popupOn<ConfirmBuyPopWindow>(screen), nullptr);
        EXPECT_EQ(popupOn<NoEnoughCoinPopWindow>(screen), nullptr);
        Director::getInstance()->reset();
    }
}

// Cards made to overlap: a press lights every card under it and selects the last of them.
TEST_F(ChooseCarLayerTest, APressOnOverlappingCardsLightsThemAllAndSelectsTheLast) {
    ChooseCarLayer* screen = open();
    screen->getCard(1)->setPosition(screen->getCard(0)->getPosition());
    Touch* t = down(centreOf(screen->getCard(0)));
    EXPECT_TRUE(screen->getCard(0)->getPressedNode()->isVisible());
    EXPECT_TRUE(screen->getCard(1)->getPressedNode()->isVisible());
    EXPECT_FALSE(screen->getCard(2)->getPressedNode()->isVisible());
    EXPECT_EQ(screen->getSelectedIndex(), 1);
    screen->ccTouchCancelled(t);
    EXPECT_FALSE(screen->getCard(1)->getPressedNode()->isVisible());
}

TEST_F(ChooseCarLayerTest, BackButtonAndBackKeyReturnToMapSelection) {
    for (bool key : {false, true}) {
        SCOPED_TRACE(key ? "back key" : "back button");
        open();
        size_t sounds = buttonSounds();
        if (key)
            BackButtonHandler::m_instance.BackButtonPressed();
        else
            tap(Vec2(66, 54));  // the layout's back button
        EXPECT_EQ(buttonSounds(), sounds + 1);
        EXPECT_NE(fadedTo<ChooseMapLayer>(), nullptr);
        Director::getInstance()->reset();
    }
}

}  // namespace

namespace {

// The box (in card points) of every visible picture under node.
void addDrawnBox(Node* node, Node* card, Rect* box, bool* any) {
    for (Node* child : node->getChildren()) {
        if (!child->isVisible()) continue;
        const Size& size = child->getContentSize();
        if (dynamic_cast<Sprite*>(child) && size.width > 0 && size.height > 0) {
            for (Vec2 corner :
                 {Vec2(0, 0), Vec2(size.width, 0), Vec2(0, size.height), Vec2(size.width, size.height)}) {
                Vec2 p = card->convertToNodeSpace(child->convertToWorldSpace(corner));
                if (!*any) *box = Rect(p.x, p.y, 0, 0);
                *any = true;
                float x0 = std::min(box->getMinX(), p.x), y0 = std::min(box->getMinY(), p.y);
                float x1 = std::max(box->getMaxX(), p.x), y1 = std::max(box->getMaxY(), p.y);
                *box = Rect(x0, y0, x1 - x0, y1 - y0);
            }
        }
        addDrawnBox(child, card, box, any);
    }
}

}  // namespace

TEST_F(ChooseCarLayerTest, EveryShippedCarsPreviewStaysInsideItsCardsBay) {
    GameDataLoader::m_instance.init();
    ASSERT_GE(GameDataLoader::m_instance.getCarKeys().size(), 6u);
    // The bay of ui/garage/card.png (x 17..267, y 73..233 of its 284 x 344 points, drawn centred at
    // (146, 175) of the card), in card points with y up.
    const Rect bay(21, 114, 250, 160);
    for (const std::string& key : GameDataLoader::m_instance.getCarKeys()) {
        SCOPED_TRACE(key);
        CarNode* card = CarNode::node(key);
        Scene* s = Scene::create();
        s->addChild(card);
        Director* d = Director::getInstance();
        if (d->getRunningScene())
            d->replaceScene(s);
        else
            d->runWithScene(s);
        d->applyPendingScene();
        ASSERT_NE(card->getPreview(), nullptr);
        Rect drawn;
        bool any = false;
        addDrawnBox(card->getPreview(), card, &drawn, &any);
        ASSERT_TRUE(any);
        EXPECT_GE(drawn.getMinX(), bay.getMinX() - 0.01f);
        EXPECT_LE(drawn.getMaxX(), bay.getMaxX() + 0.01f);
        EXPECT_GE(drawn.getMinY(), bay.getMinY() - 0.01f);
        EXPECT_LE(drawn.getMaxY(), bay.getMaxY() + 0.01f);
        // Not shrunk for nothing: it fills the bay in one direction or stands at the layout's scale.
        EXPECT_TRUE(card->getPreview()->getScale() == CarNode::kPreviewScale ||
                    drawn.size.width > bay.size.width - 1 || drawn.size.height > bay.size.height - 1);
    }
}
