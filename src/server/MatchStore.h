// The server's records over one store transaction: players with unique names (a name key computed
// here, so every database folds alike), players waiting for an opponent, matches with their turn state,
// rounds with each map and each run's time, and the replays keyed by (match, round, driver), their bytes
// in the row or in a file the server named (RunFiles): nothing is ever stored under a name a client chose. Every call throws StoreError on failure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "server/Store.h"

namespace kserver {

struct MatchRow {
    int id = 0;
    int maker = 0;   // recorder of the even rounds
    int joiner = 0;  // recorder of the odd rounds
    int round = 0;
    int turn = 0;    // the player who must drive now
    bool rs = true;  // the turn player records the round (else races it)
    int makerWins = 0, makerLosses = 0, joinerWins = 0, joinerLosses = 0;
};

// A match as one player sees it: the opponent's name and the maps of the current and the next round.
struct MatchEntry {
    MatchRow m;
    std::string otherName;
    std::string map, nextMap;
};

class MatchStore {
public:
    explicit MatchStore(SqlSession& s) : m_s(s) {}

    // The NFKC case fold (PlayerName::key): what makes two names the same. Give it a normalised name:
    // every stored key was made from one.
    static std::string nameKey(const std::string& name);

    // The new player's id, 0 when the name is taken.
    int addPlayer(const std::string& name, bool house);
    bool player(int id, std::string* name, bool* house);
    int findPlayer(const std::string& name);
    int wins(int player);
    // Whether the player exists; *hash: its key's hash, empty for a keyless player.
    bool playerKey(int id, std::string* hash);
    void setKeyHash(int player, const std::string& hash);
    // Adds rounds won, one player row after the other in id order (so two transactions never wait
    // for each other's rows in opposite orders).
    void addWins(const std::map<int, int>& wins);

    void addWaiting(int player, double since);
    void removeWaiting(int player);
    // Takes the longest-waiting player other than self off the list: 0 when there is none. Each waiting
    // row is taken by one transaction only.
    int claimPartner(int self);
    // Whether a player has waited since before cutoff (reads only).
    bool anyWaitingSince(double cutoff);
    // Takes up to limit players who have waited since before cutoff off the list.
    std::vector<int> claimWaitingSince(double cutoff, int limit);
    // Matchmaking runs one request at a time across every instance (held to the end of the transaction).
    void lockMatchmaking();

    int createMatch(int maker, int joiner);  // round 0, the maker records first
    // forUpdate: the row stays locked to this transaction (PostgreSQL), so turns only move forward.
    bool match(int id, MatchRow* out, bool forUpdate = false);
    void saveMatch(const MatchRow& m);
    std::vector<MatchEntry> entriesOf(int player);
    int matchCount(int player);

    std::string roundMap(int match, int round);
    void setRoundMap(int match, int round, const std::string& map);  // kept when already set
    void setRunTime(int match, int round, bool recorder, double time);
    double runTime(int match, int round, bool recorder);

    // A run's bytes in its row, or (file not empty) the RunFiles name of the file that holds them.
    void storeReplay(int match, int round, int driver, const std::vector<unsigned char>& bytes,
                     const std::string& file, double time);
    bool hasReplay(int match, int round, int driver);
    // A stored run: its bytes, or *file (then bytes is empty) when they are in a RunFiles file.
    bool replay(int match, int round, int driver, std::vector<unsigned char>* bytes, std::string* file);
    // The bytes of every run of driver that can be downloaded.
    int64_t storedBytes(int driver);

private:
    SqlSession& m_s;
};

}  // namespace kserver
