#include "server/MatchService.h"

#include <json/json.h>

#include <cmath>

#include "names/PlayerName.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/PvpEntry.h"
#include "server/HouseRuns.h"
#include "server/PvpMapCatalogue.h"
#include "server/RunCheck.h"
#include "server/RunFiles.h"

namespace kserver {

MatchService::MatchService(Store& store, const PvpMapCatalogue& maps, const HouseRuns* houseRuns,
                           Options options, std::function<double()> clock)
    : m_store(store),
      m_maps(maps),
      m_house(houseRuns && !houseRuns->empty() ? houseRuns : nullptr),
      m_options(options),
      m_clock(std::move(clock)),
      m_rng(std::random_device{}()) {}

bool MatchService::init(std::string* why) {
    if (!m_house) return true;
    try {
        // Instances starting together may both insert: the name key lets one win, the other finds it.
        m_store.transact([&](SqlSession& s) {
            MatchStore db(s);
            m_houseId = db.findPlayer(kHouseName);
            if (m_houseId == 0) m_houseId = db.addPlayer(kHouseName, true);
            if (m_houseId == 0) m_houseId = db.findPlayer(kHouseName);
            return m_houseId > 0;
        });
    } catch (const StoreError& e) {
        return *why = std::string("cannot create the house player: ") + e.what(), false;
    }
    if (m_houseId <= 0) return *why = "cannot create the house player", false;
    return true;
}

void answerStoreFailure(Reply& out, const StoreError& e,
                        void (*refuse)(Reply& out, int status, const std::string& why)) {
    if (e.unknownOutcome() || e.unavailable()) {
        refuse(out, 503, "storage unavailable");
        out.headers.emplace_back("Retry-After", "5");
    } else {
        refuse(out, 500, "storage error");
    }
    out.result = std::string("storage error: ") + e.what();
}

void MatchService::refuse(Reply& out, int status, const std::string& why) {
    out.status = status;
    out.body = why + "\n";
    out.encipher = false;
    out.contentType = "text/plain";
    out.result = "refused: " + why;
    if (status == 401) out.headers.emplace_back("WWW-Authenticate", PlayerKey::kHeader);
}

bool MatchService::keyOf(MatchStore& db, int player, std::string* hash) {
    if (m_keys.find(player, hash)) return true;
    if (!db.playerKey(player, hash)) return false;
    m_keys.put(player, *hash);
    return true;
}

bool MatchService::keyRefusedEarly(const CallerKey& key) const {
    if (key.kind == CallerKey::Malformed) return true;
    std::string hash;
    if (key.kind != CallerKey::Key || !m_keys.find(key.id, &hash)) return false;
    return hash.empty() || !PlayerKey::matches(hash, key.secret);
}

void MatchService::checkKey(MatchStore& db, int player, const CallerKey& key) {
    std::string hash;
    if (key.kind == CallerKey::Malformed) throw RuleRefusal(401, "malformed Kestrun-Key");
    if (!keyOf(db, player, &hash)) return;
    if (hash.empty()) {
        // A keyless player's client never sends one: a key here is someone else's or made up.
        if (key.kind != CallerKey::None) throw RuleRefusal(401, "the player has no key");
        return;
    }
    if (key.kind != CallerKey::Key) throw RuleRefusal(401, "the player's key is missing");
    if (key.id != player) throw RuleRefusal(401, "the key is another player's");
    if (!PlayerKey::matches(hash, key.secret)) throw RuleRefusal(401, "wrong key");
}

Reply MatchService::run(const std::function<void(MatchStore&, Reply&)>& body,
                        const Store::CommitCheck& committed) {
    return runIn(false, body, committed);
}

Reply MatchService::runReadOnly(const std::function<void(MatchStore&, Reply&)>& body) {
    return runIn(true, body, nullptr);
}

Reply MatchService::runIn(bool readOnly, const std::function<void(MatchStore&, Reply&)>& body,
                          const Store::CommitCheck& committed) {
    Reply out;
    int attempts = 1;
    try {
        auto request = [&](SqlSession& s) {
            out = Reply();
            MatchStore db(s);
            body(db, out);
            return out.status == 200;
        };
        if (readOnly)
            m_store.transactReadOnly(request, &attempts);
        else
            m_store.transact(request, &attempts, committed);
    } catch (const RuleRefusal& e) {
        out = Reply();
        refuse(out, e.status(), e.what());
    } catch (const StoreError& e) {
        out = Reply();
        answerStoreFailure(out, e, &MatchService::refuse);
    }
    out.attempts = attempts;
    return out;
}

Reply MatchService::registerName(const NameRequest& r, const CallerKey& key) {
    Reply out;
    out.encipher = false;
    out.attempts = 0;
    if (key.kind == CallerKey::Key || key.kind == CallerKey::Malformed) {
        refuse(out, 401, "a registration asks for a key with Kestrun-Key: new");
        return out;
    }
    if (m_options.requireKeys && key.kind != CallerKey::New) {
        refuse(out, 401, "this server registers only players who ask for a key (Kestrun-Key: new)");
        return out;
    }
    // Made once, outside the transaction, so a retried transaction stores the secret it will answer.
    std::string secret = key.kind == CallerKey::New ? PlayerKey::newSecret() : std::string();
    std::string hash = secret.empty() ? std::string() : PlayerKey::hashOf(secret);
    if (key.kind == CallerKey::New && secret.empty()) {
        refuse(out, 500, "no randomness for a key");
        return out;
    }
    if (!RequestReader::isValidName(r.name)) {
        out.body = "-2";
        out.result = "name refused";
        out.attempts = 0;
        return out;
    }
    int id = 0;
    Reply done = run(
        [&](MatchStore& db, Reply& out) {
            id = db.addPlayer(r.name, false);
            out.encipher = false;
            out.body = std::to_string(id);
            out.result = id == 0 ? "name taken" : "registered " + std::to_string(id);
            if (id > 0 && !hash.empty()) {
                db.setKeyHash(id, hash);
                out.result += " with a key";
            }
        },
        // Run again after a commit that did happen, the registration would find its own name taken.
        [&](SqlSession& s) {
            std::string name;
            return id == 0 || (MatchStore(s).player(id, &name, nullptr) && name == r.name);
        });
    if (done.status == 200 && id > 0) {
        done.logId = id;
        m_keys.put(id, hash);
        if (!secret.empty()) done.headers.emplace_back(PlayerKey::kHeader, std::to_string(id) + ":" + secret);
    }
    return done;
}

std::string MatchService::pickMap(const std::string& avoid) {
    const std::vector<std::string>& keys = m_maps.keys();
    std::vector<std::string> choice;
    for (const std::string& k : keys)
        if (k != avoid) choice.push_back(k);
    if (choice.empty()) choice = keys;
    std::uniform_int_distribution<size_t> pick(0, choice.size() - 1);
    std::lock_guard<std::mutex> lock(m_rngMutex);
    return choice[pick(m_rng)];
}

void MatchService::ensureMap(MatchStore& db, int match, int round) {
    if (!db.roundMap(match, round).empty()) return;
    std::string before = round > 0 ? db.roundMap(match, round - 1) : std::string();
    db.setRoundMap(match, round, pickMap(before));
}

int MatchService::newMatch(MatchStore& db, int maker, int joiner) {
    int id = db.createMatch(maker, joiner);
    ensureMap(db, id, 0);
    ensureMap(db, id, 1);
    return id;
}

void MatchService::pairDue(MatchStore& db, double now) {
    if (!m_house) return;
    for (int player : db.claimWaitingSince(now - m_options.houseAfter, 64)) newMatch(db, player, m_houseId);
}

Reply MatchService::answerFor(MatchStore& db, int player) {
    int wins = db.wins(player);
    std::vector<MatchEntry> rows = db.entriesOf(player);
    std::vector<PvpEntry> entries(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const MatchRow& m = rows[i].m;
        bool maker = m.maker == player;
        PvpEntry& e = entries[i];
        e.nPvpId = m.id;
        e.nRound = m.round;
        e.bTurn = m.turn == player;
        e.bRs = m.turn == player && m.rs;
        e.nOpponentId = maker ? m.joiner : m.maker;
        e.strOpponentName = std::move(rows[i].otherName);
        e.nWin = maker ? m.makerWins : m.joinerWins;
        e.nLoss = maker ? m.makerLosses : m.joinerLosses;
        e.strMap = std::move(rows[i].map);
        e.strNextMap = std::move(rows[i].nextMap);
    }
    Reply out;
    out.body = kprotocol::matchListJson(wins, entries);
    out.result = std::to_string(entries.size()) + " matches";
    return out;
}

bool MatchService::queryFromSnapshot(const QueryRequest& r, const CallerKey& key, Reply* answer) {
    return snapshotQuery(r, key, m_clock(), answer);
}

bool MatchService::snapshotQuery(const QueryRequest& r, const CallerKey& key, double now, Reply* answer) {
    bool pairing = false;
    Reply read = runReadOnly([&](MatchStore& db, Reply& out) {
        checkKey(db, r.id, key);
        bool house = false;
        if (!db.player(r.id, nullptr, &house) || house) return refuse(out, 403, "unregistered id");
        if (m_house && db.anyWaitingSince(now - m_options.houseAfter)) {
            pairing = true;
            return refuse(out, 409, "a pairing is due");  // never answered: ends the read, then the write
        }
        out = answerFor(db, r.id);
    });
    if (pairing) return false;
    *answer = std::move(read);
    return true;
}

Reply MatchService::query(const QueryRequest& r, const CallerKey& key) {
    // Most queries change nothing: they are answered from a read snapshot, beside the writer. Only
    // when the snapshot shows a pairing due is the query run again as a write, which pairs and answers.
    double now = m_clock();
    Reply read;
    if (snapshotQuery(r, key, now, &read)) return read;
    return run([&](MatchStore& db, Reply& out) {
        checkKey(db, r.id, key);
        bool house = false;
        if (!db.player(r.id, nullptr, &house) || house) return refuse(out, 403, "unregistered id");
        pairDue(db, now);
        out = answerFor(db, r.id);
    });
}

Reply MatchService::match(const MatchRequest& r, const CallerKey& key) {
    return run([&](MatchStore& db, Reply& out) {
        checkKey(db, r.id, key);
        std::string name;
        bool house = false;
        if (!db.player(r.id, &name, &house) || house) return refuse(out, 403, "unregistered id");
        // The only sign of the caller the protocol carries: the id's own registered name.
        // Names registered before names were normalised may still hold blanks at the ends.
        if (PlayerName::normalize(name) != r.name) return refuse(out, 403, "name does not belong to the id");
        out.body = " ";
        out.result = "waiting";
        if (db.matchCount(r.id) >= m_options.maxMatchesPerPlayer) {
            out.result = "too many matches";
            return;
        }
        // One matchmaking request at a time over the whole database: two players asking at once always
        // find each other, and a waiting player is taken by one request only.
        db.lockMatchmaking();
        double now = m_clock();
        int partner = db.claimPartner(r.id);
        if (partner) {
            db.removeWaiting(r.id);
            newMatch(db, partner, r.id);
            out = answerFor(db, r.id);
            return;
        }
        db.addWaiting(r.id, now);
        int before = db.matchCount(r.id);
        pairDue(db, now);
        if (db.matchCount(r.id) > before) out = answerFor(db, r.id);
    });
}

void MatchService::applyRun(MatchStore& db, MatchRow* m, int driver, const std::vector<unsigned char>& bytes,
                            const std::string& file, double time, std::map<int, int>* wins) {
    db.storeReplay(m->id, m->round, driver, bytes, file, time);
    int other = driver == m->maker ? m->joiner : m->maker;
    if (m->rs) {
        // The round's first run: the other player races it next.
        db.setRunTime(m->id, m->round, true, time);
        m->turn = other;
        m->rs = false;
    } else {
        db.setRunTime(m->id, m->round, false, time);
        double t = time, o = db.runTime(m->id, m->round, true);
        bool racerWins = t > 0 && (o <= 0 || t < o);
        bool racerLoses = (t > 0 && o > 0 && t >= o) || (t <= 0 && o > 0);
        bool racerIsMaker = driver == m->maker;
        if (racerWins) {
            (racerIsMaker ? m->makerWins : m->joinerWins)++;
            (racerIsMaker ? m->joinerLosses : m->makerLosses)++;
            (*wins)[driver]++;
        } else if (racerLoses) {
            (racerIsMaker ? m->makerLosses : m->joinerLosses)++;
            (racerIsMaker ? m->joinerWins : m->makerWins)++;
            (*wins)[other]++;
        }
        // The racer records the next round at once.
        m->round += 1;
        m->rs = true;
        ensureMap(db, m->id, m->round);
        ensureMap(db, m->id, m->round + 1);
    }
    db.saveMatch(*m);
}

void MatchService::houseTurns(MatchStore& db, MatchRow* m, std::map<int, int>* wins) {
    // The house races round R and records R + 1 at once, from its runs of those rounds' maps.
    for (int step = 0; step < 2 && m_house && m->turn == m_houseId; ++step) {
        const HouseRun* run = m_house->runFor(db.roundMap(m->id, m->round));
        if (!run) throw RuleRefusal(500, "no house run for the round's map");
        applyRun(db, m, m_houseId, run->bytes, "", run->time, wins);
    }
}

Reply MatchService::upload(const UploadRequest& r, const std::string& fileName,
                           const std::vector<unsigned char>& bytes, const CallerKey& key) {
    // The replay is read and checked before the transaction (that needs nothing stored); its verdict is
    // given in the order of the checks below.
    bool sized = !bytes.empty() && bytes.size() <= m_options.maxReplayBytes;
    CARGAME::CCarGameRepTrack rep;
    RunVerdict verdict =
        sized ? RunCheck::check(bytes, &rep, [this](const std::string& key) { return m_maps.level(key); })
              : RunVerdict();
    double finish = rep.m_fFinishTime > 0 ? rep.m_fFinishTime : -1.0;
    // A run that may be stored is appended to the runs' files first, on this thread: the writer's
    // transaction then names it. Its space is given back unless that transaction stored it.
    const RunFiles* files = m_store.runFiles();
    std::string file;
    if (files && sized && verdict.ok()) {
        try {
            file = files->put(bytes);
        } catch (const StoreError& e) {
            Reply out;
            answerStoreFailure(out, e, &MatchService::refuse);
            return out;
        }
    }
    bool fileStored = false;
    Reply reply = run([&](MatchStore& db, Reply& out) {
        fileStored = false;  // a run again starts over
        checkKey(db, r.userId, key);
        MatchRow m;
        // Locked to this request: a second upload of the same turn (through any instance) waits and
        // then finds it stored.
        if (!db.match(r.pvpId, &m, true)) return refuse(out, 404, "no such match");
        if (r.userId != m.maker && r.userId != m.joiner)
            return refuse(out, 403, "not a participant of the match");
        if (!RequestReader::isExpectedFileName(fileName, r)) return refuse(out, 400, "unexpected file name");
        out.body = "{\"pvpId\":" + std::to_string(r.pvpId) + ", \"round\":" + std::to_string(r.round) +
                   ", \"status\":1}";
        // The same run again (its answer was lost): it is stored, so the client may drop it from its queue.
        if (db.hasReplay(r.pvpId, r.round, r.userId)) {
            out.result =
                "already stored: match " + std::to_string(r.pvpId) + " round " + std::to_string(r.round);
            return;
        }
        if (r.round != m.round || r.userId != m.turn)
            return refuse(out, 409, "not the round and turn expected");
        if (!sized) return refuse(out, 413, "replay size out of range");
        if (m_options.maxStoredBytesPerPlayer > 0 &&
            db.storedBytes(r.userId) + static_cast<int64_t>(bytes.size()) >
                m_options.maxStoredBytesPerPlayer) {
            refuse(out, 429, "the player's stored runs are at their bound");
            out.headers.emplace_back("Retry-After", "3600");
            return;
        }
        if (!verdict.ok())
            return refuse(out, 422, "replay fails the " + verdict.check + " check: " + verdict.detail);
        if (rep.m_strMapKey != db.roundMap(m.id, m.round))
            return refuse(out, 422, "replay is not of the round's map");
        if (std::fabs(finish - r.time) > 0.011) return refuse(out, 422, "time does not match the replay");
        std::map<int, int> wins;
        applyRun(db, &m, r.userId, bytes, file, finish, &wins);
        fileStored = !file.empty();
        houseTurns(db, &m, &wins);
        db.addWins(wins);
        out.result = "stored: match " + std::to_string(m.id) + " now round " + std::to_string(m.round) +
                     (m.rs ? " to record" : " to race");
    });
    // 200 means committed; a store that keeps runs in files has no COMMIT of unknown outcome.
    if (!file.empty() && !(fileStored && reply.status == 200)) files->remove(file);
    return reply;
}

Reply MatchService::download(const DownloadRequest& r, const CallerKey& key) {
    // Reads only: the key checks, the match and its stored run.
    return runReadOnly([&](MatchStore& db, Reply& out) {
        // The download names the driver; only the key names the caller.
        std::string hash;
        if (key.kind != CallerKey::None) {
            if (key.kind != CallerKey::Key || !keyOf(db, key.id, &hash) || hash.empty())
                return refuse(out, 401, "not a player's key");
            checkKey(db, key.id, key);
        }
        MatchRow m;
        if (!db.match(r.pvpId, &m)) return refuse(out, 404, "no such match");
        if (key.kind == CallerKey::Key && key.id != m.maker && key.id != m.joiner)
            return refuse(out, 403, "not a player of the match");
        std::string makerHash, joinerHash;
        if (key.kind == CallerKey::None && keyOf(db, m.maker, &makerHash) && !makerHash.empty() &&
            keyOf(db, m.joiner, &joinerHash) && !joinerHash.empty())
            return refuse(out, 401, "the match's players have keys");
        if (r.userId != m.maker && r.userId != m.joiner) return refuse(out, 404, "not a driver of the match");
        std::vector<unsigned char> bytes;
        std::string file;
        // Only whole, accepted runs are ever stored, so a stored run is a complete one. The bytes a
        // committed row names never change, so reading them needs no snapshot.
        if (!db.replay(r.pvpId, r.round, r.userId, &bytes, &file)) return refuse(out, 404, "no such run");
        const RunFiles* files = m_store.runFiles();
        if (!file.empty() && !(files && files->read(file, &bytes)))
            return refuse(out, 500, "the stored run's file cannot be read: " + file);
        out.body.assign(bytes.begin(), bytes.end());
        out.encipher = false;
        out.contentType = "application/octet-stream";
        out.result = std::to_string(bytes.size()) + " bytes";
    });
}

Reply MatchService::health() {
    Reply out;
    out.encipher = false;
    out.contentType = "application/json";
    Json::Value v(Json::objectValue);
    v["store"] = m_store.kind();
    try {
        v["schema"] = m_store.schemaVersion();
        v["status"] = "ok";
        v["house"] = m_house != nullptr;
        v["maps"] = static_cast<int>(m_maps.keys().size());
        out.result = "ok";
    } catch (const StoreError& e) {
        out.status = 503;
        v["status"] = "unavailable";
        v["error"] = e.what();
        out.result = std::string("store unavailable: ") + e.what();
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    out.body = Json::writeString(w, v) + "\n";
    return out;
}

}  // namespace kserver
