// The server's storage: one SQLite database ("kestrun-server.db", WAL) in the data directory. Players
// with unique names (case-insensitive), players waiting for an opponent, matches with their turn state,
// rounds with each map and each run's time, and the replay bytes as rows keyed by (match, round, driver):
// nothing is ever stored under a file name a client chose. Not thread-safe: MatchService serialises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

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

struct WaitingRow {
    int player = 0;
    double since = 0;
};

class MatchStore {
public:
    MatchStore() = default;
    ~MatchStore();
    MatchStore(const MatchStore&) = delete;
    MatchStore& operator=(const MatchStore&) = delete;

    bool open(const std::string& path, std::string* why);
    void close();

    // A transaction around one request's changes; rollback() undoes them.
    bool begin();
    bool commit();
    void rollback();

    // The new player's id, 0 when the name is taken, -1 on a storage error.
    int addPlayer(const std::string& name, bool house);
    bool player(int id, std::string* name, bool* house);
    int findPlayer(const std::string& name);
    int wins(int player);
    bool addWin(int player);

    bool addWaiting(int player, double since);
    bool removeWaiting(int player);
    std::vector<WaitingRow> waiting();

    int createMatch(int maker, int joiner);  // round 0, the maker records first; 0 on error
    bool match(int id, MatchRow* out);
    bool saveMatch(const MatchRow& m);
    std::vector<MatchRow> matchesOf(int player);
    int runningMatchCount(int player);

    std::string roundMap(int match, int round);
    bool setRoundMap(int match, int round, const std::string& map);
    bool setRunTime(int match, int round, bool recorder, double time);
    double runTime(int match, int round, bool recorder);

    bool storeReplay(int match, int round, int driver, const std::vector<unsigned char>& bytes, double time);
    bool hasReplay(int match, int round, int driver);
    bool replay(int match, int round, int driver, std::vector<unsigned char>* bytes);

private:
    bool exec(const char* sql);
    sqlite3* m_db = nullptr;
};

}  // namespace kserver
