#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/MenuItem.h"
#include "game/app/BackButtonHandler.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/ConfirmBuyPopWindow.h"
#include "game/scene/ExitWP8PopWindow.h"
#include "game/scene/MapNode.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/SceneTestSupport.h"
#include "game/scene/ScrollView.h"
#include "game/scene/SettingPopWindow.h"
#include "game/util/GameUtil.h"

using namespace kengine;

namespace {

using scenetest::kWinH;
using scenetest::kWinW;
using scenetest::popupOn;
using scenetest::setCoins;

// Six normal maps (the first is unlocked by the save's first start) and a PvP map that gets no card.
const char* kCatalogue =
    "#MAPINFOS\ntitles\n"
    "meadow,Meadow,endless,1,country,0\n"
    "pvpmap,Head to Head,endless,1,versus,3000\n"
    "dunes,Dunes,endless,1,desert,100\n"
    "peaks,Peaks,endless,0.9,snow,101\n"
    "lake,Lake,endless,1,forest,0\n"
    "crater,Crater,endless,0.4,moon,500\n"
    "duel,Duel,pvp,1,versus,0\n";

class ChooseMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::getInstance().setSearchPaths({testsupport::resourcesDir()});
        FileUtils::getInstance().setWritablePath(dir.path());
        Director::getInstance()->setDesignResolutionSize(kWinW, kWinH);
        BackButtonHandler::m_instance.clear();
        GameDataLoader::m_instance.loadLines({});
        MapInfoLoader::m_instance.loadLines(GameUtil::splitLines(kCatalogue));
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(dir.file("data.db"), "menus"));
        ChooseMapLayer::s_nextSceneFactory = [this](const std::string& key, bool pvp) -> Scene* {
            opened.emplace_back(key, pvp);
            return nullptr;
        };
    }
    void TearDown() override {
        ChooseMapLayer::s_nextSceneFactory = nullptr;
        Director::getInstance()->reset();
        BackButtonHandler::m_instance.clear();
        DBHandler::m_instance.close();
        MapInfoLoader::m_instance.loadLines({});
    }

    // Starts map selection as the running scene.
    ChooseMapLayer* start() {
        Scene* scene = ChooseMapLayer::scene();
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->applyPendingScene();
        auto* layer = dynamic_cast<ChooseMapLayer*>(scene->getChildren().at(0));
        EXPECT_NE(layer, nullptr);
        return layer;
    }
    MapNode* card(ChooseMapLayer* layer, const std::string& key) {
        for (int i = 0; i < layer->getCardCount(); ++i)
            if (layer->getCard(i)->getMapKey() == key) return layer->getCard(i);
        ADD_FAILURE() << "no card " << key;
        return nullptr;
    }
    // The middle of a card on screen, scrolling the row to it first.
    Vec2 onScreen(ChooseMapLayer* layer, MapNode* c) {
        layer->getScrollView()->setContentOffset(Vec2(-c->getPositionX() + 100, 0));
        return c->convertToWorldSpace(Vec2(c->getContentSize().width / 2, c->getContentSize().height / 2));
    }
    Touch* press(const Vec2& p) {
        Touch* t = Touch::create(1, Vec2(p.x, kWinH - p.y), kWinH);
        live.push_back(t);
        Director::getInstance()->getTouchDispatcher()->touchesBegan({t});
        return t;
    }
    void moveTo(Touch* t, const Vec2& p) {
        t->setTouchInfo(Vec2(p.x, kWinH - p.y));
        Director::getInstance()->getTouchDispatcher()->touchesMoved({t});
    }
    void lift(Touch* t) { Director::getInstance()->getTouchDispatcher()->touchesEnded({t}); }
    void tap(const Vec2& p) { lift(press(p)); }
    static std::string text(LabelBMFont* l) { return l ? l->getString() : "<no label>"; }

    testsupport::TempDir dir;
    std::vector<std::pair<std::string, bool>> opened;
    std::vector<RefPtr<Touch>> live;
};

}  // namespace

TEST_F(ChooseMapTest, TheRowHoldsTheNormalMapsInCatalogueOrderWithPricesOrBestDistances) {
    setCoins(1234);
    ChooseMapLayer* layer = start();
    ASSERT_EQ(layer->getCardCount(), 6);
    std::vector<std::string> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(layer->getCard(i)->getMapKey());
    EXPECT_EQ(keys, (std::vector<std::string>{"meadow", "pvpmap", "dunes", "peaks", "lake", "crater"}));
    EXPECT_EQ(text(layer->getCoinsLabel()), "1234");

    MapNode* meadow = card(layer, "meadow");
    EXPECT_FALSE(meadow->isLocked());
    EXPECT_EQ(text(meadow->getBestDisLabel()), "Best: 0m");
    EXPECT_TRUE(meadow->getBestDisLabel()->isVisible());
    EXPECT_FALSE(meadow->getLockNode()->isVisible());
    EXPECT_EQ(text(meadow->getMapNameLabel()), "Meadow");
    EXPECT_EQ(meadow->getMapIconNode()->getChildrenCount(), 1u) << "scene/country/country.png";

    MapNode* peaks = card(layer, "peaks");
    EXPECT_TRUE(peaks->isLocked());
    EXPECT_TRUE(peaks->getLockNode()->isVisible());
    EXPECT_EQ(text(peaks->getUnlockLabel()), "cost: 101 coins");
    EXPECT_FALSE(peaks->getBestDisLabel()->isVisible());

    // Cards sit side by side in one row, the row half the window height minus 180 up.
    float w = meadow->getContentSize().width;
    EXPECT_EQ(card(layer, "dunes")->getPosition(), Vec2(2 * w, 0));
    EXPECT_EQ(layer->getScrollView()->getPosition(), Vec2(0, kWinH * 0.5f - 180));
    EXPECT_EQ(layer->getScrollView()->getContainerSize().width, 6 * w);
}

TEST_F(ChooseMapTest, AFreeMapIsUnlockedTheFirstTimeItsCardShowsAndNeverAgain) {
    setCoins(40);
    ASSERT_FALSE(DBHandler::m_instance.isMapUnlocked("lake"));
    ChooseMapLayer* layer = start();
    EXPECT_TRUE(DBHandler::m_instance.isMapUnlocked("lake"));
    EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 40);
    EXPECT_EQ(text(card(layer, "lake")->getBestDisLabel()), "Best: 0m");

    MapInfo_DB run{"lake", 42, ""};
    ASSERT_TRUE(DBHandler::m_instance.updateMap(run));
    ScrollView* row = layer->getScrollView();
    layer->onExit();
    layer->onEnter();  // back on the screen: the card refreshes, the row is kept
    EXPECT_EQ(layer->getScrollView(), row);
    EXPECT_EQ(layer->getCardCount(), 6);
    EXPECT_EQ(text(card(layer, "lake")->getBestDisLabel()), "Best: 42m")
        << "the saved run was not overwritten";
    EXPECT_EQ(card(layer, "lake")->getMapIconNode()->getChildrenCount(), 1u) << "one icon, not one per entry";
}

TEST_F(ChooseMapTest, ALockedMapOffersTheUnlockWhenTheCoinsReachItsPrice) {
    setCoins(100);
    ChooseMapLayer* layer = start();
    struct Case {
        const char* key;
        bool offered;
    } cases[] = {{"dunes", true}, {"peaks", false}};  // priced 100 and 101
    for (const Case& c : cases) {
        tap(onScreen(layer, card(layer, c.key)));
        ConfirmBuyPopWindow* confirm = popupOn<ConfirmBuyPopWindow>(layer);
        NoEnoughCoinPopWindow* refuse = popupOn<NoEnoughCoinPopWindow>(layer);
        EXPECT_EQ(confirm != nullptr, c.offered) << c.key;
        EXPECT_EQ(refuse != nullptr, !c.offered) << c.key;
        if (confirm) {
            EXPECT_EQ(confirm->getPrice(), 100);
            EXPECT_EQ(text(confirm->getPriceLabel()), "Unlock cost: 100 coins");
            confirm->onCancelBtnClicked();
        }
        if (refuse) {
            EXPECT_EQ(refuse->getPrice(), 101);
            EXPECT_EQ(refuse->getCoins(), 100);
            BackButtonHandler::m_instance.BackButtonPressed();  // the back key closes it
        }
        EXPECT_EQ(popupOn<ConfirmBuyPopWindow>(layer), nullptr);
        EXPECT_EQ(popupOn<NoEnoughCoinPopWindow>(layer), nullptr);
        EXPECT_EQ(DBHandler::m_instance.getUserInfo()->nCoin, 100) << "looking costs nothing";
        EXPECT_TRUE(card(layer, c.key)->isLocked());
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(ChooseMapTest, ConfirmingAnUnlockPaysSavesAndSurvivesARestart) {
    setCoins(750);
    ChooseMapLayer* layer = start();
    MapNode* crater = card(layer, "crater");
    tap(onScreen(layer, crater));
    ConfirmBuyPopWindow* confirm = popupOn<ConfirmBuyPopWindow>(layer);
    ASSERT_NE(confirm, nullptr);
    // While the pop-up is up nothing behind it reacts.
    tap(onScreen(layer, card(layer, "meadow")));
    EXPECT_TRUE(opened.empty());
    confirm->onOkBtnClicked();
    EXPECT_EQ(popupOn<ConfirmBuyPopWindow>(layer), nullptr);
    EXPECT_EQ(text(layer->getCoinsLabel()), "250");
    EXPECT_FALSE(crater->isLocked());
    EXPECT_FALSE(crater->getLockNode()->isVisible());
    EXPECT_FALSE(crater->getUnlockLabel()->isVisible());
    tap(onScreen(layer, crater));
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"crater", false}}));

    // The next start reads the save again.
    Director::getInstance()->reset();
    DBHandler::m_instance.close();
    ASSERT_TRUE(DBHandler::m_instance.initWithFile(dir.file("data.db"), "menus"));
    layer = start();
    EXPECT_EQ(text(layer->getCoinsLabel()), "250");
    EXPECT_FALSE(card(layer, "crater")->isLocked());
    EXPECT_EQ(text(card(layer, "crater")->getBestDisLabel()), "Best: 0m");
}

TEST_F(ChooseMapTest, TheHeadToHeadCardShowsThePlayersWins) {
    DBHandler::m_instance.setPvpWinCount(7);
    MapInfo_DB row{"pvpmap", 0, ""};
    ASSERT_TRUE(DBHandler::m_instance.updateMap(row));
    ChooseMapLayer* layer = start();
    MapNode* pvp = card(layer, "pvpmap");
    EXPECT_TRUE(pvp->isPvp());
    EXPECT_EQ(text(pvp->getBestDisLabel()), "Wins: 7");
    tap(onScreen(layer, pvp));
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"pvpmap", true}}));
}

TEST_F(ChooseMapTest, PressingACardAndDraggingTheRowOpensNothing) {
    ChooseMapLayer* layer = start();
    MapNode* meadow = card(layer, "meadow");
    struct Case {
        float drag;
        bool opens;
    } cases[] = {{0, true}, {8, true}, {30, false}};
    for (const Case& c : cases) {
        opened.clear();
        Vec2 p = onScreen(layer, meadow);
        Touch* t = press(p);
        EXPECT_TRUE(meadow->getPressedNode()->isVisible()) << c.drag;
        if (c.drag > 0) moveTo(t, Vec2(p.x - c.drag, p.y));
        EXPECT_EQ(meadow->getPressedNode()->isVisible(), c.opens) << "the pressed look goes with the tap";
        lift(t);
        EXPECT_FALSE(meadow->getPressedNode()->isVisible());
        EXPECT_EQ(!opened.empty(), c.opens) << "dragged " << c.drag;
        for (int i = 0; i < 120; ++i) layer->getScrollView()->update(1.0f / 60);
    }
    // A press lifted on another card opens nothing either.
    Touch* t = press(onScreen(layer, meadow));
    layer->getScrollView()->setTouchEnabled(false);  // hold the row still
    moveTo(t, meadow->convertToWorldSpace(Vec2(meadow->getContentSize().width * 1.5f, 100)));
    lift(t);
    EXPECT_TRUE(opened.empty());
}

// Cards made to overlap: only the first card under a press lights, and it is the one that opens.
TEST_F(ChooseMapTest, APressOnOverlappingCardsLightsAndOpensOnlyTheFirst) {
    ChooseMapLayer* layer = start();
    MapNode* first = layer->getCard(0);
    MapNode* second = layer->getCard(1);
    second->setPosition(first->getPosition());
    Touch* t = press(onScreen(layer, first));
    EXPECT_TRUE(first->getPressedNode()->isVisible());
    EXPECT_FALSE(second->getPressedNode()->isVisible());
    EXPECT_EQ(layer->getSelectedIndex(), 0);
    lift(t);
    EXPECT_FALSE(first->getPressedNode()->isVisible());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, first->getMapKey());
}

TEST_F(ChooseMapTest, TheBackKeyOpensTheExitPopUpAndSettingsOpenFromTheirButton) {
    ChooseMapLayer* layer = start();
    BackButtonHandler::m_instance.BackButtonPressed();
    ASSERT_NE(popupOn<ExitWP8PopWindow>(layer), nullptr);
    BackButtonHandler::m_instance.BackButtonPressed();  // closes the exit pop-up
    EXPECT_EQ(popupOn<ExitWP8PopWindow>(layer), nullptr);

    layer->onSettingBtnClicked();
    ASSERT_NE(popupOn<SettingPopWindow>(layer), nullptr);
    BackButtonHandler::m_instance.BackButtonPressed();  // closes the settings
    EXPECT_EQ(popupOn<SettingPopWindow>(layer), nullptr);
    EXPECT_EQ(popupOn<ExitWP8PopWindow>(layer), nullptr);

    BackButtonHandler::m_instance.BackButtonPressed();  // the screen has the key again
    EXPECT_NE(popupOn<ExitWP8PopWindow>(layer), nullptr);
    EXPECT_FALSE(Director::getInstance()->isEnding());
}

// With a keyboard the way out is on screen: a visible quit button whose tap opens the exit pop-up, and
// a hint line that names the mouse and Escape. A touch screen keeps its wording and has no such button.
TEST_F(ChooseMapTest, AKeyboardPlayerSeesAQuitButtonThatOpensTheExitPopUp) {
    struct Case {
        bool keyboard;
        bool button;
        const char* hint;
    } cases[] = {{true, true, ChooseMapLayer::kKeyboardHint},
                 {false, false, "Drag to see every map - tap one to drive"}};
    for (const Case& c : cases) {
        PlatFormUtil::setHasKeyboard(c.keyboard);
        ChooseMapLayer* layer = start();
        MenuItemImage* quit = layer->getQuitButton();
        ASSERT_NE(quit, nullptr);
        EXPECT_EQ(quit->getName(), "quitButton");
        EXPECT_EQ(quit->isVisible(), c.button) << c.keyboard;
        EXPECT_EQ(text(layer->getHintLabel()), c.hint);
        if (c.button) {
            // On screen, clear of the settings button and the title, and a tap there opens the pop-up.
            Vec2 centre = quit->convertToWorldSpace(
                Vec2(quit->getContentSize().width / 2, quit->getContentSize().height / 2));
            EXPECT_GT(centre.x, kWinW / 2.0f);
            EXPECT_LT(centre.x, kWinW);
            EXPECT_LT(centre.y, kWinH);
            tap(centre);
            EXPECT_NE(popupOn<ExitWP8PopWindow>(layer), nullptr);
            EXPECT_FALSE(Director::getInstance()->isEnding());
        }
        Director::getInstance()->reset();
        BackButtonHandler::m_instance.clear();
    }
    PlatFormUtil::setHasKeyboard(false);
}
