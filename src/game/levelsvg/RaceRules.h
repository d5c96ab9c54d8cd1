// RaceRules: the race scene's rules for one run — the distance and the best distance, the checkpoint
// bonus every 500 m, what a run pays, the per-frame game data with the HUD and the requested sounds, and
// how a finished run is settled (bonus coins, best distance, the game-over pop-up). GameNode keeps the
// run's state in its members and calls these; the arithmetic is apart so it can be checked on its own.
//
// Coin sums never wrap: every total is clamped to [0, INT32_MAX] (DBHandler::addClamped).
#pragma once

#include <string>

#include "engine/base/Types.h"

class GameNode;

// What the game-over pop-up shows.
struct GameOverParam {
    std::string reason;  // "OUT OF FUEL", "DRIVER DOWN" or empty
    int distance = 0;    // whole metres
    int coins = 0;       // everything the run earned
    int airBonuses = 0;
    int flips = 0;
    bool notSaved = false;  // a player's own level: nothing of the run was kept
};

class RaceRules {
public:
    static constexpr int kCheckPointMeters = 500;
    static constexpr int kCoinsPerAirBonus = 50;
    static constexpr int kCoinsPerFlip = 1000;
    static constexpr const char* kOutOfFuel = "OUT OF FUEL";

    // --- arithmetic
    // Whole metres, rounded to nearest: trunc(metres + 0.5).
    static int roundedDistance(float metres);
    // The checkpoint an absolute x (pixels) has reached: trunc(x / 48) / 500.
    static int checkPointIndex(float carX);
    // trunc(2000 × 1.3^(n−1)) in single precision (so 2600, 3379, 4393, …), clamped to INT32_MAX once
    // the float passes it (from n = 54). n < 1 pays 0.
    static int checkPointBonus(int n);
    // The smallest multiple of 500 greater than both carX / 48 and max(distance, best).
    static int nextCheckPointMeter(float carX, int distance, int best);
    // air × 50 + flips × 1000, clamped.
    static int trickCoins(int airBonuses, int flips);
    // trickCoins + picked-up coins + checkpoint coins, clamped.
    static int runCoins(int airBonuses, int flips, int coinsCollected, int checkPointCoins);
    // x / levelLength × 100; 0 for a level length ≤ 0 (a finish line at x = 0).
    static float progressPercent(float x, float levelLength);

    // --- on a race scene
    // Normal map: best and paid checkpoints from the map's save row; a map without one (an inconsistent
    // save, or a PvP map raced as a single-player run) is reported and starts from 0. PvP map: both 0.
    static void initBestDistance(GameNode& game, const std::string& mapKey);
    // Pays the highest new checkpoint reached at carPosition (pixels) and saves the player at once.
    static void updateCheckPointBonus(GameNode& game, const kengine::Vec2& carPosition);
    static int getNextCheckPointMeter(GameNode& game, const kengine::Vec2& carPosition);
    static int getGameOverCoins(const GameNode& game);
    // A fuel can worth n: the car takes the fuel (up to its tank) and the fuel sound is requested. A can
    // the car reaches while its run is ending for want of fuel (the tank ran dry on the way to it) puts
    // the run back to racing: a run never ends "OUT OF FUEL" with fuel in the tank.
    static void addGas(GameNode& game, int n);
    // The rules' share of the frame: the HUD's bonus fade, distance, best and checkpoints (normal maps)
    // or the progress bars (PvP maps), then the sounds requested since the last frame.
    static void updateGameData(GameNode& game, float dt);
    // The replay viewer's HUD: the watched ghost's distance (normal maps) or progress (PvP maps).
    static void showViewedGhost(GameNode& game);
    // The run went further than the map's saved best (false for a map without a save row).
    static bool beatsSavedBest(GameNode& game);
    // The coin total the HUD shows: the player's saved total, plus what this run earned on a player's
    // own level (where the run's coins only ever live in the run).
    static int shownCoinTotal(const GameNode& game);
    // Each requested sound once, then the request is cleared.
    static void playRequestedSounds(GameNode& game);

    // --- settling a run (GameNode::gameOver)
    // The trick coins join the player's total, which is saved (with the picked-up coins of the run).
    // False when the save failed.
    static bool payRun(GameNode& game);
    // distance becomes the map's saved best when strictly greater (never a new row: a row is what unlocks
    // a map). False when the save failed.
    static bool saveBestDistance(GameNode& game, int distance);
    // The program ends in the middle of a run (the window closed, the quit pop-up, the frame limit,
    // SIGTERM): the run is settled as one that ended unfinished, once — trick coins paid, the coin total
    // and the run's best distance saved in one transaction, so the next run pays no checkpoint twice.
    // Nothing for a run not started, already over, abandoned, watched or on a player's own level.
    // Returns whether there was a run to settle.
    static bool settleInterruptedRun(GameNode& game);
    // Outside PvP: the menu music, a strictly better distance saved for the map (never a new row), and
    // the game-over pop-up at z-order 1024. Returns what the pop-up shows.
    static GameOverParam endSinglePlayerRun(GameNode& game);
    static GameOverParam makeGameOverParam(GameNode& game);
};
