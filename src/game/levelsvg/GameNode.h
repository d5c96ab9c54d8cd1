// GameNode: the race scene. It owns the Box2D world, its contact listener and the removal queue, builds
// the level from its SVG file (SVGParser, then physicsCallback for each game object), and runs the
// frame: fixed 1/60 s world steps from a single-precision accumulator (10/10 iterations), falling tree
// pieces, the car, distance activation of obstacles, the removal queue (bodies are only ever destroyed
// here, between steps), sprite sync, the camera and the per-frame game data. Touches in the pedal zones
// (brake left of 0.35 w, accelerator right of 0.65 w) and the desktop keys drive the car; a finger drags
// touchable bodies with a mouse joint. Body nodes report their events back through the operations here.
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
#include "game/levelsvg/GameNodeTypes.h"
#include "game/levelsvg/RaceSummary.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/PvpEntry.h"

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

class GameNode : public kengine::Layer, public BackButtonListener {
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
    void removeB2Body(b2Body* body);
    void addBodyNode(BodyNode* node, int zOrder);
    // While racing: the pause pop-up and kGameStatePaused.
    void pauseGame();
    // The pause button's action, which the back key and P share: the button sound, then pauseGame().
    void onPauseRequested();
    // A fresh race on the same map with the same car, without transition.
    void restartGame();
    // The map's theme ("scene/<folder>") from the map catalogue.
    std::string getTheme();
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
    void AddCoin(int n);
    // A fuel can worth n: the fuel sound is asked for.
    void AddGas(int n);
    // The car crashed: the run ends with "DRIVER DOWN", or in PvP the car is revived and races on.
    void carDie();
    void carOutOfGas();
    void CliffSensorNodeTouchedByHero();
    void EndNodeTouchedByHero();
    void modifyEndNodePositionY();
    void showMidAirBonusInfo(int n);
    void showFlipBonusInfo(int n);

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
    // The title of a race against a ghost, and how the entry's counts change: +1 "win", +1 "loss" or
    // neither. t and o are the player's and the opponent's times, below 0 for a run that did not finish.
    static std::string againstTitle(bool finished, float t, float o, int* winDelta, int* lossDelta);
    static std::string watchTitle(float myTime, float oppTime);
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

    // Pure rules of the camera and the pedal zones (visible width w, pixels).
    static OperateState pedalForX(float x, float visibleWidth);
    // The zoom after one frame towards wanted, at most 0.15 per second.
    static float stepCameraScale(float current, float wanted, float dt);
    // The game layer's position that keeps follow (layer pixels) at (0.25 w, 0.5 h).
    static kengine::Vec2 cameraLayerPosition(const kengine::Vec2& follow, const kengine::Size& visible,
                                             const kengine::Vec2& origin, float scale);

    // The run as the --summary file reports it.
    RaceSummary makeSummary() const;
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

    // --- state other parts read and write directly
    b2World* m_pWorld = nullptr;  // owned
    float m_fWorldScale = 1.0f;
    int m_eMapType = 0;  // MAPTYPE
    GameState m_eGameState = kGameStateReady;
    PlayUILayer* m_pPlayUILayer = nullptr;
    int m_nBestDistance = 0;
    int m_nCheckPointCount = 0;
    OperateState m_eOperateState = kOperateNone;
    std::vector<OperateState> m_vecOperateStates;  // held pedals, oldest first, each once
    kengine::Size m_levelSize;
    RaceCar* m_pHero = nullptr;  // a child of the game layer
    std::string m_strCarKey;
    b2MouseJoint* m_pMouseJoint = nullptr;
    b2Body* m_pGroundBody = nullptr;
    MyContactListener* m_pContactListener = nullptr;  // owned
    int m_nVelocityIterations = 10;
    int m_nPositionIterations = 10;
    std::vector<b2Body*> m_bodiesToRemove;
    kengine::Layer* m_pGameLayer = nullptr;
    float m_fCameraScale = 1.0f;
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
    float m_fWatchEndTime = 0;
    float m_fMyRepTime = -1, m_fOppRepTime = -1;
    bool m_bWatchMode = false;
    std::string m_strMyRepFile, m_strOppRepFile;
    PvpEntry m_pvpInfo;  // the match entry of a PvP run (m_bPvp)
    bool m_bPvp = false;
    enumPvpState m_ePvpMode = kPvpModeNone;
    bool m_bRaceThisRound = false;
    int m_nRetryCount = 1;
    kengine::LabelBMFont* m_pTimeLabel = nullptr;
    kengine::LabelTTF* m_pHintLabel = nullptr;
    Terrain* m_pTerrain = nullptr;
    Terrain* m_pTerrain2 = nullptr;
    EndNode* m_pEndNode = nullptr;
    std::string m_strGameOverReason;
    int m_nCoinsCollected = 0, m_nCheckPointCoins = 0;
    bool m_bRunSettled = false;  // paid and saved as the program ended; gameOver pays nothing more

    // The level's "herocar" shape: the body the car starts on (null when the level has none).
    b2Body* m_pHeroStartBody = nullptr;
    // Terrain points the level reader collected, kept for the terrain nodes.
    std::vector<b2Vec2> m_vecTerrainPoints, m_vecTerrain2Points;

    static constexpr float kStepTime = 1.0f / 60.0f;
    static constexpr float kRecordLimit = 600.0f;
    // The replay viewer's extra time on the last sample before a timedemo ends.
    static constexpr float kReplayEndPause = 1.0f;

    bool isReplayViewer() const { return m_bReplayViewer; }
    // The own-best ghost file of a map: "<map key>.rep" in the writable directory.
    static std::string bestGhostFileName(const std::string& mapKey) { return mapKey + ".rep"; }

private:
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
    // Writes the run, queues and (when its round's turn allows) uploads it; the run's time.
    float sendPvpRun(bool finished);
    void showPvpResult(const PvpResult& result, enumPvpState mode, const PvpEntry& entry);
    PvpResult pvpResultBase() const;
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
