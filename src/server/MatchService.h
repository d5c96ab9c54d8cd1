// The game server's rules over its store: name registration, matchmaking (two waiting players, or the
// house player once a player has waited long enough), the turn state of every match, the checks on every
// request and the answers. Each request is one store transaction (a lobby query is first a read, and
// a write only when its snapshot shows a pairing due), retried by the store when the database gives up
// on it and never half applied; nothing but the store decides a match, so any number of
// instances may serve the same database.
//
// Turn state: round R has a recorder (the maker on even rounds, the joiner on odd ones) and a racer. The
// recorder's upload of R passes the turn to the racer (rs false); the racer's upload of R decides the round
// and keeps the turn with the racer, who records R + 1 (rs true). Exactly one (round, driver) upload is
// expected at any time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/MatchStore.h"
#include "server/PlayerKey.h"
#include "server/RequestReader.h"
#include "server/Store.h"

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
    int attempts = 1;  // transactions it took (more than one: the database asked for a retry)
    int logId = 0;     // the player the request log names, when the request named none (a new registration)
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer fields, e.g. Retry-After
};

// Thrown inside a request's transaction when the rules cannot go on (the transaction is rolled back):
// answered with its status and logged as a refusal, never as a storage error.
class RuleRefusal : public std::runtime_error {
public:
    RuleRefusal(int status, const std::string& why) : std::runtime_error(why), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// A request whose store failed: 503 with Retry-After when it is unknown whether it took effect or the
// database is out of reach (a failover: ask again later), else 500. refuse writes the answer in the
// route's own form (text or JSON); the request log gets the store's reason.
void answerStoreFailure(Reply& out, const StoreError& e,
                        void (*refuse)(Reply& out, int status, const std::string& why));

class MatchService {
public:
    struct Options {
        double houseAfter = 10;  // seconds a lone player waits before the house takes the match
        int maxMatchesPerPlayer = 100;
        size_t maxReplayBytes = 512 * 1024;
        bool requireKeys = false;             // refuse registrations that do not ask for a key
        int64_t maxStoredBytesPerPlayer = 0;  // the player's downloadable runs together; 0: no bound
    };
    static constexpr const char* kHouseName = "Kestrun House";  // longer than any name a player can register

    // clock: seconds on a scale every instance shares (the wall clock). houseRuns may be null or empty:
    // then there is no house player.
    MatchService(Store& store, const PvpMapCatalogue& maps, const HouseRuns* houseRuns, Options options,
                 std::function<double()> clock);

    // Finds or creates the house player when there are house runs; false on a storage error.
    bool init(std::string* why);

    // key: the request's Kestrun-Key header. A player with a key must send it (else 401); a keyless
    // player is taken on its id alone, as the protocol always did.
    Reply registerName(const NameRequest& r, const CallerKey& key = CallerKey());
    Reply query(const QueryRequest& r, const CallerKey& key = CallerKey());
    // The query from a read snapshot alone: false (out untouched) when a pairing is due, which only
    // query() does. Never waits for the writer when the store's readsNeverWait().
    bool queryFromSnapshot(const QueryRequest& r, const CallerKey& key, Reply* out);
    bool readsNeverWait() const { return m_store.readsNeverWait(); }
    Reply match(const MatchRequest& r, const CallerKey& key = CallerKey());
    Reply upload(const UploadRequest& r, const std::string& fileName, const std::vector<unsigned char>& bytes,
                 const CallerKey& key = CallerKey());
    // With a key only the match's two players may download; without one, any caller unless both
    // players have keys.
    Reply download(const DownloadRequest& r, const CallerKey& key = CallerKey());
    // 200 with the store's kind, schema version and state; 503 when the store does not answer.
    Reply health();

    // From memory only (never blocks): true when key is malformed or certainly not the key of the player
    // it names, so the request can be refused before its body is read. False when unsure.
    bool keyRefusedEarly(const CallerKey& key) const;

    int houseId() const { return m_houseId; }
    double now() const { return m_clock(); }
    Store& store() { return m_store; }

private:
    // Runs body in one transaction (committed when body leaves out.status 200); a storage failure
    // becomes a 500 answer, a commit of unknown outcome that could not be checked a 503. committed:
    // whether a run's rows are there (see Store::transact); without it the request must be safe to
    // run twice.
    Reply run(const std::function<void(MatchStore&, Reply&)>& body, const Store::CommitCheck& committed = nullptr);
    // queryFromSnapshot at the time now.
    bool snapshotQuery(const QueryRequest& r, const CallerKey& key, double now, Reply* out);
    // run for a request that writes nothing (Store::transactReadOnly): it need not wait for writers.
    Reply runReadOnly(const std::function<void(MatchStore&, Reply&)>& body);
    Reply runIn(bool readOnly, const std::function<void(MatchStore&, Reply&)>& body,
                const Store::CommitCheck& committed);
    Reply answerFor(MatchStore& db, int player);
    // Whether the player exists; *hash its key's hash ("" when keyless), from the cache when known.
    bool keyOf(MatchStore& db, int player, std::string* hash);
    // Throws a 401 RuleRefusal unless key lets the caller act as player (an unknown player passes: the
    // request's own check refuses it).
    void checkKey(MatchStore& db, int player, const CallerKey& key);
    static void refuse(Reply& out, int status, const std::string& why);
    void pairDue(MatchStore& db, double now);
    int newMatch(MatchStore& db, int maker, int joiner);
    std::string pickMap(const std::string& avoid);
    void ensureMap(MatchStore& db, int match, int round);
    // Stores a run and moves the turn on; the rounds won go to wins.
    // file: the RunFiles name holding bytes, or empty to store them in the row.
    void applyRun(MatchStore& db, MatchRow* m, int driver, const std::vector<unsigned char>& bytes,
                  const std::string& file, double time, std::map<int, int>* wins);
    void houseTurns(MatchStore& db, MatchRow* m, std::map<int, int>* wins);

    Store& m_store;
    const PvpMapCatalogue& m_maps;
    const HouseRuns* m_house;
    Options m_options;
    std::function<double()> m_clock;
    std::mutex m_rngMutex;
    std::mt19937 m_rng;
    int m_houseId = 0;
    KeyCache m_keys;
};

}  // namespace kserver
