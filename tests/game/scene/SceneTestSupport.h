// Shared set-up of the menu and garage screen tests: the window size, a fixture over the garage
// catalogue with a fresh save file, and small look-ups on the screens.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Ref.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Node.h"
#include "game/app/GameConstants.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/scene/ScrollView.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

namespace scenetest {

constexpr float kWinW = 1136, kWinH = 640;

// A screen behind a pop-up or an overlay: one targeted handler at priority 0 that takes and counts every
// touch reaching it.
class TouchCountingScreen : public kengine::Layer {
public:
    static TouchCountingScreen* create() { return kengine::createAutoreleased<TouchCountingScreen>(); }
    bool init() override {
        Layer::init();
        setTouchMode(kengine::TouchMode::OneByOne);
        setTouchEnabled(true);
        return true;
    }
    bool ccTouchBegan(kengine::Touch*) override {
        ++touches;
        return true;
    }
    int touches = 0;
};

inline void setCoins(int coins) {
    UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
    user->nCoin = coins;
    ASSERT_TRUE(DBHandler::m_instance.updateUser(user));
}

// The middle of a node, in design space.
inline kengine::Vec2 centreOf(kengine::Node* n) {
    return n->convertToWorldSpace(
        kengine::Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
}

inline size_t buttonSounds() {
    return kengine::AudioEngine::getInstance().countRequests(kengine::AudioRequest::Kind::PlayEffect,
                                                             kSfxButton);
}

// The first child of the screen that is a T, or null.
template <class T>
T* popupOn(kengine::Node* screen) {
    for (kengine::Node* child : screen->getChildren())
        if (auto* p = dynamic_cast<T*>(child)) return p;
    return nullptr;
}

// The garage catalogue (tests/data/garage/CarData.csv), one map "meadow", a fresh save file in a
// temporary folder, the design window and no audio requests yet. The scroll rows measure finger speed
// on a clock of their own; a test clock keeps runs alike. Everything is put back afterwards.
class GarageSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kengine::FileUtils& fu = kengine::FileUtils::getInstance();
        m_savedPaths = fu.getSearchPaths();
        m_savedWritable = fu.getWritablePath();
        fu.setSearchPaths({testsupport::resourcesDir()});
        fu.setWritablePath(m_dir.path());
        m_savedCars = GameDataLoader::m_instance;
        m_savedMaps = MapInfoLoader::m_instance;
        GameDataLoader::m_instance.loadLines(
            GameUtil::splitLines(testsupport::readFile(testsupport::testDataDir() + "/garage/CarData.csv")));
        MapInfoLoader::m_instance.loadLines(
            GameUtil::splitLines("#MAPINFOS\ntitles\nmeadow,Meadow,endless,1,country,0\n"));
        ASSERT_TRUE(DBHandler::m_instance.initWithFile(m_dir.file("data.db"), "garage-test"));
        kengine::Director::getInstance()->setDesignResolutionSize(kWinW, kWinH);
        kengine::AudioEngine::getInstance().clearRequests();
        m_savedClock = ScrollView::s_timeOfDay;
        ScrollView::s_timeOfDay = [this] { return m_clock += 1.0 / 60; };
    }

    void TearDown() override {
        kengine::Director::getInstance()->reset();
        kengine::AutoreleasePool::instance().clear();
        DBHandler::m_instance.close();
        GameDataLoader::m_instance = m_savedCars;
        MapInfoLoader::m_instance = m_savedMaps;
        kengine::FileUtils::getInstance().setSearchPaths(m_savedPaths);
        kengine::FileUtils::getInstance().setWritablePath(m_savedWritable);
        ScrollView::s_timeOfDay = m_savedClock;
    }

private:
    testsupport::TempDir m_dir;
    std::vector<std::string> m_savedPaths;
    std::string m_savedWritable;
    GameDataLoader m_savedCars;
    MapInfoLoader m_savedMaps;
    std::function<double()> m_savedClock;
    double m_clock = 0;
};

}  // namespace scenetest
