#include "game/levelsvg/GameNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Action.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/bodynode/BodyNode.h"
#include "game/bodynode/BridgeNode.h"
#include "game/bodynode/BridgeNode2.h"
#include "game/bodynode/CliffSensorNode.h"
#include "game/bodynode/DrawBridgeNode.h"
#include "game/bodynode/EndNode.h"
#include "game/bodynode/HeroCar.h"
#include "game/bodynode/IcicleNode.h"
#include "game/bodynode/MyContactListener.h"
#include "game/bodynode/PlainBodiesNode.h"
#include "game/bodynode/RaceCar.h"
#include "game/bodynode/Terrain.h"
#include "game/bodynode/TreeNode.h"
#include "game/data/AutoTerrainConfigLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/database/DBHandler.h"
#include "game/debug/PhysicsDebugNode.h"
#include "game/levelgeom/SVGParser.h"
#include "game/levelsvg/Autopilot.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/levelsvg/RaceRules.h"
#include "game/net/PvpBodies.h"
#include "game/net/SharedLevels.h"
#include "game/platform/PlatFormUtil.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/BackGroundLayer.h"
#include "game/scene/ChooseMapLayer.h"
#include "game/scene/MultiLayer.h"
#include "game/scene/PausePopWindow.h"
#include "game/scene/PlayUILayer.h"

using namespace kengine;

RaceSummary GameNode::s_lastRaceSummary;
bool GameNode::s_bKeyHintShown = false;
std::string GameNode::s_strSaveReplayPath;
std::function<RaceCar*(const std::string&)> GameNode::s_heroCarFactory;

// Box2D destroys the joints of a body it destroys; the drag joint must not outlive its body.
class GameNode::DestructionListener : public b2DestructionListener {
public:
    explicit DestructionListener(GameNode* game) : m_pGame(game) {}
    void SayGoodbye(b2Joint* joint) override { m_pGame->m_input.jointDestroyed(joint); }
    void SayGoodbye(b2Fixture*) override {}

private:
    GameNode* m_pGame;
};

// --- creation

Scene* GameNode::scene(const std::string& mapKey, const std::string& carKey, const PvpEntry* pvpInfo,
                       bool raceThisRound, int retryCount) {
    Scene* s = Scene::create();
    GameNode* node = create();
    node->m_pvp.setRaceThisRound(raceThisRound);
    node->initPvpInfo(pvpInfo, retryCount);
    node->init(mapKey, carKey);
    s->addChild(node);
    BackButtonHandler::m_instance.setListener(node);
    Autopilot::attachIfEnabled(node);  // the desktop's --autopilot drives every race
    return s;
}

Scene* GameNode::replayScene(const CARGAME::CCarGameRepObj& rep, bool timedemo) {
    Scene* s = Scene::create();
    GameNode* node = create();
    node->m_bReplayViewer = true;
    node->m_bTimedemo = timedemo;
    node->m_pvp.watchRecording(rep.m_fFinishTime, rep.m_fDuration);
    node->m_viewedRep = rep;
    std::string car =
        rep.m_vecChangeCarTime.empty() ? std::string() : rep.m_vecChangeCarTime.front().strCarKey;
    node->init(rep.m_strMapKey, car);
    s->addChild(node);
    BackButtonHandler::m_instance.setListener(node);
    return s;
}

Scene* GameNode::customLevelScene(const std::string& path, const std::string& svg, const std::string& carKey,
                                  const std::string& mapKey, bool legacySvg) {
    return ownLevelScene(path, svg, legacySvg, std::string(), carKey, mapKey);
}

Scene* GameNode::ownLevelScene(const std::string& path, const std::string& svg, bool legacySvg,
                               const std::string& sharedLevelId, const std::string& carKey,
                               const std::string& mapKey) {
    Scene* s = Scene::create();
    GameNode* node = create();
    node->m_bCustomLevel = true;
    node->m_strSharedLevelId = sharedLevelId;
    node->m_strCustomLevelPath = path;
    node->m_strCustomLevelSvg = svg;
    node->m_bCustomLevelLegacy = legacySvg;
    node->initPvpInfo(nullptr, 1);
    node->init(mapKey, carKey);
    s->addChild(node);
    BackButtonHandler::m_instance.setListener(node);
    Autopilot::attachIfEnabled(node);
    return s;
}

GameNode* GameNode::create() {
    auto* n = new GameNode();
    n->autorelease();
    return n;
}

GameNode::GameNode() = default;

bool GameNode::init() { return Layer::init(); }

GameNode::~GameNode() {
    for (BodyNodePosInfo& e : m_vecBodyNodePosInfo)
        if (e.node) e.node->removeBodyNode();
    m_vecBodyNodePosInfo.clear();
    Director::getInstance()->getKeyboardDispatcher()->removeListenersOf(this);
    unbindWorld();
    delete m_pContactListener;
    m_pContactListener = nullptr;
    delete m_pDestructionListener;
    m_pDestructionListener = nullptr;
    // The ghosts take their drawn cars out of the game layer, which is still alive here.
    delete m_pMyRepPlayer;
    delete m_pOppRepPlayer;
    m_pMyRepPlayer = m_pOppRepPlayer = m_pWatchedRepPlayer = nullptr;
}

// Every node and the world part ways before the world goes, so neither a node destructor nor a contact
// callback fired by the world's own teardown reaches a freed object.
void GameNode::unbindWorld() {
    if (!m_pWorld) return;
    m_pWorld->SetContactListener(nullptr);
    m_pWorld->SetDestructionListener(nullptr);
    for (b2Body* b = m_pWorld->GetBodyList(); b; b = b->GetNext()) {
        if (BodyNode* node = BodyNode::fromBody(b)) node->setBody(nullptr);
        b->GetUserData().pointer = 0;
    }
    std::vector<Node*> stack;
    if (m_pGameLayer) stack.push_back(m_pGameLayer);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (auto* bn = dynamic_cast<BodyNode*>(n)) {
            bn->setBody(nullptr);
            bn->setGame(nullptr);
        }
        for (Node* c : n->getChildren()) stack.push_back(c);
    }
    if (m_pDebugDraw) m_pDebugDraw->setWorld(nullptr);
    if (m_pPlainBodies) m_pPlainBodies->clearBodies();
    m_input.detachWorld();
    m_pHeroStartBody = nullptr;
    m_bodiesToRemove.clear();
    delete m_pWorld;
    m_pWorld = nullptr;
}

void GameNode::initPhysics() {
    m_pWorld = new b2World(b2Vec2(0.0f, -12.0f * m_fWorldScale));
    m_pWorld->SetAllowSleeping(true);
    m_pWorld->SetContinuousPhysics(true);
    m_pContactListener = new MyContactListener();
    m_pWorld->SetContactListener(m_pContactListener);
    m_pDestructionListener = new DestructionListener(this);
    m_pWorld->SetDestructionListener(m_pDestructionListener);
    m_input.attachWorld(m_pWorld);
}

void GameNode::initGraphics() {
    Size vs = Director::getInstance()->getVisibleSize();
    m_pGameLayer = Layer::create();
    addChild(m_pGameLayer, 1);
    m_pDebugDraw = PhysicsDebugNode::create(m_pWorld);
    m_pGameLayer->addChild(m_pDebugDraw, 1000);
    m_pDebugDraw->setEnabled(MapInfoLoader::m_instance.getDebugLevelByName("physics_debug_draw") != 0);

    m_pTimeLabel = LabelBMFont::create("0.00", "fonts/timeForStar.fnt", 24);
    m_pTimeLabel->setPosition(Vec2(vs.width / 2, vs.height - 80));
    addChild(m_pTimeLabel, 100);

    m_pHintLabel = LabelTTF::create("", "Arial", 64);
    if (m_pHintLabel) {
        m_pHintLabel->setName("raceHint");  // what input scripts wait for
        m_pHintLabel->setPosition(Vec2(vs.width / 2, vs.height - 120));
        m_pHintLabel->enableStroke(Color3B::black(), 2);
        addChild(m_pHintLabel, 100);
        const std::string& opponent = m_pvp.getPvpInfo().strOpponentName;
        switch (m_pvp.getPvpMode()) {
            case kPvpModeNone:
                m_pHintLabel->setVisible(false);
                break;
            case kPvpModeWatch:
                m_pHintLabel->setString("Tap to watch result");
                break;
            case kPvpModeAgainst:
                m_pHintLabel->setString("Racing  against " + opponent);
                break;
            case kPvpModeRecord:
                m_pHintLabel->setString("Recording race for " + opponent);
                break;
        }
    }
}

void GameNode::initPvpInfo(const PvpEntry* entry, int retryCount) {
    m_pvp.begin(entry, retryCount, entry ? DBHandler::m_instance.getUserInfo()->nUserId : 0);
}

bool GameNode::init(const std::string& mapKey, const std::string& carKey) {
    PlatFormUtil::hideAd();
    AudioHelper::m_instance.stopBackgroundMusic();
    AudioHelper::m_instance.playBackgroundMusic(kMusicGameLevel);

    m_strCarKey = carKey;
    m_fWorldScale = 1.0f;
    m_nCoinsCollected = m_nCheckPointCoins = 0;
    m_fLevelLength = 10000000.0f;
    m_bGasPicked = m_bCoinPicked = m_bTreeCrack = m_bFlagCrack = false;
    m_vecBodyNodePosInfo.clear();
    m_pMyRepPlayer = m_pOppRepPlayer = nullptr;
    m_pEndNode = nullptr;

    if (!Layer::init()) return false;
    initPhysics();
    initGraphics();
    m_strGameLevelMapKey = mapKey;

    // Touches, keys and the frame run even when the level cannot be raced: the first frame leaves.
    setTouchMode(TouchMode::OneByOne);
    setTouchPriority(0);
    setTouchEnabled(true);
    scheduleUpdateWithPriority(0);

    if (!chooseMapForMode(mapKey)) return true;

    m_strCarKey = carKey;
    if (!MapInfoLoader::m_instance.isMapExist(m_strGameLevelMapKey)) {
        getMapPath(m_strGameLevelMapKey);
        KASSERT(false, "GameNode::init -- error!");
        leaveRace("the map is not in the catalogue");
        return true;
    }
    const MapInfo& info = MapInfoLoader::m_instance.getMapInfoByKey(m_strGameLevelMapKey);
    m_fWorldScale = info.fGravityScale;
    m_pWorld->SetGravity(m_fWorldScale * m_pWorld->GetGravity());

    m_bReachEnd = false;
    m_fStepAccumulator = m_fGameOverDelay = m_fRaceTime = m_fStepClock = 0;
    m_camera = RaceCamera();
    m_fSampleTimer = 0.2f;
    m_nVelocityIterations = m_nPositionIterations = 10;
    m_bodiesToRemove.clear();
    m_pHero = nullptr;
    m_pTerrain = m_pTerrain2 = nullptr;
    m_eGameState = kGameStateReady;
    m_input.releaseAll();

    SVGParserSettings settings = LevelCheck::raceSettings();
    RefPtr<SVGParser> parser;
    if (m_bCustomLevel) {
        // A player's own level is plain SVG raced as a normal map; it names no catalogue file.
        m_eMapType = MAPTYPE_NORMAL;
        parser = SVGParser::parserWithSVGData(
            m_strCustomLevelSvg, m_pWorld, settings, [this](BodyAttr* a) { physicsCallback(a); },
            m_strCustomLevelPath);
    } else {
        parser = SVGParser::parserWithSVGFilename(svgFileName(), m_pWorld, settings, this,
                                                  &GameNode::physicsCallback, true);
    }

    m_levelSize = parser->getSvgSize();
    addPlainBodies(*parser);
    m_vecTerrainPoints = parser->getTerrainPoints();
    m_vecTerrain2Points = parser->getTerrain2Points();
    if (m_pTerrain) {
        m_pTerrain->setVerticalOffset(m_levelSize.height / PTM_RATIO);
        m_pTerrain->setTerrainPoints(m_vecTerrainPoints);
    }
    if (m_pTerrain2) m_pTerrain2->setTerrainPoints(m_vecTerrain2Points);

    if (!parser->isReadOk() || (!m_pHeroStartBody && !m_pvp.isWatchMode())) {
        leaveRace(parser->isReadOk() ? "the level has no \"herocar\"" : "the level cannot be read");
        return true;
    }
    m_bLevelBuilt = true;

    initBestDistance(m_strGameLevelMapKey);
    m_pPlayUILayer = PlayUILayer::node(this, true);
    addChild(m_pPlayUILayer, 10);
    m_pPlayUILayer->setCoinCount(RaceRules::shownCoinTotal(*this));
    if (m_pvp.isPvp()) m_pPlayUILayer->HidePauseBtn();
    if (m_pvp.isWatchMode()) m_pPlayUILayer->hidePedals();
    if (!m_pvp.isWatchMode() && m_pHero) setHero(m_pHero);
    // A keyboard player is shown the keys once; a touch screen has its pedals under the fingers.
    if (PlatFormUtil::hasKeyboard() && !s_bKeyHintShown && !m_pvp.isWatchMode() && !m_bReplayViewer &&
        UserDefault::getInstance().getBoolForKey(kKeyKeyHintOn, true)) {
        m_pPlayUILayer->showKeyHint(!m_pvp.isPvp());
        s_bKeyHintShown = true;
    }
    initReplays();
    m_pBackGroundLayer = BackGroundLayer::node(this, "ccb/" + getTheme() + ".ccbi");
    if (m_pBackGroundLayer) addChild(m_pBackGroundLayer, 0);
    return true;
}

// Step 4 of the set-up: the map (and the ghosts) by the kind of race. False when the race cannot run.
bool GameNode::chooseMapForMode(const std::string& mapKey) {
    auto validPvpMap = [](const std::string& key) {
        return MapInfoLoader::m_instance.isMapExist(key) &&
               MapInfoLoader::m_instance.getMapType(key) == MAPTYPE_PVP;
    };
    if (m_bReplayViewer) {
        // Any map of the catalogue; init reports one it lacks and goes back.
        m_strGameLevelMapKey = mapKey;
        return true;
    }
    if (m_pvp.isWatchMode()) return loadWatchGhosts();
    if (m_pvp.getPvpMode() == kPvpModeAgainst) return loadOpponentGhost();
    if (m_pvp.getPvpMode() == kPvpModeRecord) {
        const std::string& key = m_pvp.getPvpInfo().strMap;
        // The server names the map; only a PvP map of the catalogue may be raced.
        if (!validPvpMap(key)) {
            log("GameNode: the match names the map '%s', which is not a PvP map of this version",
                key.c_str());
            leaveRace("unknown PvP map");
            return false;
        }
        m_strGameLevelMapKey = key;
        return true;
    }
    m_strGameLevelMapKey = mapKey;
    return true;
}

void GameNode::leaveRace(const char* why) {
    log("GameNode: cannot race the %s '%s': %s; back to the menu", m_bCustomLevel ? "level" : "map",
        (m_bCustomLevel ? m_strCustomLevelPath : m_strGameLevelMapKey).c_str(), why);
    m_bLeaveRequested = true;
}

void GameNode::onEnter() {
    Layer::onEnter();
    KeyboardDispatcher* keys = Director::getInstance()->getKeyboardDispatcher();
    keys->removeListenersOf(this);
    keys->addListener([this](const KeyEvent& e) { return onKeyEvent(e); }, this);
}

void GameNode::onExit() {
    Director::getInstance()->getKeyboardDispatcher()->removeListenersOf(this);
    BackButtonHandler::m_instance.removeListener(this);
    Layer::onExit();
}

void GameNode::onEnterTransitionDidFinish() { Layer::onEnterTransitionDidFinish(); }

void GameNode::draw(Renderer&, const AffineTransform&) {}

void GameNode::onBackButtonPressedCallback() {
    if (m_bReplayViewer)
        m_bLeaveRequested = true;
    else
        onPauseRequested();
}

// --- operations for other parts

void GameNode::removeB2Body(b2Body* body) {
    if (!body) return;
    m_bodiesToRemove.push_back(body);
    if (m_bodiesToRemove.size() == kMaxNodesToBeRemoved + 1)
        log("LevelSVG: Increase the kMaxNodesToBeRemoved in const");
}

void GameNode::addBodyNode(BodyNode* node, int zOrder) {
    if (node && m_pGameLayer) m_pGameLayer->addChild(node, zOrder);
}

void GameNode::pauseGame() {
    if (m_eGameState != kGameStateRacing) return;
    addChild(PausePopWindow::node(this), 1024);
    m_eGameState = kGameStatePaused;
}

void GameNode::onPauseRequested() {
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    pauseGame();
}

void GameNode::restartGame() {
    if (isSharedLevel()) {
        Director::getInstance()->replaceScene(
            sharedLevelScene(m_strSharedLevelId, m_strCustomLevelSvg, m_strCarKey, m_strGameLevelMapKey));
        return;
    }
    Director::getInstance()->replaceScene(
        m_bCustomLevel ? customLevelScene(m_strCustomLevelPath, m_strCustomLevelSvg, m_strCarKey,
                                          m_strGameLevelMapKey, m_bCustomLevelLegacy)
                       : GameNode::scene(m_strGameLevelMapKey, m_strCarKey, nullptr, false, 1));
}

bool GameNode::reloadCustomLevel() {
    if (!m_bCustomLevel) return false;
    std::string svg, why;
    if (LevelCheck::readFile(m_strCustomLevelPath, &svg, &why)) {
        LevelReport report = LevelCheck::checkData(svg, m_strCustomLevelPath, m_bCustomLevelLegacy);
        why = report.firstError();
        if (report.raceable()) {
            log("GameNode: %s read again; the race restarts", m_strCustomLevelPath.c_str());
            Director::getInstance()->replaceScene(customLevelScene(m_strCustomLevelPath, report.readerSvg,
                                                                   m_strCarKey, m_strGameLevelMapKey,
                                                                   m_bCustomLevelLegacy));
            return true;
        }
    }
    // The level being raced stays; the author sees why the new one was refused, and fixes it.
    log("GameNode: %s cannot be raced: %s; the level stays as it was", m_strCustomLevelPath.c_str(),
        why.c_str());
    if (!m_pReloadMessage) {
        Size vs = Director::getInstance()->getVisibleSize();
        // Wrapped inside the screen (two lines at most for the cut below), a word too long for a line
        // ending in an ellipsis: the banner never runs off the screen's ends.
        const float width = vs.width - 2 * kReloadMessageMargin;
        m_pReloadMessage = LabelTTF::create("", "Arial", 24, Size(width, 0), TextHAlignment::Center);
        if (!m_pReloadMessage) return false;
        m_pReloadMessage->setEllipsisWidth(width);
        m_pReloadMessage->setPosition(Vec2(vs.width / 2, vs.height - 160));
        m_pReloadMessage->enableStroke(Color3B::black(), 2);
        m_pReloadMessage->setColor(Color3B(255, 120, 100));
        addChild(m_pReloadMessage, 2000);
    }
    // Two lines across the screen at most; the log has the whole text.
    if (why.size() > 110) why = why.substr(0, 107) + "...";
    m_pReloadMessage->setString("Not reloaded: " + why);
    m_pReloadMessage->stopAllActions();
    m_pReloadMessage->setVisible(true);
    LabelTTF* message = m_pReloadMessage;
    message->runAction(Sequence::create(DelayTime::create(kReloadMessageTime),
                                        CallFunc::create([message] { message->setVisible(false); })));
    return false;
}

void GameNode::adoptWorld(b2World* world, Layer* gameLayer, MyContactListener* contacts) {
    m_pWorld = world;
    if (contacts) {
        m_pContactListener = contacts;
        if (world) world->SetContactListener(contacts);
    }
    m_pGameLayer = gameLayer;
    if (gameLayer) addChild(gameLayer, 1);
}

HudSink* GameNode::getHud() const { return m_pPlayUILayer; }

std::string GameNode::getTheme() { return MapInfoLoader::m_instance.getThemeByKey(m_strGameLevelMapKey); }

std::string GameNode::svgFileName() { return getMapPath(m_strGameLevelMapKey); }

std::string GameNode::getMapPath(const std::string& mapKey) {
    if (!MapInfoLoader::m_instance.isMapExist(mapKey)) {
        KASSERT(false, "LevelChooseLayer::getMapPath -- error!");
        m_eMapType = MAPTYPE_NORMAL;
    } else {
        m_eMapType = MapInfoLoader::m_instance.getMapType(mapKey);
    }
    return (m_eMapType == MAPTYPE_PVP ? "maps/pvp/" : "maps/endless/") + mapKey + ".svg";
}

void GameNode::setHero(RaceCar* car) {
    if (!car) return;
    car->setCarActive(true);
    m_pHero = car;
    m_strCarKey = car->getCarKey();
    m_fHeroStartX = car->getPositionX();
    // The gauge shows the tank from the first frame: left at the layout's 0 until the first pedal, it read
    // as an empty tank.
    if (m_pPlayUILayer) m_pPlayUILayer->setGasPercentage(car->getGasPercentage());
    m_repObj.m_vecChangeCarTime.push_back({m_strCarKey, m_fRaceTime});
}

// --- level objects

bool GameNode::parseGameData(const std::string& text, std::string* kind, BodyNodeParams* params) {
    return SVGParser::parseGameData(text, kind, params);
}

void GameNode::physicsCallback(BodyAttr* attr) {
    if (attr->gameAttribs.empty()) {
        log("LevelSVG: physicsCallbackWithBody: empty attribs");
        return;
    }
    std::string kind;
    BodyNodeParams params;
    bool hasParams = parseGameData(attr->gameAttribs, &kind, &params);

    if (kind == "herocar") {
        m_pHeroStartBody = attr->body;
        RaceCar* car = s_heroCarFactory ? s_heroCarFactory(m_strCarKey) : HeroCar::create(m_strCarKey);
        if (!car) return;  // no car: the start shape stays a plain body and the loop idles
        log("herocar nodeType %d", car->getBodyNodeType());
        if (hasParams) car->setParameters(params);
        // A car model without a chassis cannot race: back to the menu rather than a race without a car.
        if (!car->initWithBody(attr->body, this)) {
            leaveRace("the car cannot be built");
            return;
        }
        m_pHero = car;
        car->setCarActive(false);
        m_pGameLayer->addChild(car, 0);
        return;
    }
    BodyNode* obj = createObjFromString(kind);
    if (!obj) return;  // no class for this kind: the body stays as the level drew it
    if (hasParams) obj->setParameters(params);
    if (kind == "terrain") {
        m_pTerrain = static_cast<Terrain*>(obj);
        m_pTerrain->setTheme(getTheme());
    } else if (kind == "terrain2") {
        m_pTerrain2 = static_cast<Terrain*>(obj);
        m_pTerrain2->setTheme(getTheme());
    } else if (kind == "end") {
        m_pEndNode = static_cast<EndNode*>(obj);
    }
    obj->initWithBody(attr->body, this);
    m_pGameLayer->addChild(obj, 0);
}

void GameNode::addPlainBodies(const SVGParser& parser) {
    // A shape that names no kind stays the body the level drew (a wall, a ramp, a boulder); no node
    // owns or removes it, so it lives as long as the world. The car's start belongs to the car.
    std::vector<b2Body*> plain;
    for (const SVGParser::BodyRecord& rec : parser.getBodies()) {
        if (!rec.gameAttribs.empty()) {
            std::string kind;
            BodyNodeParams params;
            parseGameData(rec.gameAttribs, &kind, &params);
            if (kind == "herocar" || BodyNode::fromBody(rec.body)) continue;
        }
        if (rec.body->GetFixtureList()) plain.push_back(rec.body);
    }
    if (plain.empty()) return;
    const AutoBodyLook_Config& look =
        AutoTerrainConfigLoader::m_instance.getBodyLook(Terrain::themeKeyOf(getTheme()));
    m_pPlainBodies = PlainBodiesNode::create(look.fill, look.outline);
    if (!m_pPlainBodies) return;
    for (b2Body* b : plain) m_pPlainBodies->addBody(b);
    m_pGameLayer->addChild(m_pPlainBodies, 0);
}

BodyNode* GameNode::createObjFromString(const std::string& kind) {
    // Names are compared whole and case-sensitively.
    if (kind == "cliff") return CliffSensorNode::create();
    if (kind == "terrain") return Terrain::create(false);
    if (kind == "terrain2") return Terrain::create(true);
    if (kind == "bridge") return BridgeNode::create();
    if (kind == "bridge2") return BridgeNode2::create();
    if (kind == "drawbridge") return DrawBridgeNode::create();
    if (kind == "end") return EndNode::create();
    if (kind == "ice") return IcicleNode::create();
    return nullptr;
}

// --- game events

void GameNode::AddCoin(int n) {
    m_nCoinsCollected += n;
    m_bCoinPicked = true;
    if (m_bCustomLevel) return;  // the run's coins stay in the run
    UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
    user->nCoin = DBHandler::addClamped(user->nCoin, n);
    m_bCoinPicked = true;
}

void GameNode::AddGas(int n) { RaceRules::addGas(*this, n); }

void GameNode::carDie() {
    if (!m_pvp.isPvp()) {
        m_bReachEnd = false;
        m_eGameState = kGameStateEnding;
        m_strGameOverReason = "DRIVER DOWN";
        return;
    }
    // A PvP race never ends by crashing: the pedals let go and the car is set back on its wheels.
    m_input.releaseAll();
    m_eGameState = kGameStateRacing;
    if (m_pHero) m_pHero->reviveCar();
}

void GameNode::carOutOfGas() {
    m_bReachEnd = false;
    m_eGameState = kGameStateEnding;
    m_strGameOverReason = RaceRules::kOutOfFuel;
}

void GameNode::CliffSensorNodeTouchedByHero() { m_eGameState = kGameStateEnding; }

void GameNode::EndNodeTouchedByHero() {
    m_bReachEnd = true;
    m_eGameState = kGameStateEnding;
    if (m_fSampleTimer > 0 && !m_pvp.isWatchMode()) {
        m_fSampleTimer = 0.2f;
        // The recording ends exactly at the finish line, at the finish time (the frame's race time):
        // samples the frame's later steps took give way to it, so no sample comes after the finish.
        auto& samples = m_repObj.m_vecRepPosSequence;
        while (samples.size() > 1 && samples.back().fTime > m_fRaceTime) samples.pop_back();
        takeReplaySample(m_fRaceTime);
    }
}

void GameNode::modifyEndNodePositionY() {
    if (m_pEndNode) m_pEndNode->modifyEndNodePositionY();
}

void GameNode::showMidAirBonusInfo(int n) {
    if (m_pPlayUILayer) m_pPlayUILayer->showMidAirBonusInfo(n);
}

void GameNode::showFlipBonusInfo(int n) {
    if (m_pPlayUILayer) m_pPlayUILayer->showFlipBonusInfo(n);
}

// --- race rules (RaceRules)

void GameNode::initBestDistance(const std::string& mapKey) { RaceRules::initBestDistance(*this, mapKey); }

void GameNode::updateCheckPointBonus(const Vec2& carPosition) {
    RaceRules::updateCheckPointBonus(*this, carPosition);
}

int GameNode::getNextCheckPointMeter(const Vec2& carPosition) {
    return RaceRules::getNextCheckPointMeter(*this, carPosition);
}

int GameNode::getGameOverCoins() { return RaceRules::getGameOverCoins(*this); }

// --- the frame

void GameNode::update(float dt) {
    if (m_bLeaveRequested) {
        if (!m_bLeaving) {
            m_bLeaving = true;
            // A head-to-head race goes back to the lobby it came from.
            Director::getInstance()->replaceScene(m_pvp.isPvp() ? MultiLayer::scene(m_strCarKey)
                                                                : ChooseMapLayer::scene());
        }
        return;
    }
    fillSummary(s_lastRaceSummary);
    if (m_eGameState == kGameStateOver || m_eGameState == kGameStateUnused || !m_pHero) return;
    if (!m_bHeldKeysRead) {
        m_bHeldKeysRead = true;
        pressHeldPedalKeys();
    }

    if (m_eGameState == kGameStateEnding) {
        m_fGameOverDelay += dt;
        if (m_fGameOverDelay > 0.5f) {
            m_eGameState = kGameStateOver;
            m_fGameOverDelay = 0;
            m_pHero->stopMotorSound();
            gameOver(m_bReachEnd);
        }
    }
    if (m_pBackGroundLayer) m_pBackGroundLayer->update(dt);

    bool recording = m_eGameState == kGameStateRacing && !m_pvp.isWatchMode() && m_fRaceTime < m_fRecordLimit;
    if (m_bReplayViewer) updateReplayViewer();
    if (m_pvp.isWatchMode() && !m_bReplayViewer && m_eGameState == kGameStateRacing &&
        m_fRaceTime > m_pvp.getWatchEndTime()) {
        m_eGameState = kGameStateOver;
        m_pvp.endWatch();
        watchRepOver();
        return;
    }

    if (m_eGameState == kGameStateReady || m_eGameState == kGameStateRacing ||
        m_eGameState == kGameStateEnding) {
        m_fStepAccumulator += dt;
        // The race clock of each step: race time advances by the whole frame afterwards, so the k-th
        // step of a frame happens at race time + k steps (while the clock runs).
        const bool clockRuns = m_eGameState == kGameStateRacing;
        for (int k = 0; m_fStepAccumulator >= kStepTime; ++k) {
            m_fStepAccumulator -= kStepTime;
            m_fStepClock = clockRuns ? m_fRaceTime + float(k) * kStepTime : m_fRaceTime;
            m_pWorld->Step(kStepTime, m_nVelocityIterations, m_nPositionIterations);
            updateReleaseTreeBody(kStepTime);
            if (recording) {
                m_fSampleTimer += kStepTime;
                if (m_fSampleTimer >= 0.2f) {
                    m_fSampleTimer -= 0.2f;
                    takeReplaySample(m_fStepClock);
                }
            }
            updateGhosts(m_fStepClock);
        }
        if (!m_pvp.isWatchMode() && !m_pHero->hasFinitePose()) {
            abandonRun();
            return;
        }
        if (m_pTerrain) m_pTerrain->update(dt);
        if (m_pTerrain2) m_pTerrain2->update(dt);
        if (!m_pvp.isWatchMode()) m_pHero->update(dt);
    }
    if (m_eGameState != kGameStateRacing) m_pHero->stopMotorSound();

    updateBodyNodeActiveFlag();
    removeB2Bodies();
    updateSprites();
    if (m_eGameState == kGameStateRacing) m_fRaceTime += dt;
    if (m_fRaceTime > kKeyHintTime && m_pPlayUILayer) m_pPlayUILayer->hideKeyHint();
    if (m_eGameState == kGameStateReady || m_eGameState == kGameStateRacing) updateCamera(dt);
    updateGameData(dt);
    fillSummary(s_lastRaceSummary);
}

void GameNode::updateReleaseTreeBody(float dt) {
    for (size_t i = 0; i < m_vecReleaseTreeBodyInfo.size();) {
        ReleaseTreeBodyInfo& e = m_vecReleaseTreeBodyInfo[i];
        if (!e.done) {
            e.timer += dt;
            if (e.timer > 0.6f) e.attached = false;
            if (e.timer > 4.0f) e.done = true;
        }
        if (auto* tree = dynamic_cast<TreeNode*>(e.tree))
            tree->setTreeBodyLife(e.piece, (1 - e.timer * 0.25f) * 255, e.done);
        if (!e.done) {
            if (!e.attached && !e.detached && e.piece) {
                // The car no longer reports touching it, and it falls through everything but its kind.
                e.piece->GetUserData().pointer = 0;
                for (b2Fixture* f = e.piece->GetFixtureList(); f; f = f->GetNext()) {
                    b2Filter filter;
                    filter.categoryBits = 0x0010;
                    filter.maskBits = 0x0010;
                    filter.groupIndex = -1;
                    f->SetFilterData(filter);
                }
                e.detached = true;
            }
            ++i;
            continue;
        }
        if (auto* tree = dynamic_cast<TreeNode*>(e.tree)) tree->removeLeafNode(e.piece);
        removeB2Body(e.piece);
        m_vecReleaseTreeBodyInfo.erase(m_vecReleaseTreeBodyInfo.begin() + long(i));
    }
}

void GameNode::updateBodyNodeActiveFlag() {
    if (!m_pHero) return;
    float carX = m_pHero->getPositionX();
    for (BodyNodePosInfo& e : m_vecBodyNodePosInfo) {
        if (!e.node) continue;
        float d = e.pos.x - carX;
        if (d > 1500 && e.node->getActiveFlag())
            e.node->setActive(false);
        else if (d > 0 && d <= 1500 && !e.node->getActiveFlag())
            e.node->setActive(true);
    }
}

void GameNode::removeB2Bodies() {
    if (m_bodiesToRemove.empty() || !m_pWorld) return;
    std::vector<b2Body*> queue;
    queue.swap(m_bodiesToRemove);
    std::sort(queue.begin(), queue.end());
    queue.erase(std::unique(queue.begin(), queue.end()), queue.end());
    for (b2Body* body : queue) {
        BodyNode* node = BodyNode::fromBody(body);
        m_pWorld->DestroyBody(body);
        if (body == m_pHeroStartBody) m_pHeroStartBody = nullptr;
        if (node) {
            node->setBody(nullptr);
            node->startDisappear(true);
        }
    }
}

void GameNode::updateSprites() {
    if (!m_pWorld) return;
    for (b2Body* b = m_pWorld->GetBodyList(); b; b = b->GetNext()) {
        BodyNode* node = BodyNode::fromBody(b);
        if (!node || !(node->getProperties() & kBodyNodePropertySyncPose)) continue;
        const b2Vec2& p = b->GetPosition();
        node->setPosition(Vec2(p.x * PTM_RATIO, p.y * PTM_RATIO));
        if (!b->IsFixedRotation()) node->setRotation(-b->GetAngle() * kRadToNodeDegrees);
    }
}

void GameNode::updateGameData(float dt) {
    if (m_pTimeLabel && m_timeText.set(m_fRaceTime)) m_pTimeLabel->setString(m_timeText.text());
    RaceRules::updateGameData(*this, dt);
    if (!m_pHero) return;
    // Obstacles 2000 px and pickups 4000 px behind the car go, so a long level keeps few live bodies.
    float carX = m_pHero->getPositionX();
    for (size_t i = 0; i < m_vecBodyNodePosInfo.size();) {
        BodyNodePosInfo e = m_vecBodyNodePosInfo[i];
        if (e.pos.x + 2000 < carX) {
            m_vecReleaseTreeBodyInfo.erase(
                std::remove_if(m_vecReleaseTreeBodyInfo.begin(), m_vecReleaseTreeBodyInfo.end(),
                               [&](const ReleaseTreeBodyInfo& r) { return r.tree && r.tree == e.node; }),
                m_vecReleaseTreeBodyInfo.end());
            m_vecBodyNodePosInfo.erase(m_vecBodyNodePosInfo.begin() + long(i));
            if (e.node) e.node->removeBodyNode();
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < m_vecBonusPosInfo.size();) {
        BonusPosInfo e = m_vecBonusPosInfo[i];
        if (e.pos.x + 4000 < carX) {
            m_vecBonusPosInfo.erase(m_vecBonusPosInfo.begin() + long(i));
            if (e.node) e.node->removeBodyNode();
        } else {
            ++i;
        }
    }
}

void GameNode::gameOver(bool finished) {
    m_repObj.m_fFinishTime = finished ? m_fRaceTime : -1.0f;
    if (!s_strSaveReplayPath.empty() && !m_pvp.isWatchMode() && m_repObj.write(s_strSaveReplayPath))
        log("GameNode: the run's replay is in %s", s_strSaveReplayPath.c_str());
    if (m_bRunSettled) return;
    if (m_pvp.isPvp()) {
        RaceRules::payRun(*this);
        if (m_pvp.getPvpMode() == kPvpModeAgainst)
            pvpAgainstRepOver(finished);
        else if (m_pvp.getPvpMode() == kPvpModeRecord)
            pvpRecordRepOver(finished);
        return;
    }
    bool beatBest = RaceRules::beatsSavedBest(*this);
    // The coins and the best distance land together, so a kill between them cannot pay a checkpoint twice.
    bool inTransaction = DBHandler::m_instance.beginTransaction();
    RaceRules::payRun(*this);
    RaceRules::endSinglePlayerRun(*this);
    if (inTransaction) DBHandler::m_instance.commitTransaction();
    saveBestGhost(beatBest);
    if (isSharedLevel()) sharedRunOver(finished);
}

bool GameNode::settleInterruptedRun() {
    if (!RaceRules::settleInterruptedRun(*this)) return false;
    fillSummary(s_lastRaceSummary);
    m_eGameState = kGameStateOver;
    m_pHero->stopMotorSound();
    return true;
}

bool GameNode::settleRunningRace() {
    Scene* running = Director::getInstance()->getRunningScene();
    if (!running) return false;
    for (Node* child : running->getChildren())
        if (auto* race = dynamic_cast<GameNode*>(child)) return race->settleInterruptedRun();
    return false;
}

void GameNode::abandonRun() {
    // Nothing of such a run can be trusted: its distance, coins and best are neither paid nor saved.
    log("GameNode: the car's position is no longer a finite number on map '%s'; the run ends unpaid",
        m_strGameLevelMapKey.c_str());
    m_eGameState = kGameStateOver;
    m_bRunAbandoned = true;
    m_pHero->stopMotorSound();
    m_bLeaveRequested = true;
}

RaceSummary GameNode::makeSummary() const {
    RaceSummary s;
    fillSummary(s);
    return s;
}

void GameNode::fillSummary(RaceSummary& s) const {
    // Assigned field by field into the last summary every frame, so its strings keep their buffers.
    s.valid = true;
    if (isSharedLevel())
        s.map = SharedLevels::mapName(m_strSharedLevelId);
    else
        s.map = m_bCustomLevel ? m_strCustomLevelPath : m_strGameLevelMapKey;
    s.car = m_strCarKey;
    s.state = RaceSummary::stateName(m_eGameState);
    s.reason = m_strGameOverReason;
    s.best_m = m_nBestDistance;
    s.coins_run = RaceRules::getGameOverCoins(*this);
    s.coins_total = DBHandler::m_instance.getUserInfo()->nCoin;
    s.race_time_s = m_fRaceTime;
    s.distance_m = m_pHero ? int(m_pHero->getRacingDistance() + 0.5f) : 0;
    s.flips = m_pHero ? m_pHero->getTotalFlips() : 0;
    s.air_bonuses = m_pHero ? m_pHero->getTotalAirBonuses() : 0;
    s.fuel = m_pHero ? m_pHero->getGas() : 0;
}

// --- touches and pedals

void GameNode::registerWithTouchDispatcher() {
    Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, 0, true);
    m_registered = true;
}

// Steps 1 to 6 of a touch that begins (and of a pedal key): false when nothing more is to be done.
bool GameNode::beginPress(OperateState pedal) {
    if (m_pvp.getPvpMode() != kPvpModeWatch && m_pHintLabel) m_pHintLabel->setVisible(false);
    if (m_eGameState == kGameStateReady) {
        m_eGameState = kGameStateRacing;
        if (m_pvp.getPvpMode() == kPvpModeWatch && m_pHintLabel) m_pHintLabel->setString("Tap to skip");
    } else if (m_pvp.getPvpMode() == kPvpModeWatch) {
        m_eGameState = kGameStateOver;
        m_pvp.endWatch();
        watchRepOver();
        return false;
    }
    if (!m_pHero) return false;
    if (m_input.press(pedal)) {
        m_pHero->playAnimation(pedal);
        if (m_pPlayUILayer) {
            if (pedal == kOperateAccelerate)
                m_pPlayUILayer->acceleratorPressed();
            else
                m_pPlayUILayer->brakePressed();
        }
    }
    return true;
}

// Steps 2 to 4 of a touch that ends on a pedal: the other held pedal, if any, takes over.
void GameNode::releaseHeldPedal(OperateState pedal) {
    if (m_pPlayUILayer) {
        if (pedal == kOperateAccelerate)
            m_pPlayUILayer->acceleratorReleased();
        else
            m_pPlayUILayer->brakeReleased();
    }
    m_pHero->playAnimation(m_input.release(pedal));
}

bool GameNode::ccTouchBegan(Touch* touch) {
    float w = Director::getInstance()->getVisibleSize().width;
    Vec2 q = convertTouchToNodeSpace(touch);
    OperateState pedal = RaceInput::pedalForX(q.x, w);
    if (!beginPress(pedal)) return true;
    Vec2 p = m_pGameLayer->convertTouchToNodeSpace(touch);
    mouseDown(b2Vec2(p.x / PTM_RATIO, p.y / PTM_RATIO));
    return true;
}

void GameNode::ccTouchMoved(Touch* touch) {
    if (!m_input.getMouseJoint()) return;
    Vec2 p = m_pGameLayer->convertTouchToNodeSpace(touch);
    mouseMove(b2Vec2(p.x / PTM_RATIO, p.y / PTM_RATIO));
}

void GameNode::ccTouchEnded(Touch* touch) { endTouch(touch); }

void GameNode::ccTouchCancelled(Touch* touch) { endTouch(touch); }

void GameNode::endTouch(Touch* touch) {
    if (!m_pHero) {
        m_input.releaseAll();
        return;
    }
    float w = Director::getInstance()->getVisibleSize().width;
    OperateState pedal = RaceInput::pedalForX(touch->getStartLocationInView().x, w);
    if (pedal != kOperateNone) releaseHeldPedal(pedal);
    mouseUp();
}

void GameNode::pressPedal(OperateState pedal) { beginPress(pedal); }

void GameNode::releasePedal(OperateState pedal) {
    if (!m_pHero) {
        m_input.releaseAll();
        return;
    }
    if (pedal != kOperateNone) releaseHeldPedal(pedal);
}

void GameNode::pressHeldPedalKeys() {
    // Watching takes pedal keys as taps (start, skip); a key held from the screen before is none.
    if (m_pvp.isWatchMode()) return;
    for (OperateState pedal : RaceInput::heldPedalKeys(*Director::getInstance()->getKeyboardDispatcher()))
        pressPedal(pedal);
}

bool GameNode::onKeyEvent(const KeyEvent& e) {
    OperateState pedal = RaceInput::pedalForKey(e.code);
    if (pedal != kOperateNone) {
        if (e.repeat) return true;
        if (e.pressed)
            pressPedal(pedal);
        else
            releasePedal(pedal);
        return true;
    }
    switch (e.code) {
        case KeyCode::P:
            if (e.pressed && !e.repeat) {
                // While paused the pause pop-up holds the back key, so this resumes through it.
                if (m_eGameState == kGameStatePaused)
                    BackButtonHandler::m_instance.BackButtonPressed();
                else
                    onPauseRequested();
            }
            return true;
        case KeyCode::F5:
            if (e.pressed && !e.repeat && m_bCustomLevel && !isSharedLevel()) reloadCustomLevel();
            return m_bCustomLevel;
        case KeyCode::F6:
            if (e.pressed && !e.repeat && m_bCustomLevel && !isSharedLevel()) openSharePopup();
            return m_bCustomLevel;
        case KeyCode::F3:
            if (e.pressed && !e.repeat && m_pDebugDraw) m_pDebugDraw->setEnabled(!m_pDebugDraw->isEnabled());
            return true;
        default:
            return false;
    }
}

// --- dragging

void GameNode::mouseDown(const b2Vec2& point) { m_input.beginDrag(point); }

void GameNode::mouseMove(const b2Vec2& point) { m_input.moveDrag(point); }

void GameNode::mouseUp() {
    if (!m_input.endDrag()) return;
    m_input.releaseAll();
    if (m_pPlayUILayer) {
        m_pPlayUILayer->acceleratorReleased();
        m_pPlayUILayer->brakeReleased();
    }
}

// --- camera

void GameNode::updateCamera(float dt) {
    Vec2 follow;
    if (!m_pvp.isWatchMode()) {
        if (m_pHero) {
            follow = m_pHero->getPosition();
            m_camera.zoomTowards(m_pGameLayer, m_pHero->getSceneScale(), dt);
        }
    } else if (m_pWatchedRepPlayer) {
        // The watch set-up chose the ghost whose run ends the watch (or the viewer's one); the zoom stays.
        follow = m_pWatchedRepPlayer->getCarPosition();
    }
    if (m_pTerrain) m_pTerrain->setZoom(m_camera.getScale());
    if (m_pTerrain2) m_pTerrain2->setZoom(m_camera.getScale());
    m_camera.follow(m_pGameLayer, follow);
}
