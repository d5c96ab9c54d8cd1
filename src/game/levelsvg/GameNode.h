// GameNode: the race scene. It owns the Box2D world, its contact listener and the removal queue, builds
// the level from its SVG file (SVGParser, then physicsCallback for each game object), and runs the
// frame: fixed 1/60 s world steps from a single-precision accumulator (10/10 iterations), falling tree
// pieces, the car, distance activation of obstacles, the removal queue (bodies are only ever destroyed
// here, between steps), sprite sync, the camera (RaceCamera) and the per-frame game data. Touches in the
// pedal zones and the desktop keys drive the car and a finger drags touchable bodies (RaceInput keeps the
// pedals and the drag); a head-to-head run's mode, replay and result are HeadToHead's. Body nodes see the
// scene only as their RaceWorld and report to it as RaceEvents; the car's gauge goes to the HUD as a
// HudSink. The run's state is private: callers read it through the accessors below.
//
// Lifetime: the world outlives every node that points into it. The destructor unhooks the contact
// listener, unbinds every node from its body and from the scene, then deletes the world, so no node
// destructor ever reaches a freed world or scene.
//
//   Director::getInstance()->replaceScene(GameNode::scene("countryside", "jeep", nullptr, false, 1));
#pragma once

#include <box2d/box2d.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/input/KeyboardDispatcher.h"
#include "engine/scene/Layer.h"
#include "game/app/BackButtonHandler.h"
#include "game/bodynode/BodyNodeParams.h"
#include "game/bodynode/RaceWorld.h"
#include "game/levelsvg/GameNodeTypes.h"
#include "game/levelsvg/HeadToHead.h"
#include "game/levelsvg/RaceCamera.h"
#include "game/levelsvg/RaceInput.h"
#include "game/levelsvg/RaceSummary.h"
#include "game/util/TenthsText.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/PvpEntry.h"
#include "protocol/RequestBodies.h"

namespace kengine {
class LabelBMFont;
class LabelTTF;
class Scene;
}  // namespace kengine

class BackGroundLayer;
class BodyNode;
class CRepPlayer;
struct PvpResult;
class EndNode;
class MyContactListener;
class PhysicsDebugNode;
class PlainBodiesNode;
class SVGParser;
class PlayUILayer;
class RaceCar;
class Terrain;
struct BodyAttr;

class GameNode : public kengine::Layer, public BackButtonListener, public RaceWorld {
public:
    // A scene holding a new race. pvpInfo null: a single-player run; otherwise the PvP match entry (copied).
    // A map that cannot be raced (unknown key, unreadable level, no "herocar") is logged and the scene goes
    // back to the menu on its first frame.
    static kengine::Scene* scene(const std::string& mapKey, const std::string& carKey,
                                 const PvpEntry* pvpInfo, bool raceThisRound, int retryCount);
    static GameNode* create();
    // A watch of one recorded run on its map (the desktop's --replay): the race starts at once, the camera
    // follows the ghost and the HUD shows its time and distance; the back key leaves. timedemo: the
    // director ends once the replay has played out. A replay whose map is not in the catalogue goes back
    // to the menu on the first frame.
    static kengine::Scene* replayScene(const CARGAME::CCarGameRepObj& rep, bool timedemo);
    // A race on a player's own level (the desktop's --level): the document svg in the reader's form
    // (LevelReport::readerSvg of the file at path), raced as the catalogue's normal map mapKey, whose
    // theme, gravity and rules it takes. Nothing of such a run is saved (coins, best distance), no own-best
    // ghost is read or written; F5 reads path again, by the old rules when legacySvg (--svg-legacy).
    static kengine::Scene* customLevelScene(const std::string& path, const std::string& svg,
                                            const std::string& carKey, const std::string& mapKey,
                                            bool legacySvg = false);

    // A race on a shared level downloaded into the data folder (SharedLevels::levelFile): raced as a
    // player's own level (nothing saved), recorded as "shared:<id>", against the record holder's ghost
    // (tinted as an opponent) and the player's own best on it (green). A finished run that beats that
    // best becomes the new best and is queued and sent; the game-over pop-up says its rank.
    static kengine::Scene* sharedLevelScene(const std::string& levelId, const std::string& svg,
                                            const std::string& carKey, const std::string& mapKey);
    // The race on a downloaded shared level in a theme ("country"; one the catalogue lacks is raced in
    // the first normal map's): the file is probed with the level checker first, and one that fails is
    // deleted and null returned with the reason in *why.
    static kengine::Scene* sharedLevelRace(const std::string& levelId, const std::string& theme,
                                           const std::string& carKey, std::string* why);
    // What became of the last shared run that beat the player's best (kept after the scene is gone).
    struct SharedSend {
        bool queued = false;  // the run beat the best and went into the queue
        bool answered = false;
        bool sent = false;
        int rank = 0;
        int code = 0;
        std::string why;
    };
    static const SharedSend& lastSharedSend() { return s_lastSharedSend; }

    GameNode();
    ~GameNode() override;

    bool init() override;
    virtual bool init(const std::string& mapKey, const std::string& carKey);
    void onBackButtonPressedCallback() override;

    void update(float dt) override;
    // Draws nothing itself; its children draw.
    void draw(kengine::Renderer& renderer, const kengine::AffineTransform& nodeToWorld) override;
    void onEnter() override;
    void onExit() override;
    void onEnterTransitionDidFinish() override;

    // --- touches: one targeted handler at priority 0 that takes and swallows every touch
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(kengine::Touch* touch) override;
    void ccTouchMoved(kengine::Touch* touch) override;
    void ccTouchEnded(kengine::Touch* touch) override;
    // A cancelled touch ends like an ended one, so no pedal stays held.
    void ccTouchCancelled(kengine::Touch* touch) override;

    // --- operations for body nodes and other screens
    // Queues a body for destruction after the step; the queue grows as needed and a body queued twice
    // is destroyed once.
    void removeB2Body(b2Body* body) override;
    void addBodyNode(BodyNode* node, int zOrder) override;
    // While racing: the pause pop-up and kGameStatePaused.
    void pauseGame();
    // The pause button's action, which the back key and P share: the button sound, then pauseGame().
    void onPauseRequested();
    // A fresh race on the same map with the same car, without transition.
    void restartGame();
    // The map's theme ("scene/<folder>") from the map catalogue.
    std::string getTheme() override;
    std::string svgFileName();
    // "maps/endless/<key>.svg" or "maps/pvp/<key>.svg" by the map's type; sets m_eMapType.
    std::string getMapPath(const std::string& mapKey);
    // Makes the car the driven one: switches it on, takes its key.
    void setHero(RaceCar* car);
    void updateReleaseTreeBody(float dt);
    // The level reader's callback for a body with "game_data": makes the game object of its kind.
    void physicsCallback(BodyAttr* attr);
    // A new autoreleased object for a kind name, or null for a kind without a class.
    static BodyNode* createObjFromString(const std::string& kind);
    // Draws the level's plain bodies (shapes that name no kind) in the race, in the theme's look.
    void addPlainBodies(const SVGParser& parser);
    // A "game_data" text read the factory's way: the kind is the text after the first "=" of the first
    // part (the whole part without one); exactly two parts give parameters (name:value;...), which are
    // added to *params. Returns whether there are parameters.
    static bool parseGameData(const std::string& text, std::string* kind, BodyNodeParams* params);
    // Derives the PvP mode from a match entry (null: a single-player run).
    void initPvpInfo(const PvpEntry* entry, int retryCount);

    // --- game events body nodes report (called after the step, on the main thread)
    // A coin worth n: the run's coins and the player's total (in memory) grow; the coin sound is asked for.
    void AddCoin(int n) override;
    // A fuel can worth n: the fuel sound is asked for.
    void AddGas(int n) override;
    // The car crashed: the run ends with "DRIVER DOWN", or in PvP the car is revived and races on.
    void carDie() override;
    void carOutOfGas() override;
    void CliffSensorNodeTouchedByHero() override;
    void EndNodeTouchedByHero() override;
    void modifyEndNodePositionY() override;
    void showMidAirBonusInfo(int n) override;
    void showFlipBonusInfo(int n) override;
    void treeCracked() override { m_bTreeCrack = true; }
    void flagCracked() override { m_bFlagCrack = true; }

    // --- what body nodes read of the race (RaceWorld)
    b2World* getWorld() const override { return m_pWorld; }
    kengine::Layer* getGameLayer() const override { return m_pGameLayer; }
    void addActivatedNode(BodyNode* node, const kengine::Vec2& pos) override {
        m_vecBodyNodePosInfo.push_back({node, pos});
    }
    void addBonusNode(BodyNode* node, const kengine::Vec2& pos) override {
        m_vecBonusPosInfo.push_back({node, pos});
    }
    void addReleasedTreePiece(const ReleaseTreeBodyInfo& piece) override {
        m_vecReleaseTreeBodyInfo.push_back(piece);
    }
    RaceCar* getHero() const override { return m_pHero; }
    GameState getGameState() const override { return m_eGameState; }
    int getMapType() const override { return m_eMapType; }
    OperateState getOperateState() const override { return m_input.getOperateState(); }
    float getRaceTime() const override { return m_fRaceTime; }
    float getLevelLength() const override { return m_fLevelLength; }
    float getLevelEndY() const override { return m_fLevelEndY; }
    void setLevelEnd(float x, float y) override {
        m_fLevelLength = x;
        m_fLevelEndY = y;
    }
    HudSink* getHud() const override;

    // --- race rules (RaceRules holds them; positions in pixels)
    void initBestDistance(const std::string& mapKey);
    void updateCheckPointBonus(const kengine::Vec2& carPosition);
    int getNextCheckPointMeter(const kengine::Vec2& carPosition);
    // Everything the run earned: air bonuses × 50 + flips × 1000 + picked-up and checkpoint coins.
    int getGameOverCoins();

    // --- the frame, in the order update() runs them
    void updateBodyNodeActiveFlag();
    void removeB2Bodies();
    void updateSprites();
    void updateCamera(float dt);
    void updateGameData(float dt);
    void gameOver(bool finished);
    // --- the ends of a head-to-head run: the replay written, queued and sent, the result pop-up
    void pvpAgainstRepOver(bool finished);
    void pvpRecordRepOver(bool finished);
    void watchRepOver();
    // Ends a run whose car pose turned non-finite: no pay, no save, back to the menu.
    void abandonRun();
    // The program ends during the run: it is settled once as a run that ended (RaceRules), the summary
    // keeps the state the run was in, and nothing more is paid. Returns whether there was a run to settle.
    bool settleInterruptedRun();
    // The same for the race of the running scene, if there is one (the desktop host's exit path).
    static bool settleRunningRace();

    // --- desktop pedals and keys (the same code as touches in the pedal zones)
    void pressPedal(OperateState pedal);
    void releasePedal(OperateState pedal);
    bool onKeyEvent(const kengine::KeyEvent& e);
    // The pedal keys (and triggers) already held when the race scene runs its first frame press their
    // pedals: a key held down since the garage sends no new press.
    void pressHeldPedalKeys();
    PhysicsDebugNode* getDebugDrawNode() const { return m_pDebugDraw; }

    // The pedals held and the drag (RaceInput); a car test holds a pedal through it.
    RaceInput& getInput() { return m_input; }
    const std::vector<OperateState>& getHeldPedals() const { return m_input.getHeldPedals(); }
    b2MouseJoint* getMouseJoint() const { return m_input.getMouseJoint(); }
    // The camera's current zoom (RaceCamera).
    float getCameraScale() const { return m_camera.getScale(); }

    // The run as the --summary file reports it.
    RaceSummary makeSummary() const;
    void fillSummary(RaceSummary& s) const;
    // How the level's "herocar" shape becomes the driven car: null makes a HeroCar for the car key; a
    // test can install a stand-in (returning null leaves the scene without a car).
    static std::function<RaceCar*(const std::string& carKey)> s_heroCarFactory;

    // The summary of the race shown last (kept after the scene is gone), valid once a race was built.
    static const RaceSummary& lastRaceSummary() { return s_lastRaceSummary; }
    // Where a run's recording is written when it ends (the desktop's --save-replay); empty: nowhere.
    static std::string s_strSaveReplayPath;

    // True once the scene decided to go back to the menu (the level could not be raced).
    bool isLeavingRace() const { return m_bLeaveRequested; }
    bool isRunAbandoned() const { return m_bRunAbandoned; }
    bool isCustomLevel() const { return m_bCustomLevel; }
    bool isSharedLevel() const { return !m_strSharedLevelId.empty(); }
    const std::string& getSharedLevelId() const { return m_strSharedLevelId; }
    // F6 on a player's own level (not a shared one): the pop-up that asks for the name to share it under.
    bool openSharePopup();
    // The drawing of the level's plain bodies; null when the level has none (every shipped map).
    PlainBodiesNode* getPlainBodies() const { return m_pPlainBodies; }
    const std::string& getCustomLevelPath() const { return m_strCustomLevelPath; }
    // F5 on a player's own level: reads the file again and, when it can be raced, restarts the race on
    // it; otherwise the running level stays and the reason is shown for kReloadMessageTime. Returns
    // whether the race restarts.
    bool reloadCustomLevel();
    // The on-screen reason of the last refused reload (null before one).
    kengine::LabelTTF* getReloadMessage() const { return m_pReloadMessage; }
    static constexpr float kReloadMessageTime = 5.0f;
    static constexpr float kReloadMessageMargin = 40;  // the banner keeps this far from the screen's sides
    // With a keyboard, the first race of a session names the keys over the pedals for this long of race
    // time (the clock starts at the first pedal), unless the "key_hint_on" setting is false.
    static constexpr float kKeyHintTime = 6.0f;
    static bool s_bKeyHintShown;  // this session already showed it

    // --- the run's state as the HUD, the pop-ups, the driver, the tools and tests read it
    void setGameState(GameState state) { m_eGameState = state; }
    PlayUILayer* getPlayUILayer() const { return m_pPlayUILayer; }
    BackGroundLayer* getBackGroundLayer() const { return m_pBackGroundLayer; }
    const std::string& getGameLevelMapKey() const { return m_strGameLevelMapKey; }
    const std::string& getCarKey() const { return m_strCarKey; }
    const kengine::Size& getLevelSize() const { return m_levelSize; }
    Terrain* getTerrain() const { return m_pTerrain; }
    Terrain* getTerrain2() const { return m_pTerrain2; }
    EndNode* getEndNode() const { return m_pEndNode; }
    // The level's "herocar" shape: the body the car starts on (null when the level has none).
    b2Body* getHeroStartBody() const { return m_pHeroStartBody; }
    // Terrain points the level reader collected, kept for the terrain nodes.
    const std::vector<b2Vec2>& getTerrainPoints() const { return m_vecTerrainPoints; }
    const std::vector<b2Vec2>& getTerrain2Points() const { return m_vecTerrain2Points; }
    const std::vector<b2Body*>& getBodiesToRemove() const { return m_bodiesToRemove; }
    const std::vector<BodyNodePosInfo>& getBodyNodePosInfo() const { return m_vecBodyNodePosInfo; }
    const std::vector<BonusPosInfo>& getBonusPosInfo() const { return m_vecBonusPosInfo; }
    const std::vector<ReleaseTreeBodyInfo>& getReleaseTreeBodyInfo() const {
        return m_vecReleaseTreeBodyInfo;
    }
    float getStepAccumulator() const { return m_fStepAccumulator; }
    float getGameOverDelay() const { return m_fGameOverDelay; }
    bool isReachEnd() const { return m_bReachEnd; }
    const std::string& getGameOverReason() const { return m_strGameOverReason; }
    int getBestDistance() const { return m_nBestDistance; }
    int getCheckPointCount() const { return m_nCheckPointCount; }
    int getCoinsCollected() const { return m_nCoinsCollected; }
    int getCheckPointCoins() const { return m_nCheckPointCoins; }
    // The one-frame sound requests body nodes made, cleared when played.
    bool isGasPicked() const { return m_bGasPicked; }
    bool isCoinPicked() const { return m_bCoinPicked; }
    bool isTreeCrack() const { return m_bTreeCrack; }
    bool isFlagCrack() const { return m_bFlagCrack; }
    kengine::LabelBMFont* getTimeLabel() const { return m_pTimeLabel; }
    kengine::LabelTTF* getHintLabel() const { return m_pHintLabel; }
    // The run being recorded, and the race time after which no more samples are taken.
    const CARGAME::CCarGameRepObj& getRecording() const { return m_repObj; }
    float getRecordLimit() const { return m_fRecordLimit; }
    CRepPlayer* getMyRepPlayer() const { return m_pMyRepPlayer; }
    CRepPlayer* getOppRepPlayer() const { return m_pOppRepPlayer; }
    CRepPlayer* getWatchedRepPlayer() const { return m_pWatchedRepPlayer; }
    float getWatchEndTime() const { return m_pvp.getWatchEndTime(); }
    float getMyRepTime() const { return m_pvp.getMyRepTime(); }
    float getOppRepTime() const { return m_pvp.getOppRepTime(); }
    const std::string& getMyRepFile() const { return m_pvp.getMyRepFile(); }
    const std::string& getOppRepFile() const { return m_pvp.getOppRepFile(); }
    bool isPvp() const { return m_pvp.isPvp(); }
    enumPvpState getPvpMode() const { return m_pvp.getPvpMode(); }
    bool isWatchMode() const { return m_pvp.isWatchMode(); }
    const PvpEntry& getPvpInfo() const { return m_pvp.getPvpInfo(); }
    bool isRaceThisRound() const { return m_pvp.isRaceThisRound(); }
    int getRetryCount() const { return m_pvp.getRetryCount(); }

    // --- a scene without a level, as the body-node tests and the world benchmark build one: the world
    // (owned from then on), the layer its nodes go in (added at z 1) and, when given, the contact dispatch
    // (owned).
    void adoptWorld(b2World* world, kengine::Layer* gameLayer, MyContactListener* contacts);
    // Set-ups of a run's moment that tests and the benchmark start from.
    void setRaceTime(float t) { m_fRaceTime = t; }
    void setGameLevelMapKey(const std::string& key) { m_strGameLevelMapKey = key; }
    void setMapType(int type) { m_eMapType = type; }
    void setPvp(bool pvp) { m_pvp.setPvp(pvp); }
    void setPvpMode(enumPvpState mode, bool watching) { m_pvp.setPvpMode(mode, watching); }
    void setRaceThisRound(bool race) { m_pvp.setRaceThisRound(race); }
    void setReachEnd(bool reached) { m_bReachEnd = reached; }
    void setGameOverReason(const std::string& why) { m_strGameOverReason = why; }
    void setGameOverDelay(float t) { m_fGameOverDelay = t; }
    void setTerrain(Terrain* terrain) { m_pTerrain = terrain; }
    void setEndNode(EndNode* end) { m_pEndNode = end; }
    void setHeroStartBody(b2Body* body) { m_pHeroStartBody = body; }
    void clearSoundRequests() { m_bGasPicked = m_bCoinPicked = m_bTreeCrack = m_bFlagCrack = false; }
    void clearActivatedNodes() { m_vecBodyNodePosInfo.clear(); }
    void clearBonusNodes() { m_vecBonusPosInfo.clear(); }
    void clearReleasedTreePieces() { m_vecReleaseTreeBodyInfo.clear(); }

    static constexpr float kStepTime = 1.0f / 60.0f;
    static constexpr float kRecordLimit = 600.0f;
    // The replay viewer's extra time on the last sample before a timedemo ends.
    static constexpr float kReplayEndPause = 1.0f;

    bool isReplayViewer() const { return m_bReplayViewer; }
    // The own-best ghost file of a map: "<map key>.rep" in the writable directory.
    static std::string bestGhostFileName(const std::string& mapKey) {
        return kprotocol::mapReplayFileName(mapKey);
    }

private:
    // A race on a level file of the player's (sharedLevelId empty) or a shared level: nothing saved.
    static kengine::Scene* ownLevelScene(const std::string& path, const std::string& svg, bool legacySvg,
                                         const std::string& sharedLevelId, const std::string& carKey,
                                         const std::string& mapKey);
    class DestructionListener;

    void initPhysics();
    void initGraphics();
    bool chooseMapForMode(const std::string& mapKey);
    // The ghosts of a watch or of a race against the opponent and the map they name; false (going back
    // to the lobby) when no usable replay names a PvP map of the catalogue.
    bool loadWatchGhosts();
    bool loadOpponentGhost();
    // A ghost of a replay file that loaded and names a PvP map of this version, or null (deleted).
    CRepPlayer* loadPvpGhost(const std::string& fileName);
    void showPvpResult(const PvpResult& result, enumPvpState mode, const PvpEntry& entry);
    void leaveRace(const char* why);
    void mouseDown(const b2Vec2& point);
    void mouseMove(const b2Vec2& point);
    void mouseUp();
    void endTouch(kengine::Touch* touch);
    bool beginPress(OperateState pedal);
    void releaseHeldPedal(OperateState pedal);
    void unbindWorld();
    // The recorded replay's map and car, and the ghosts of a single-player run or of the viewer.
    void initReplays();
    // A sample of the car and the ghosts' poses at the race clock of the step just taken.
    void takeReplaySample(float stamp);
    void updateGhosts(float stamp);
    void updateReplayViewer();
    // Keeps the run as the map's own-best ghost when it beat the saved best and the player wants it.
    void saveBestGhost(bool beatBest);
    // The ghosts of a shared level, and the end of a run on one.
    void initSharedGhosts();
    void sharedRunOver(bool finished);

    friend class RaceRules;  // the run's rules, kept beside the scene, read and settle this state

    b2World* m_pWorld = nullptr;  // owned
    float m_fWorldScale = 1.0f;
    int m_eMapType = 0;  // MAPTYPE
    GameState m_eGameState = kGameStateReady;
    PlayUILayer* m_pPlayUILayer = nullptr;
    int m_nBestDistance = 0;
    int m_nCheckPointCount = 0;
    kengine::Size m_levelSize;
    RaceCar* m_pHero = nullptr;  // a child of the game layer
    std::string m_strCarKey;
    MyContactListener* m_pContactListener = nullptr;  // owned
    int m_nVelocityIterations = 10;
    int m_nPositionIterations = 10;
    std::vector<b2Body*> m_bodiesToRemove;
    kengine::Layer* m_pGameLayer = nullptr;
    float m_fGameOverDelay = 0;
    float m_fStepAccumulator = 0;
    std::string m_strGameLevelMapKey;
    float m_fLevelLength = 10000000.0f;  // metres; the finish line sets it
    float m_fLevelEndY = 0;
    bool m_bReachEnd = false;
    float m_fRaceTime = 0;
    float m_fStepClock = 0;  // the race clock of the last step taken
    std::vector<BodyNodePosInfo> m_vecBodyNodePosInfo;
    std::vector<ReleaseTreeBodyInfo> m_vecReleaseTreeBodyInfo;
    std::vector<BonusPosInfo> m_vecBonusPosInfo;
    bool m_bGasPicked = false, m_bCoinPicked = false, m_bTreeCrack = false, m_bFlagCrack = false;
    BackGroundLayer* m_pBackGroundLayer = nullptr;
    float m_fSampleTimer = 0.2f;
    CARGAME::CCarGameRepObj m_repObj;  // the run being recorded
    // Race time after which no more samples are taken: every run is recorded whole, up to 10 minutes
    // (head-to-head runs take 80 to 115 s; the file format is the same at any length).
    float m_fRecordLimit = kRecordLimit;
    CRepPlayer* m_pMyRepPlayer = nullptr;       // owned
    CRepPlayer* m_pOppRepPlayer = nullptr;      // owned
    CRepPlayer* m_pWatchedRepPlayer = nullptr;  // the ghost the watch camera follows (one of the two)
    kengine::LabelBMFont* m_pTimeLabel = nullptr;
    TenthsText m_timeText;  // what m_pTimeLabel shows
    kengine::LabelTTF* m_pHintLabel = nullptr;
    Terrain* m_pTerrain = nullptr;
    Terrain* m_pTerrain2 = nullptr;
    EndNode* m_pEndNode = nullptr;
    std::string m_strGameOverReason;
    int m_nCoinsCollected = 0, m_nCheckPointCoins = 0;
    bool m_bRunSettled = false;  // paid and saved as the program ended; gameOver pays nothing more

    b2Body* m_pHeroStartBody = nullptr;
    std::vector<b2Vec2> m_vecTerrainPoints, m_vecTerrain2Points;

    RaceCamera m_camera;
    HeadToHead m_pvp;  // what a head-to-head run is and how it ends
    RaceInput m_input;
    DestructionListener* m_pDestructionListener = nullptr;  // owned
    PhysicsDebugNode* m_pDebugDraw = nullptr;               // a child of the game layer
    bool m_bLeaveRequested = false;
    bool m_bHeldKeysRead = false;  // the first frame has looked at the held pedal keys
    bool m_bRunAbandoned = false;  // the run ended on a non-finite car pose
    bool m_bLeaving = false;
    bool m_bLevelBuilt = false;
    float m_fHeroStartX = 0;
    bool m_bReplayViewer = false;
    bool m_bTimedemo = false;
    bool m_bCustomLevel = false;
    std::string m_strSharedLevelId;                 // a shared level's id; empty for every other race
    std::string m_strCustomLevelPath;               // the player's file, read again on F5
    std::string m_strCustomLevelSvg;                // the document raced, in the reader's form
    bool m_bCustomLevelLegacy = false;              // the file is read by the old rules (--svg-legacy)
    PlainBodiesNode* m_pPlainBodies = nullptr;      // a child of the game layer; none without plain bodies
    kengine::LabelTTF* m_pReloadMessage = nullptr;  // a child, made on the first refused reload
    CARGAME::CCarGameRepObj m_viewedRep;

    static RaceSummary s_lastRaceSummary;
    static SharedSend s_lastSharedSend;
};
