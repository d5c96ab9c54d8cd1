#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/MessageBox.h"
#include "game/app/BackButtonHandler.h"
#include "game/app/GameApplication.h"
#include "game/levelsvg/Autopilot.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/data/GameDataLoader.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/GameNode.h"
#include "game/platform/PlatFormUtil.h"
#include "game/scene/CarNode.h"
#include "game/scene/ChooseCarLayer.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/MapNode.h"
#include "game/scene/MultiLayer.h"
#include "game/scene/NoEnoughCoinPopWindow.h"
#include "game/scene/SceneTestSupport.h"
#include "game/scene/ScrollView.h"
#include "game/scene/UpgradeLayer.h"
#include "game/scene/UpgradeNode.h"

using namespace kengine;

namespace {

using scenetest::buttonSounds;
using scenetest::centreOf;
using scenetest::kWinH;
using scenetest::kWinW;
using scenetest::setCoins;

// The garage catalogue (tests/data/garage/CarData.csv): price schedule 3 is 100, 200, 300, 400 and the
// other schedules differ from it; jeep upgrades engine 3/5, suspension 5/7, tyres 4/6 and tank 6/8;
// buggy engine 2/4, tank 5/6, downforce (gravity scale) 10/11 and air control 3/4; trio has only three
// kinds; long's engine range 1/9 needs more prices than the schedule has.
class UpgradeLayerTest : public scenetest::GarageSceneTest {
protected:
    void SetUp() override {
        GarageSceneTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* key : {"buggy", "trio", "long"}) {
            CarInfo_DB row = DBHandler::defaultCarRow(key);
            ASSERT_TRUE(DBHandler::m_instance.updateCar(row));
        }
    }

    void TearDown() override {
        UpgradeLayer::s_pvpLobbyFactory = nullptr;
        GarageSceneTest::TearDown();
    }

    template <class T>
    static T* run(Scene* s) {
        Director* d = Director::getInstance();
        if (d->getRunningScene())
            d->replaceScene(s);
        else
            d->runWithScene(s);
        d->applyPendingScene();
        return dynamic_cast<T*>(s->getChildren().front());
    }
    UpgradeLayer* open(const std::string& car = "jeep", bool pvp = false) {
        return run<UpgradeLayer>(UpgradeLayer::scene(car, "meadow", pvp));
    }

    static int coins() { return DBHandler::m_instance.getUserInfo()->nCoin; }

    void tap(const Vec2& p) {
        RefPtr<Touch> t(Touch::create(7, Vec2(p.x, kWinH - p.y), kWinH));
        Director::getInstance()->getTouchDispatcher()->touchesBegan({t.get()});
        Director::getInstance()->getTouchDispatcher()->touchesEnded({t.get()});
    }
    static Scene* nextScene() { return Director::getInstance()->getNextScene(); }
};

TEST_F(UpgradeLayerTest, LevelRulesFollowTheRangeAndPriceScheduleThree) {
    CarInfo_Config jeep = GameDataLoader::m_instance.getCarConfig("jeep");
    CarInfo_Config longRange = GameDataLoader::m_instance.getCarConfig("long");
    struct Case {
        const CarInfo_Config* car;
        UpgradeType kind;
        int cur;
        int shown, count, price;
        bool canUpgrade;
    } cases[] = {
        {&jeep, UPGRADE_ENGINE, 3, 1, 3, 100, true},      // the first upgrade: the first entry
        {&jeep, UPGRADE_ENGINE, 4, 2, 3, 200, true},      // the k-th upgrade: the k-th entry
        {&jeep, UPGRADE_ENGINE, 5, 3, 3, -1, false},      // at the top
        {&jeep, UPGRADE_ENGINE, 6, 4, 3, -1, false},      // past it (a damaged row) never goes further
        {&jeep, UPGRADE_ENGINE, 2, 0, 3, -1, false},      // below the range (a damaged row)
        {&jeep, UPGRADE_SUSPENSION, 5, 1, 3, 100, true},  // every kind from the same schedule
        {&jeep, UPGRADE_GAS, 7, 2, 3, 200, true},
        {&longRange, UPGRADE_ENGINE, 4, 4, 9, 400, true},  // the schedule's last entry
        {&longRange, UPGRADE_ENGINE, 5, 5, 9, -1, false},  // below the top, but no price left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.car->strCarKey + " kind " + std::to_string(c.kind) + " at " + std::to_string(c.cur));
        CarInfo_DB row = DBHandler::defaultCarRow(c.car->strCarKey);
        *UpgradeNode::levelField(row, c.kind) = c.cur;
        UpgradeLevelInfo info = UpgradeNode::levelInfo(*c.car, row, c.kind);
        EXPECT_EQ(info.shownLevel(), c.shown);
        EXPECT_EQ(info.levelCount(), c.count);
        EXPECT_EQ(info.nPrice, c.price);
        EXPECT_EQ(info.canUpgrade(), c.canUpgrade);
    }
}

TEST_F(UpgradeLayerTest, EachKindRaisesItsOwnSaveColumn) {
    struct Case {
        UpgradeType kind;
        int32_t CarInfo_DB::*column;
        const char* icon;
    } cases[] = {
        {UPGRADE_ENGINE, &CarInfo_DB::nEngine, "ui/upgrade_engine.png"},
        {UPGRADE_SUSPENSION, &CarInfo_DB::nSuspension, "ui/upgrade_suspension.png"},
        {UPGRADE_TIRE, &CarInfo_DB::nTire, "ui/upgrade_tire.png"},
        {UPGRADE_GAS, &CarInfo_DB::nPower, "ui/upgrade_gas.png"},
        {UPGRADE_DOWNFORCE, &CarInfo_DB::nGravityScale, "ui/upgrade_downforce.png"},
        {UPGRADE_ROTATION, &CarInfo_DB::nMidAir, "ui/upgrade_rotation.png"},
    };
    for (const Case& c : cases) {
        CarInfo_DB row;
        EXPECT_EQ(UpgradeNode::levelField(row, c.kind), &(row.*c.column)) << c.kind;
        EXPECT_STREQ(UpgradeNode::iconPath(c.kind), c.icon);
        EXPECT_TRUE(
            FileUtils::getInstance().isFileExist(FileUtils::getInstance().fullPathForFilename(c.icon)))
            << c.icon;
    }
}

TEST_F(UpgradeLayerTest, ShippedLayoutsBindEveryMember) {
    testsupport::LogCapture log;
    UpgradeLayer* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->getCoinsLabel(), nullptr);
    EXPECT_NE(screen->getNameLabel(), nullptr);
    EXPECT_NE(screen->getDescLabel(), nullptr);
    EXPECT_NE(screen->getCostLabel(), nullptr);
    EXPECT_NE(screen->getUpgradeButton(), nullptr);
    ASSERT_NE(screen->getTileContainer(), nullptr);
    ASSERT_EQ(screen->getTileCount(), 4);
    EXPECT_NE(screen->getTile(0)->getPressedNode(), nullptr);
    EXPECT_NE(screen->getTile(0)->getLevelLabel(), nullptr);
    EXPECT_NE(screen->getTile(0)->getIconContainer(), nullptr);
    EXPECT_FALSE(log.contains("Assert failed"));
    EXPECT_FALSE(log.contains("cannot read"));
    EXPECT_FALSE(log.contains("cannot load"));
}

TEST_F(UpgradeLayerTest, EnteringShowsTheCarsKindsInTheGridWithTheFirstSelected) {
    struct Case {
        const char* car;
        std::vector<UpgradeType> kinds;
        std::vector<std::string> levels;
        const char* name;
        const char* cost;
    } cases[] = {
        {"jeep",
         {UPGRADE_ENGINE, UPGRADE_SUSPENSION, UPGRADE_TIRE, UPGRADE_GAS},
         {"level: 1/3", "level: 1/3", "level: 1/3", "level: 1/3"},
         "Engine",
         "Upgrade cost: 100 coins"},
        {"buggy",
         {UPGRADE_ENGINE, UPGRADE_GAS, UPGRADE_DOWNFORCE, UPGRADE_ROTATION},
         {"level: 1/3", "level: 1/2", "level: 1/2", "level: 1/2"},
         "Engine",
         "Upgrade cost: 100 coins"},
        // Three kinds: three tiles, the fourth place stays empty.
        {"trio",
         {UPGRADE_ENGINE, UPGRADE_SUSPENSION, UPGRADE_TIRE},
         {"level: 1/3", "level: 1/2", "level: 1/2"},
         "Engine",
         "Upgrade cost: 100 coins"},
    };
    const Vec2 places[] = {{-190, -2}, {0, -2}, {-190, -192}, {0, -192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.car);
        setCoins(4321);
        int interstitials = PlatFormUtil::interstitialCount();
        UpgradeLayer* screen = open(c.car);
        EXPECT_EQ(PlatFormUtil::interstitialCount(), interstitials + 1);
        EXPECT_EQ(BackButtonHandler::m_instance.getListener(), screen);
        EXPECT_EQ(screen->getCoinsLabel()->getString(), "4321");
        ASSERT_EQ(screen->getTileCount(), int(c.kinds.size()));
        EXPECT_EQ(screen->getTileContainer()->getChildrenCount(), c.kinds.size());
        for (int i = 0; i < screen->getTileCount(); ++i) {
            UpgradeNode* tile = screen->getTile(i);
            EXPECT_EQ(tile->getType(), c.kinds[size_t(i)]) << i;
            EXPECT_EQ(tile->getPosition(), places[i]) << i;
            EXPECT_EQ(tile->getLevelLabel()->getString(), c.levels[size_t(i)]) << i;
            EXPECT_EQ(tile->getIconContainer()->getChildrenCount(), 1u) << i;
            EXPECT_EQ(tile->getPressedNode()->isVisible(), i == 0) << i;
        }
        EXPECT_EQ(screen->getSelectedIndex(), 0);
        EXPECT_EQ(screen->getNameLabel()->getString(), c.name);
        EXPECT_EQ(screen->getDescLabel()->getString(), "Top speed.\nGoes faster.");
        EXPECT_EQ(screen->getCostLabel()->getString(), c.cost);
        EXPECT_TRUE(screen->getUpgradeButton()->isVisible());
        Director::getInstance()->reset();
    }
}

TEST_F(UpgradeLayerTest, BuyingPaysTheNextPriceUntilTheTopOfTheRange) {
    // jeep's tank (tile 3, POWER 6/8) and buggy's downforce (tile 2, GRAVITYSCALE 10/11): the price is
    // schedule 3's entry for the level, and the last purchase spends the player's last coin.
    struct Case {
        const char* car;
        int tile;
        int32_t CarInfo_DB::*column;
        std::vector<int> prices;
        const char* topLevel;
    } cases[] = {
        {"jeep", 3, &CarInfo_DB::nPower, {100, 200}, "level: 3/3"},
        {"buggy", 2, &CarInfo_DB::nGravityScale, {100}, "level: 2/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.car);
        int total = 0;
        for (int p : c.prices) total += p;
        setCoins(total);
        UpgradeLayer* screen = open(c.car);
        UpgradeNode* tile = screen->getTile(c.tile);
        tap(centreOf(tile));
        ASSERT_EQ(screen->getSelectedIndex(), c.tile);
        const CarInfo_DB before = DBHandler::m_instance.getCarDBByKey(c.car);
        int left = total;
        for (size_t k = 0; k < c.prices.size(); ++k) {
            char cost[64];
            snprintf(cost, sizeof cost, "Upgrade cost: %d coins", c.prices[k]);
            EXPECT_EQ(screen->getCostLabel()->getString(), cost) << k;
            size_t sounds = buttonSounds();
            screen->onUpgradeBtnClicked();
            EXPECT_EQ(buttonSounds(), sounds + 1);
            left -= c.prices[k];
            EXPECT_EQ(coins(), left) << k;
            EXPECT_EQ(screen->getCoinsLabel()->getString(), std::to_string(left)) << k;
            EXPECT_EQ(DBHandler::m_instance.getCarDBByKey(c.car).*c.column, before.*c.column + int(k) + 1)
                << k;
        }
        EXPECT_EQ(coins(), 0);
        EXPECT_EQ(screen->getCostLabel()->getString(), "MAXIMUM LEVEL");
        EXPECT_FALSE(screen->getUpgradeButton()->isVisible());
        EXPECT_EQ(tile->getLevelLabel()->getString(), c.topLevel);
        // Only the bought column moved.
        CarInfo_DB after = DBHandler::m_instance.getCarDBByKey(c.car);
        after.*c.column = before.*c.column;
        EXPECT_EQ(after.nEngine, before.nEngine);
        EXPECT_EQ(after.nPower, before.nPower);
        EXPECT_EQ(after.nGravityScale, before.nGravityScale);
        EXPECT_EQ(after.nMidAir, before.nMidAir);
        EXPECT_EQ(after.nSuspension, before.nSuspension);
        EXPECT_EQ(after.nTire, before.nTire);

        // A press that still arrives at the top buys nothing, even with coins to spare.
        setCoins(1000);
        screen->onUpgradeBtnClicked();
        EXPECT_EQ(coins(), 1000);
        EXPECT_EQ(DBHandler::m_instance.getCarDBByKey(c.car).*c.column,
                  before.*c.column + int(c.prices.size()));
        Director::getInstance()->reset();
    }
}

TEST_F(UpgradeLayerTest, TooFewCoinsShowTheRefusalAndChangeNothing) {
    setCoins(99);
    UpgradeLayer* screen = open();
    screen->onUpgradeBtnClicked();
    NoEnoughCoinPopWindow* refusal = nullptr;
    for (Node* child : screen->getChildren())
        if (auto* p = dynamic_cast<NoEnoughCoinPopWindow*>(child)) refusal = p;
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->getPrice(), 100);
    EXPECT_EQ(refusal->getCoins(), 99);
    EXPECT_EQ(coins(), 99);
    EXPECT_EQ(DBHandler::m_instance.getCarDBByKey("jeep").nEngine, 3);
    EXPECT_EQ(screen->getTile(0)->getLevelLabel()->getString(), "level: 1/3");
}

TEST_F(UpgradeLayerTest, TouchingATileSelectsItAndTheSelectedOneDoesNothing) {
    UpgradeLayer* screen = open();
    size_t sounds = buttonSounds();
    tap(centreOf(screen->getTile(2)));
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_EQ(screen->getSelectedIndex(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(screen->getTile(i)->getPressedNode()->isVisible(), i == 2) << i;
    EXPECT_EQ(screen->getNameLabel()->getString(), "Tires");
    EXPECT_EQ(screen->getDescLabel()->getString(), "Grip.");

    screen->getNameLabel()->setString("marker");
    tap(centreOf(screen->getTile(2)));
    tap(Vec2(kWinW - 10, kWinH / 2));  // on no tile
    EXPECT_EQ(buttonSounds(), sounds + 1);
    EXPECT_EQ(screen->getSelectedIndex(), 2);
    EXPECT_EQ(screen->getNameLabel()->getString(), "marker");
    EXPECT_TRUE(screen->getTile(2)->getPressedNode()->isVisible());
}

TEST_F(UpgradeLayerTest, AScheduleTooShortForTheRangeEndsTheUpgrades) {
    CarInfo_DB row = DBHandler::m_instance.getCarDBByKey("long");
    row.nEngine = 5;  // four levels bought: schedule 3 has no fifth price
    DBHandler::m_instance.updateCar(row);
    setCoins(100000);
    UpgradeLayer* screen = open("long");
    EXPECT_EQ(screen->getTile(0)->getLevelLabel()->getString(), "level: 5/9");
    EXPECT_EQ(screen->getCostLabel()->getString(), "MAXIMUM LEVEL");
    EXPECT_FALSE(screen->getUpgradeButton()->isVisible());
    screen->onUpgradeBtnClicked();
    EXPECT_EQ(coins(), 100000);
    EXPECT_EQ(DBHandler::m_instance.getCarDBByKey("long").nEngine, 5);
}

TEST_F(UpgradeLayerTest, StartRacesTheChosenMapWithTheChosenCar) {
    UpgradeLayer* screen = open("buggy");
    size_t sounds = buttonSounds();
    screen->onStartBtnClicked();
    EXPECT_EQ(buttonSounds(), sounds + 1);
    Scene* next = nextScene();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(dynamic_cast<TransitionScene*>(next), nullptr);  // no fade into the race
    ASSERT_FALSE(next->getChildren().empty());
    auto* race = dynamic_cast<GameNode*>(next->getChildren().front());
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->getGameLevelMapKey(), "meadow");
    EXPECT_EQ(race->getCarKey(), "buggy");
    EXPECT_FALSE(race->isPvp());
}

TEST_F(UpgradeLayerTest, WithTheBuiltInDriverOnTheRaceStartedHereHasOneDriver) {
    UpgradeLayer* screen = open("buggy");
    Autopilot::s_bEnabled = true;
    screen->onStartBtnClicked();
    Autopilot::s_bEnabled = false;
    Scene* next = nextScene();
    ASSERT_NE(next, nullptr);
    ASSERT_FALSE(next->getChildren().empty());
    auto* race = dynamic_cast<GameNode*>(next->getChildren().front());
    ASSERT_NE(race, nullptr);
    std::vector<Autopilot*> drivers;
    for (Node* child : race->getChildren())
        if (auto* a = dynamic_cast<Autopilot*>(child)) drivers.push_back(a);
    EXPECT_EQ(drivers.size(), 1u) << "two drivers would each press and let go of the pedals";
}

TEST_F(UpgradeLayerTest, TheHeadToHeadRouteGoesToTheLobbyWithTheChosenCar) {
    UpgradeLayer* screen = open("jeep", true);
    screen->onStartBtnClicked();
    Scene* next = nextScene();
    ASSERT_NE(next, nullptr);
    ASSERT_FALSE(next->getChildren().empty());
    auto* multi = dynamic_cast<MultiLayer*>(next->getChildren().front());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->getCarKey(), "jeep");

    std::string lobbyCar;
    Scene* lobby = Scene::create();
    UpgradeLayer::s_pvpLobbyFactory = [&](const std::string& car) {
        lobbyCar = car;
        return lobby;
    };
    screen->onStartBtnClicked();
    EXPECT_EQ(nextScene(), lobby);
    EXPECT_EQ(lobbyCar, "jeep");
}

TEST_F(UpgradeLayerTest, BackFromTheHeadToHeadRouteLeadsToASinglePlayerRaceOnTheSameMap) {
    UpgradeLayer* screen = open("jeep", true);
    size_t sounds = buttonSounds();
    tap(Vec2(66, 54));  // the layout's back button
    EXPECT_EQ(buttonSounds(), sounds + 1);
    auto* fade = dynamic_cast<TransitionFade*>(nextScene());
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->getDuration(), 0.3f);
    ChooseCarLayer* cars = dynamic_cast<ChooseCarLayer*>(fade->getInScene()->getChildren().front());
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(cars->getMapKey(), "meadow");
    EXPECT_FALSE(cars->isPvp());

    // The car chosen there starts a single-player race on that map.
    run<ChooseCarLayer>(fade->getInScene());
    tap(centreOf(cars->getCard(0)));
    auto* again = dynamic_cast<TransitionFade*>(nextScene());
    ASSERT_NE(again, nullptr);
    UpgradeLayer* upgrades = run<UpgradeLayer>(again->getInScene());
    ASSERT_NE(upgrades, nullptr);
    EXPECT_FALSE(upgrades->isPvp());
    upgrades->onStartBtnClicked();
    ASSERT_NE(nextScene(), nullptr);
    auto* race = dynamic_cast<GameNode*>(nextScene()->getChildren().front());
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->getGameLevelMapKey(), "meadow");
    EXPECT_FALSE(race->isPvp());
    (void)screen;
}

TEST_F(UpgradeLayerTest, BackKeyDoesWhatTheBackButtonDoes) {
    open("buggy");
    BackButtonHandler::m_instance.BackButtonPressed();
    auto* fade = dynamic_cast<TransitionFade*>(nextScene());
    ASSERT_NE(fade, nullptr);
    auto* cars = dynamic_cast<ChooseCarLayer*>(fade->getInScene()->getChildren().front());
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(cars->getMapKey(), "meadow");
}

}  // namespace

namespace {

// A node's bounding box in window points.
Rect windowBox(Node* n) {
    Rect r = n->boundingBox();
    Node* p = n->getParent();
    if (!p) return r;
    Vec2 a = p->convertToWorldSpace(r.origin), b = p->convertToWorldSpace(Vec2(r.getMaxX(), r.getMaxY()));
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

bool overlap(const Rect& a, const Rect& b) {
    const float e = 0.5f;  // boxes that only touch do not overlap
    return a.getMinX() < b.getMaxX() - e && b.getMinX() < a.getMaxX() - e && a.getMinY() < b.getMaxY() - e &&
           b.getMinY() < a.getMaxY() - e;
}

struct Box {
    std::string what;
    Rect rect;
};

// The title, the coin panel, the tiles, the cards in the window and the info panel of a menu screen.
std::vector<Box> menuBoxes(Node* screen) {
    std::vector<Box> boxes;
    auto add = [&](const std::string& what, Node* n) {
        if (n) boxes.push_back({what, windowBox(n)});
    };
    const float width = Director::getInstance()->getVisibleSize().width;
    if (auto* m = dynamic_cast<ChooseMapLayer*>(screen)) {
        add("title", m->getTitleLabel());
        add("coin panel", m->getCoinsLabel()->getParent());
        for (int i = 0; i < m->getCardCount(); ++i)
            if (windowBox(m->getCard(i)).getMinX() < width)
                add("map card " + std::to_string(i), m->getCard(i));
    } else if (auto* c = dynamic_cast<ChooseCarLayer*>(screen)) {
        add("title", c->getTitleLabel());
        add("coin panel", c->getCoinsLabel()->getParent());
        for (int i = 0; i < c->getCardCount(); ++i)
            if (windowBox(c->getCard(i)).getMinX() < width)
                add("car card " + std::to_string(i), c->getCard(i));
    } else if (auto* u = dynamic_cast<UpgradeLayer*>(screen)) {
        add("title", u->getTitleLabel());
        add("coin panel", u->getCoinsLabel()->getParent());
        for (int i = 0; i < u->getTileCount(); ++i) add("tile " + std::to_string(i), u->getTile(i));
        add("info panel", u->getNameLabel()->getParent());
    }
    return boxes;
}

// The three menu screens, each made when it is to be shown (a scene made early would not outlive a frame).
std::vector<std::function<Scene*()>> menuScreens() {
    return {[] { return ChooseMapLayer::scene(); }, [] { return ChooseCarLayer::scene("meadow", false); },
            [] { return UpgradeLayer::scene("jeep", "meadow", false); }};
}

}  // namespace

TEST_F(UpgradeLayerTest, EveryMenuScreenLaysOutWithoutOverlapFromFourByThreeToTwentyOneByNine) {
    const Size frames[] = {{800, 600}, {1280, 1024}, {1136, 640}, {2400, 1080}};
    for (const Size& frame : frames) {
        const Size design = GameApplication::designResolutionFor(frame.width, frame.height);
        Director::getInstance()->setDesignResolutionSize(design.width, design.height);
        for (const auto& make : menuScreens()) {
            Node* screen = run<Node>(make());
            Director::getInstance()->mainLoop(1.0f / 60);
            const std::vector<Box> boxes = menuBoxes(screen);
            ASSERT_GE(boxes.size(), 3u);
            for (size_t i = 0; i < boxes.size(); ++i) {
                SCOPED_TRACE(std::to_string(int(frame.width)) + "x" + std::to_string(int(frame.height)) +
                             " " + boxes[i].what);
                const Rect& r = boxes[i].rect;
                EXPECT_GT(r.size.width, 0);
                // Cards scroll in a row that runs on past the window; everything else stays inside it.
                if (boxes[i].what.find("card") == std::string::npos) {
                    EXPECT_GE(r.getMinX(), 0);
                    EXPECT_LE(r.getMaxX(), design.width);
                }
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(overlap(r, boxes[j].rect)) << "covers " << boxes[j].what;
            }
        }
    }
}

TEST_F(UpgradeLayerTest, TheCoinPanelHoldsEveryCount) {
    const int counts[] = {0, 999999, 1234567, INT32_MAX};
    for (float width : {1136.0f, 800.0f}) {
        Director::getInstance()->setDesignResolutionSize(width, kWinH);
        for (int coins : counts) {
            setCoins(coins);
            for (const auto& make : menuScreens()) {
                Node* screen = run<Node>(make());
                SCOPED_TRACE(std::to_string(coins) + " coins, width " + std::to_string(int(width)));
                std::vector<Box> boxes = menuBoxes(screen);
                ASSERT_GE(boxes.size(), 2u);
                LabelBMFont* label =
                    dynamic_cast<LabelBMFont*>(dynamic_cast<ChooseMapLayer*>(screen)
                                                   ? dynamic_cast<ChooseMapLayer*>(screen)->getCoinsLabel()
                                               : dynamic_cast<ChooseCarLayer*>(screen)
                                                   ? dynamic_cast<ChooseCarLayer*>(screen)->getCoinsLabel()
                                                   : dynamic_cast<UpgradeLayer*>(screen)->getCoinsLabel());
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->getString(), std::to_string(coins));
                const Rect text = windowBox(label), panel = boxes[1].rect, title = boxes[0].rect;
                EXPECT_GE(text.getMinX(), panel.getMinX());
                EXPECT_LE(text.getMaxX(), panel.getMaxX()) << "the count runs out of its panel";
                EXPECT_FALSE(overlap(panel, title)) << "the panel runs into the title";
                EXPECT_LE(title.getMaxX(), width);
            }
        }
    }
}

TEST_F(UpgradeLayerTest, TheSelectedTileShowsItsIconAndLevelOverItsSelection) {
    UpgradeLayer* screen = open();
    UpgradeNode* tile = screen->getTile(screen->getSelectedIndex());
    ASSERT_NE(tile, nullptr);
    Node* selection = tile->getPressedNode();
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->isVisible());
    // Drawn in z order: the overlay under the icon and the label, which it would otherwise wash out.
    for (Node* over : {tile->getIconContainer(), static_cast<Node*>(tile->getLevelLabel())}) {
        ASSERT_NE(over, nullptr);
        ASSERT_EQ(over->getParent(), selection->getParent());
        EXPECT_LT(selection->getZOrder(), over->getZOrder());
    }
}

namespace {
// WCAG contrast of white text on an opaque colour.
double contrastWithWhite(const double rgb[3]) {
    auto lin = [](double c) {
        c /= 255;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
    return 1.05 / (l + 0.05);
}
}  // namespace

// The level text is white on its pill; the selection's wash lies under the text but over the tile, so
// the pill as drawn under the text must keep the contrast it has unselected (about 5.2:1).
TEST_F(UpgradeLayerTest, TheSelectedTilesLevelPillKeepsItsContrast) {
    UpgradeLayer* screen = open();
    UpgradeNode* tile = screen->getTile(screen->getSelectedIndex());
    ASSERT_NE(tile, nullptr);
    auto* selection = dynamic_cast<Sprite*>(tile->getPressedNode());
    ASSERT_NE(selection, nullptr);
    Texture2D* base = TextureCache::getInstance().addImage("ui/garage/tile.png");
    ASSERT_NE(base, nullptr);
    const Image& under = base->getImage();
    const Image& wash = selection->getTexture()->getImage();
    ASSERT_EQ(under.getWidth(), wash.getWidth());
    // Where the label sits (tile point (92, 32), y up) and across the pill's text line.
    const int row = under.getHeight() - 32;
    for (int x = 50; x <= 134; x += 12) {
        const uint8_t* b = under.getData() + (size_t(row) * under.getWidth() + x) * 4;
        const uint8_t* w = wash.getData() + (size_t(row) * wash.getWidth() + x) * 4;
        const double a = w[3] / 255.0;
        double unselected[3], selected[3];
        for (int k = 0; k < 3; ++k) {
            unselected[k] = b[k];
            selected[k] = w[k] * a + b[k] * (1 - a);
        }
        EXPECT_GT(contrastWithWhite(unselected), 4.5) << x;
        EXPECT_GT(contrastWithWhite(selected), 4.5) << x << ": selected";
    }
}
