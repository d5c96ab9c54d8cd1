// Reads and edits an enciphered save file in place, for testers (the `kestrun-savedb show` and `set`
// commands). Every edit is one SQLite transaction through the page cipher, so the file is changed
// whole or not at all and stays enciphered; a save a running game holds open (DBHandler keeps a shared
// flock on it for its session) is refused rather than changed under the game's in-memory copy.
//
//   SaveContent c;
//   if (SaveFileEditor::read("data.db", passphrase, &c, &error)) printf("%d coins\n", c.user.nCoin);
#pragma once

#include <string>
#include <vector>

#include "game/database/DBRecords.h"

struct SaveContent {
    UserInfo_DB user;  // defaults when the save has no player row yet
    std::vector<CarInfo_DB> cars;
    std::vector<MapInfo_DB> maps;
    std::vector<UnsentPVPRep> unsent;
};

class SaveFileEditor {
public:
    // The upgrade kinds by the names the tool takes, and the CARINFO column each one is stored in.
    struct Upgrade {
        const char* name;
        const char* column;
    };
    static const std::vector<Upgrade>& upgrades();

    static bool read(const std::string& path, const std::string& passphrase, SaveContent* out,
                     std::string* error);
    // The player's coin total (0 … INT32_MAX).
    static bool setCoins(const std::string& path, const std::string& passphrase, int coins,
                         std::string* error);
    // One upgrade level of an unlocked car; upgrade is a name of upgrades().
    static bool setCarLevel(const std::string& path, const std::string& passphrase, const std::string& carKey,
                            const std::string& upgrade, int level, std::string* error);
    // Unlocks a map: its row with best distance 0; a map already unlocked keeps its row.
    static bool unlockMap(const std::string& path, const std::string& passphrase, const std::string& mapKey,
                          std::string* error);

    // The game's side: a shared lock on the save file for as long as the game has it open; -1 when the
    // file cannot be opened (the game goes on without it). release(-1) does nothing.
    static int holdAsGame(const std::string& path);
    static void release(int lockFd);
};
