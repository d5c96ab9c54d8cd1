// The game server's rules over its store: name registration, matchmaking (two waiting players, or the
// house player once a player has waited long enough), the turn state of every match, the checks on every
// request and the answers. One mutex serialises the requests; each one is a single store transaction.
//
// Turn state: round R has a recorder (the maker on even rounds, the joiner on odd ones) and a racer. The
// recorder's upload of R passes the turn to the racer (rs false); the racer's upload of R decides the round
// and keeps the turn with the racer, who records R + 1 (rs true). Exactly one (round, driver) upload is
// expected at any time.
#pragma once

#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "server/MatchStore.h"
#include "server/RequestReader.h"

namespace kserver {

class HouseRuns;
class PvpMapCatalogue;

// An answer: the HTTP status, the body (enciphered by the transport when encipher is set), and a short
// result for the request log.
struct Reply {
    int status = 200;
    std::string body;
    bool encipher = true;
    std::string contentType = "text/plain";
    std::string result = "ok";
};

class MatchService {
public:
    struct Options {
        double houseAfter = 10;  // seconds a lone player waits before the house takes the match
        int maxMatchesPerPlayer = 100;
        size_t maxReplayBytes = 512 * 1024;
    };
    static constexpr const char* kHouseName = "Kestrun House";  // longer than any name a player can register

    // clock: seconds on any steady scale. houseRuns may be null or empty: then there is no house player.
    MatchService(MatchStore& store, const PvpMapCatalogue& maps, const HouseRuns* houseRuns, Options options,
                 std::function<double()> clock);

    // Creates the house player when there are house runs; false on a storage error.
    bool init(std::string* why);

    Reply registerName(const NameRequest& r);
    Reply query(const QueryRequest& r);
    Reply match(const MatchRequest& r);
    Reply upload(const UploadRequest& r, const std::string& fileName,
                 const std::vector<unsigned char>& bytes);
    Reply download(const DownloadRequest& r);

    int houseId() const { return m_houseId; }

private:
    Reply answerFor(int player);
    Reply refuse(int status, const std::string& why);
    bool isPlayer(int id, bool* house = nullptr);
    void pairDue(double now);
    int newMatch(int maker, int joiner);
    std::string pickMap(const std::string& avoid);
    bool ensureMap(int match, int round);
    // Stores a run and moves the turn on; false on a storage error.
    bool applyRun(MatchRow* m, int driver, const std::vector<unsigned char>& bytes, double time);
    bool houseTurns(MatchRow* m);

    std::mutex m_mutex;
    MatchStore& m_store;
    const PvpMapCatalogue& m_maps;
    const HouseRuns* m_house;
    Options m_options;
    std::function<double()> m_clock;
    std::mt19937 m_rng;
    int m_houseId = 0;
};

}  // namespace kserver
