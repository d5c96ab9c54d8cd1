#include "server/MatchService.h"

#include <json/json.h>

#include <cmath>

#include "game/data/CarGameRepObj.h"
#include "server/HouseRuns.h"
#include "server/PvpMapCatalogue.h"

namespace kserver {

MatchService::MatchService(MatchStore& store, const PvpMapCatalogue& maps, const HouseRuns* houseRuns,
                           Options options, std::function<double()> clock)
    : m_store(store),
      m_maps(maps),
      m_house(houseRuns && !houseRuns->empty() ? houseRuns : nullptr),
      m_options(options),
      m_clock(std::move(clock)),
      m_rng(std::random_device{}()) {}

bool MatchService::init(std::string* why) {
    if (!m_house) return true;
    m_houseId = m_store.findPlayer(kHouseName);
    if (m_houseId == 0) m_houseId = m_store.addPlayer(kHouseName, true);
    if (m_houseId <= 0) return *why = "cannot create the house player", false;
    return true;
}

Reply MatchService::refuse(int status, const std::string& why) {
    Reply r;
    r.status = status;
    r.body = why + "\n";
    r.encipher = false;
    r.result = "refused: " + why;
    return r;
}

bool MatchService::isPlayer(int id, bool* house) {
    bool h = false;
    if (!m_store.player(id, nullptr, &h)) return false;
    if (house) *house = h;
    return true;
}

Reply MatchService::registerName(const NameRequest& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Reply out;
    out.encipher = false;
    if (!RequestReader::isValidName(r.name)) {
        out.body = "-2";
        out.result = "name refused";
        return out;
    }
    int id = m_store.addPlayer(r.name, false);
    if (id < 0) return refuse(500, "storage error");
    out.body = std::to_string(id);
    out.result = id == 0 ? "name taken" : "registered " + std::to_string(id);
    return out;
}

std::string MatchService::pickMap(const std::string& avoid) {
    const std::vector<std::string>& keys = m_maps.keys();
    std::vector<std::string> choice;
    for (const std::string& k : keys)
        if (k != avoid) choice.push_back(k);
    if (choice.empty()) choice = keys;
    std::uniform_int_distribution<size_t> pick(0, choice.size() - 1);
    return choice[pick(m_rng)];
}

bool MatchService::ensureMap(int match, int round) {
    if (!m_store.roundMap(match, round).empty()) return true;
    std::string before = round > 0 ? m_store.roundMap(match, round - 1) : std::string();
    return m_store.setRoundMap(match, round, pickMap(before));
}

int MatchService::newMatch(int maker, int joiner) {
    int id = m_store.createMatch(maker, joiner);
    if (id <= 0 || !ensureMap(id, 0) || !ensureMap(id, 1)) return 0;
    return id;
}

void MatchService::pairDue(double now) {
    if (!m_house) return;
    for (const WaitingRow& w : m_store.waiting()) {
        if (now - w.since < m_options.houseAfter) continue;
        m_store.removeWaiting(w.player);
        newMatch(w.player, m_houseId);
    }
}

Reply MatchService::answerFor(int player) {
    Json::Value root(Json::objectValue);
    root["winCount"] = m_store.wins(player);
    Json::Value list(Json::arrayValue);
    for (const MatchRow& m : m_store.matchesOf(player)) {
        bool maker = m.maker == player;
        int other = maker ? m.joiner : m.maker;
        std::string otherName;
        m_store.player(other, &otherName, nullptr);
        Json::Value e(Json::objectValue);
        e["pvpId"] = m.id;
        e["round"] = m.round;
        e["turn"] = m.turn == player;
        e["rs"] = m.turn == player && m.rs;
        e["c_id"] = other;
        e["c_name"] = otherName;
        e["win"] = maker ? m.makerWins : m.joinerWins;
        e["loss"] = maker ? m.makerLosses : m.joinerLosses;
        for (int r : {m.round, m.round + 1}) {
            std::string key = m_store.roundMap(m.id, r);
            if (!key.empty()) e["map_" + std::to_string(r)] = key;
        }
        list.append(e);
    }
    root["pvpArray"] = list;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    Reply out;
    out.body = Json::writeString(w, root);
    out.result = std::to_string(list.size()) + " matches";
    return out;
}

Reply MatchService::query(const QueryRequest& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool house = false;
    if (!isPlayer(r.id, &house) || house) return refuse(403, "unregistered id");
    if (!m_store.begin()) return refuse(500, "storage error");
    pairDue(m_clock());
    Reply out = answerFor(r.id);
    if (!m_store.commit()) return m_store.rollback(), refuse(500, "storage error");
    return out;
}

Reply MatchService::match(const MatchRequest& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string name;
    bool house = false;
    if (!m_store.player(r.id, &name, &house) || house) return refuse(403, "unregistered id");
    // The only sign of the caller the protocol carries: the id's own registered name.
    if (name != r.name) return refuse(403, "name does not belong to the id");
    Reply none;
    none.body = " ";
    none.result = "waiting";
    if (m_store.runningMatchCount(r.id) >= m_options.maxMatchesPerPlayer) {
        none.result = "too many matches";
        return none;
    }
    if (!m_store.begin()) return refuse(500, "storage error");
    double now = m_clock();
    bool waitingAlready = false;
    int partner = 0;
    for (const WaitingRow& w : m_store.waiting()) {
        if (w.player == r.id)
            waitingAlready = true;
        else if (!partner)
            partner = w.player;
    }
    int matchId = 0;
    if (partner && !waitingAlready) {
        m_store.removeWaiting(partner);
        matchId = newMatch(partner, r.id);
        if (!matchId) return m_store.rollback(), refuse(500, "storage error");
    } else {
        m_store.addWaiting(r.id, now);
        size_t before = m_store.matchesOf(r.id).size();
        pairDue(now);
        if (m_store.matchesOf(r.id).size() > before) matchId = -1;
    }
    Reply out = matchId ? answerFor(r.id) : none;
    if (!m_store.commit()) return m_store.rollback(), refuse(500, "storage error");
    return out;
}

bool MatchService::applyRun(MatchRow* m, int driver, const std::vector<unsigned char>& bytes, double time) {
    if (!m_store.storeReplay(m->id, m->round, driver, bytes, time)) return false;
    int other = driver == m->maker ? m->joiner : m->maker;
    if (m->rs) {
        // The round's first run: the other player races it next.
        if (!m_store.setRunTime(m->id, m->round, true, time)) return false;
        m->turn = other;
        m->rs = false;
    } else {
        if (!m_store.setRunTime(m->id, m->round, false, time)) return false;
        double t = time, o = m_store.runTime(m->id, m->round, true);
        bool racerWins = t > 0 && (o <= 0 || t < o);
        bool racerLoses = (t > 0 && o > 0 && t >= o) || (t <= 0 && o > 0);
        bool racerIsMaker = driver == m->maker;
        if (racerWins) {
            (racerIsMaker ? m->makerWins : m->joinerWins)++;
            (racerIsMaker ? m->joinerLosses : m->makerLosses)++;
            if (!m_store.addWin(driver)) return false;
        } else if (racerLoses) {
            (racerIsMaker ? m->makerLosses : m->joinerLosses)++;
            (racerIsMaker ? m->joinerWins : m->makerWins)++;
            if (!m_store.addWin(other)) return false;
        }
        // The racer records the next round at once.
        m->round += 1;
        m->rs = true;
        if (!ensureMap(m->id, m->round) || !ensureMap(m->id, m->round + 1)) return false;
    }
    return m_store.saveMatch(*m);
}

bool MatchService::houseTurns(MatchRow* m) {
    // The house races round R and records R + 1 at once, from its runs of those rounds' maps.
    for (int step = 0; step < 2 && m_house && m->turn == m_houseId; ++step) {
        const HouseRun* run = m_house->runFor(m_store.roundMap(m->id, m->round));
        if (!run || !applyRun(m, m_houseId, run->bytes, run->time)) return false;
    }
    return true;
}

Reply MatchService::upload(const UploadRequest& r, const std::string& fileName,
                           const std::vector<unsigned char>& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MatchRow m;
    if (!m_store.match(r.pvpId, &m)) return refuse(404, "no such match");
    if (r.userId != m.maker && r.userId != m.joiner) return refuse(403, "not a participant of the match");
    if (!RequestReader::isExpectedFileName(fileName, r)) return refuse(400, "unexpected file name");
    Reply stored;
    stored.body = "{\"pvpId\":" + std::to_string(r.pvpId) + ", \"round\":" + std::to_string(r.round) +
                  ", \"status\":1}";
    // The same run again (its answer was lost): it is stored, so the client may drop it from its queue.
    if (m_store.hasReplay(r.pvpId, r.round, r.userId)) {
        stored.result =
            "already stored: match " + std::to_string(r.pvpId) + " round " + std::to_string(r.round);
        return stored;
    }
    if (r.round != m.round || r.userId != m.turn) return refuse(409, "not the round and turn expected");
    if (bytes.empty() || bytes.size() > m_options.maxReplayBytes)
        return refuse(413, "replay size out of range");
    CARGAME::CCarGameRepObj rep;
    if (!rep.readVersion2_old(bytes.data(), bytes.size())) return refuse(422, "replay does not parse");
    if (rep.m_strMapKey != m_store.roundMap(m.id, m.round))
        return refuse(422, "replay is not of the round's map");
    double finish = rep.m_fFinishTime > 0 ? rep.m_fFinishTime : -1.0;
    if (std::fabs(finish - r.time) > 0.011) return refuse(422, "time does not match the replay");
    if (!m_store.begin()) return refuse(500, "storage error");
    if (!applyRun(&m, r.userId, bytes, finish) || !houseTurns(&m)) {
        m_store.rollback();
        return refuse(500, "storage error");
    }
    if (!m_store.commit()) return m_store.rollback(), refuse(500, "storage error");
    stored.result = "stored: match " + std::to_string(m.id) + " now round " + std::to_string(m.round) +
                    (m.rs ? " to record" : " to race");
    return stored;
}

Reply MatchService::download(const DownloadRequest& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    MatchRow m;
    if (!m_store.match(r.pvpId, &m)) return refuse(404, "no such match");
    if (r.userId != m.maker && r.userId != m.joiner) return refuse(404, "not a driver of the match");
    Reply out;
    std::vector<unsigned char> bytes;
    // Only whole, accepted runs are ever stored, so a stored run is a complete one.
    if (!m_store.replay(r.pvpId, r.round, r.userId, &bytes)) return refuse(404, "no such run");
    out.body.assign(bytes.begin(), bytes.end());
    out.encipher = false;
    out.contentType = "application/octet-stream";
    out.result = std::to_string(bytes.size()) + " bytes";
    return out;
}

}  // namespace kserver
