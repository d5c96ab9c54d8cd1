#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/input/KeyboardDispatcher.h"
#include "engine/scene/DrawNode.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "game/bodynode/PlainBodiesNode.h"
#include "game/database/DBHandler.h"
#include "game/levelsvg/CustomLevel.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/levelsvg/RaceTestSupport.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/GameOverPopWindow.h"

using namespace racetest;
using kengine::Director;
using kengine::FileUtils;
using kengine::KeyCode;

namespace {

// The test level "flat" raced from a plain file as a player's own level, borrowing the map "flat".
class GameNodeCustomLevelTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), false);
        m_oldWritable = FileUtils::getInstance().getWritablePath();
        FileUtils::getInstance().setWritablePath(m_save.path());
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_save.file("data.db"), "custom-test"));
        m_level = testsupport::readFile(testsupport::testDataDir() + "/levels/flat.svg");
        ASSERT_FALSE(m_level.empty());
        m_path = m_save.file("mine.svg");
        ASSERT_TRUE(testsupport::writeFile(m_path, m_level));
    }
    void TearDown() override {
        DBHandler::m_instance.close();
        FileUtils::getInstance().setWritablePath(m_oldWritable);
        RaceTest::TearDown();
    }

    GameNode* startCustom() {
        kengine::Scene* s = GameNode::customLevelScene(m_path, m_level, "jeep", "flat");
        Director* d = Director::getInstance();
        if (d->getRunningScene())
            d->replaceScene(s);
        else
            d->runWithScene(s);
        d->applyPendingScene();
        return running();
    }
    static GameNode* running() {
        kengine::Scene* s = Director::getInstance()->getRunningScene();
        return s && !s->getChildren().empty() ? dynamic_cast<GameNode*>(s->getChildren().front()) : nullptr;
    }
    // F5 as the keyboard gives it; the scene change (if any) is applied as between frames.
    static void pressF5() {
        kengine::KeyEvent e;
        e.code = KeyCode::F5;
        e.pressed = true;
        Director::getInstance()->getKeyboardDispatcher()->dispatch(e);
        e.pressed = false;
        Director::getInstance()->getKeyboardDispatcher()->dispatch(e);
        Director::getInstance()->applyPendingScene();
    }
    static int coins() { return DBHandler::m_instance.getUserInfo()->nCoin; }

    testsupport::TempDir m_save;
    std::string m_oldWritable, m_level, m_path;
};

}  // namespace

TEST_F(GameNodeCustomLevelTest, RacesThePlainFileAsANormalMapOfTheTheme) {
    GameNode* g = startCustom();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->isLeavingRace());
    EXPECT_TRUE(g->isCustomLevel());
    EXPECT_EQ(g->getCustomLevelPath(), m_path);
    EXPECT_EQ(g->getMapType(), MAPTYPE_NORMAL);
    EXPECT_EQ(g->getTheme(), "scene/country");
    EXPECT_EQ(g->getLevelSize(), kengine::Size(4800, 960));
    EXPECT_EQ(g->getTerrainPoints().size(), 8u);
    ASSERT_NE(g->getHero(), nullptr);
    EXPECT_EQ(g->getRecording().m_strMapKey, "custom:mine.svg");  // no viewer puts the run on a catalogue map
    EXPECT_EQ(g->makeSummary().map, m_path);
}

TEST_F(GameNodeCustomLevelTest, NothingOfTheRunIsSavedAndThePopUpSaysSo) {
    MapInfo_DB row = DBHandler::m_instance.getMapsDB().at("flat");
    row.nBestDistance =
        700;  // a best the borrowed map holds: the custom run neither starts from it nor beats it
    ASSERT_TRUE(DBHandler::m_instance.updateMap(row));
    testsupport::writeFile(m_save.file("flat.rep"), "not a replay");  // read (and deleted) by a normal race
    int start = coins();

    GameNode* g = startCustom();
    EXPECT_EQ(g->getBestDistance(), 0);
    EXPECT_EQ(g->getCheckPointCount(), 0);
    EXPECT_EQ(g->getMyRepPlayer(), nullptr);
    auto* car = dynamic_cast<FakeCar*>(g->getHero());
    ASSERT_NE(car, nullptr);
    car->setFollowBody(false);
    g->setGameState(kGameStateRacing);
    for (int i = 0; i < 4; ++i) g->AddCoin(25);
    car->setPosition(kengine::Vec2(48 * 1010.0f, 300));  // past two checkpoints and the borrowed map's best
    g->update(1.0f / 60);
    EXPECT_EQ(g->getCheckPointCoins(), 2600);  // shown as the run's, like any run
    EXPECT_EQ(RaceRules::shownCoinTotal(*g), start + 100 + 2600);
    EXPECT_EQ(coins(), start);  // the player's total never moves
    g->carOutOfGas();
    for (int i = 0; i < 40; ++i) g->update(1.0f / 60);
    ASSERT_EQ(g->getGameState(), kGameStateOver);

    EXPECT_EQ(coins(), start);
    DBHandler fresh;
    ASSERT_TRUE(fresh.initWithFile(m_save.file("data.db"), "custom-test"));
    EXPECT_EQ(fresh.getUserInfo()->nCoin, start);
    EXPECT_EQ(fresh.getMapsDB().at("flat").nBestDistance, 700);
    fresh.close();
    EXPECT_EQ(testsupport::readFile(m_save.file("flat.rep")), "not a replay");  // neither read nor written

    GameOverPopWindow* popUp = nullptr;
    for (kengine::Node* n : g->getChildren())
        if (auto* w = dynamic_cast<GameOverPopWindow*>(n)) popUp = w;
    ASSERT_NE(popUp, nullptr);
    EXPECT_TRUE(popUp->getParam().notSaved);
    EXPECT_EQ(popUp->getParam().distance, 1010);
    EXPECT_EQ(popUp->getParam().coins, 2700);
    ASSERT_NE(popUp->getLabelNotSaved(), nullptr);
    EXPECT_EQ(popUp->getLabelNotSaved()->getString(), GameOverPopWindow::kNotSavedText);
}

TEST_F(GameNodeCustomLevelTest, AReloadAfterAnEditTakesTheNewOutline) {
    GameNode* old = startCustom();
    ASSERT_EQ(old->getTerrainPoints().size(), 8u);
    // The author adds a second curve to the ground and saves.
    std::string edited = m_level;
    const std::string curve = "C 960,700 1920,740 2880,720";
    ASSERT_NE(edited.find(curve), std::string::npos);
    edited.replace(edited.find(curve), curve.size(), curve + " C 3200,700 3600,700 4000,650");
    ASSERT_TRUE(testsupport::writeFile(m_path, edited));

    pressF5();
    GameNode* now = running();
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, old);
    EXPECT_TRUE(now->isCustomLevel());
    EXPECT_EQ(now->getCustomLevelPath(), m_path);
    EXPECT_EQ(now->getGameState(), kGameStateReady);  // the race starts again
    ASSERT_EQ(now->getTerrainPoints().size(), 16u);
    EXPECT_GT(now->getTerrainPoints().back().x, 75.0f);  // the old outline stopped short of 60 m

    // Restarting from the pause pop-up keeps the level being raced, not the borrowed map's.
    now->restartGame();
    Director::getInstance()->applyPendingScene();
    EXPECT_EQ(running()->getTerrainPoints().size(), 16u);
}

TEST_F(GameNodeCustomLevelTest, AFileThatNoLongerReadsKeepsTheOldLevelAndSaysWhy) {
    struct Case {
        const char* name;
        std::string content;  // empty: the file is gone
        const char* reason;
    } cases[] = {
        {"half saved", m_level.substr(0, m_level.size() / 2), "unclosed token"},
        {"no ground", "<svg width=\"480\" height=\"480\"><g inkscape:label=\"physics:a\"/></svg>",
         "no terrain"},
        {"deleted", "", "cannot open"},
    };
    GameNode* g = startCustom();
    for (const Case& c : cases) {
        if (c.content.empty())
            FileUtils::getInstance().removeFile(m_path);
        else
            ASSERT_TRUE(testsupport::writeFile(m_path, c.content));
        pressF5();
        EXPECT_EQ(running(), g) << c.name;
        EXPECT_FALSE(g->isLeavingRace()) << c.name;
        EXPECT_EQ(g->getTerrainPoints().size(), 8u) << c.name;
        kengine::LabelTTF* message = g->getReloadMessage();
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_TRUE(message->isVisible()) << c.name;
        EXPECT_NE(message->getString().find(c.reason), std::string::npos)
            << c.name << ": " << message->getString();
        // Inside the screen, whatever the reason's length.
        const float screen = Director::getInstance()->getVisibleSize().width;
        const kengine::Rect box = message->boundingBox();
        EXPECT_GE(box.getMinX(), 0) << c.name;
        EXPECT_LE(box.getMaxX(), screen) << c.name;
    }
    // A reason of a hundred characters and more wraps to two lines instead of running off both ends.
    {
        kengine::LabelTTF* message = g->getReloadMessage();
        message->setString("Not reloaded: " + std::string(50, 'x') + " " + std::string(40, 'y') +
                           " words that go on");
        EXPECT_LE(message->getContentSize().width, Director::getInstance()->getVisibleSize().width - 80);
        EXPECT_GT(message->getContentSize().height, 40) << "two lines";
    }
    // The race goes on under the message, which goes after a few seconds.
    for (int i = 0; i < int(GameNode::kReloadMessageTime * 10) + 2; ++i)
        Director::getInstance()->mainLoop(0.1f);
    EXPECT_EQ(running(), g);
    EXPECT_FALSE(g->getReloadMessage()->isVisible());
}

TEST_F(GameNodeCustomLevelTest, F5MeansNothingOnAMapOfTheCatalogue) {
    GameNode* g = startRace("flat");
    pressF5();
    EXPECT_EQ(running(), g);
    EXPECT_FALSE(g->reloadCustomLevel());
    EXPECT_EQ(g->getReloadMessage(), nullptr);
}

TEST_F(GameNodeCustomLevelTest, AThemeIsRacedAsItsFirstNormalMap) {
    const MapInfoLoader& catalogue = MapInfoLoader::m_instance;
    EXPECT_EQ(CustomLevel::themes(catalogue), std::vector<std::string>{"country"});
    struct Case {
        const char* theme;
        const char* map;
    } cases[] = {
        {"", "flat"},                                                  // the first normal map's
        {"country", "flat"}, {"scene/country", "flat"}, {"moon", ""},  // only a PvP map has it
        {"Country", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CustomLevel::mapForTheme(catalogue, c.theme), c.map) << c.theme;
}

// A player's walls, ramps and boulders are drawn in the race where their bodies are, in the theme's look;
// the shipped maps have none, so nothing is added to their scenes.
TEST_F(GameNodeCustomLevelTest, PlainBodiesAreDrawnWhereTheyAre) {
    LevelReport report = LevelCheck::checkFile(testsupport::testDataDir() + "/levels/inkscape/circle.svg");
    ASSERT_TRUE(report.raceable()) << report.toText();
    m_level = report.readerSvg;
    GameNode* g = startCustom();
    ASSERT_NE(g, nullptr);
    PlainBodiesNode* plain = g->getPlainBodies();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->bodyCount(), 2u);  // the boulder and the bump, not the car's start, bridge or end
    plain->refresh();
    EXPECT_FALSE(plain->getDrawNode()->isEmpty());
    for (int i = 0; i < 120; ++i) g->update(1.0f / 60);
    plain->refresh();
    EXPECT_FALSE(plain->getDrawNode()->isEmpty());

    // The docs' example, like every shipped map, has none (its sky is in a sketch layer).
    m_level = testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/docs/levels/example.svg");
    g = startCustom();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getPlainBodies(), nullptr);
}
