#include "server/MatchStore.h"

#include "names/PlayerName.h"

namespace kserver {

namespace {

const char* kMatchColumns =
    "SELECT id, maker, joiner, round, turn, rs, maker_wins, maker_losses, joiner_wins, joiner_losses FROM "
    "matches ";

MatchRow readMatch(const SqlRow& r) {
    MatchRow m;
    m.id = r[0].asInt();
    m.maker = r[1].asInt();
    m.joiner = r[2].asInt();
    m.round = r[3].asInt();
    m.turn = r[4].asInt();
    m.rs = r[5].asInt() != 0;
    m.makerWins = r[6].asInt();
    m.makerLosses = r[7].asInt();
    m.joinerWins = r[8].asInt();
    m.joinerLosses = r[9].asInt();
    return m;
}

}  // namespace

std::string MatchStore::nameKey(const std::string& name) { return PlayerName::key(name); }

int MatchStore::addPlayer(const std::string& name, bool house) {
    std::vector<SqlRow> r = m_s.query(
        "INSERT INTO players(name, name_key, house) VALUES($1, $2, $3) ON CONFLICT DO NOTHING"
        " RETURNING id",
        {name, nameKey(name), house ? 1 : 0});
    return r.empty() ? 0 : r[0][0].asInt();
}

bool MatchStore::player(int id, std::string* name, bool* house) {
    std::vector<SqlRow> r = m_s.query("SELECT name, house FROM players WHERE id = $1", {id});
    if (r.empty()) return false;
    if (name) *name = r[0][0].s;
    if (house) *house = r[0][1].asInt() != 0;
    return true;
}

int MatchStore::findPlayer(const std::string& name) {
    std::vector<SqlRow> r = m_s.query("SELECT id FROM players WHERE name_key = $1", {nameKey(name)});
    return r.empty() ? 0 : r[0][0].asInt();
}

bool MatchStore::playerKey(int id, std::string* hash) {
    std::vector<SqlRow> r = m_s.query(
        "SELECT k.hash FROM players p LEFT JOIN player_keys k ON k.player = p.id WHERE p.id = $1", {id});
    if (r.empty()) return false;
    *hash = r[0][0].isNull() ? std::string() : r[0][0].s;
    return true;
}

void MatchStore::setKeyHash(int player, const std::string& hash) {
    SqlValue h;
    h.type = SqlValue::Blob;
    h.s = hash;
    m_s.query("INSERT INTO player_keys(player, hash) VALUES($1, $2)", {player, h});
}

int MatchStore::wins(int player) {
    std::vector<SqlRow> r = m_s.query("SELECT wins FROM players WHERE id = $1", {player});
    return r.empty() ? 0 : r[0][0].asInt();
}

void MatchStore::addWins(const std::map<int, int>& wins) {
    for (const auto& w : wins)
        if (w.second) m_s.query("UPDATE players SET wins = wins + $1 WHERE id = $2", {w.second, w.first});
}

void MatchStore::addWaiting(int player, double since) {
    m_s.query("INSERT INTO waiting(player, since) VALUES($1, $2) ON CONFLICT(player) DO NOTHING",
              {player, since});
}

void MatchStore::removeWaiting(int player) { m_s.query("DELETE FROM waiting WHERE player = $1", {player}); }

int MatchStore::claimPartner(int self) {
    bool pg = m_s.dialect() == Dialect::PostgreSQL;
    std::vector<SqlRow> r = m_s.query(
        std::string("DELETE FROM waiting WHERE player = (SELECT player FROM waiting WHERE player <> $1"
                    " ORDER BY since, player LIMIT 1") +
            (pg ? " FOR UPDATE SKIP LOCKED" : "") + ") RETURNING player",
        {self});
    return r.empty() ? 0 : r[0][0].asInt();
}

bool MatchStore::anyWaitingSince(double cutoff) {
    return !m_s.query("SELECT 1 FROM waiting WHERE since <= $1 LIMIT 1", {cutoff}).empty();
}

std::vector<int> MatchStore::claimWaitingSince(double cutoff, int limit) {
    bool pg = m_s.dialect() == Dialect::PostgreSQL;
    std::vector<int> out;
    // A row another request is taking is skipped, not waited for: it is that request's to pair.
    for (const SqlRow& r :
         m_s.query(std::string("DELETE FROM waiting WHERE player IN (SELECT player FROM waiting"
                               " WHERE since <= $1 ORDER BY since, player LIMIT $2") +
                       (pg ? " FOR UPDATE SKIP LOCKED" : "") + ") RETURNING player",
                   {cutoff, limit}))
        out.push_back(r[0].asInt());
    return out;
}

void MatchStore::lockMatchmaking() {
    // SQLite runs one transaction at a time already.
    if (m_s.dialect() == Dialect::PostgreSQL) m_s.query("SELECT pg_advisory_xact_lock(7419002)");
}

int MatchStore::createMatch(int maker, int joiner) {
    std::vector<SqlRow> r = m_s.query(
        "INSERT INTO matches(maker, joiner, turn) VALUES($1, $2, $3) RETURNING id", {maker, joiner, maker});
    if (r.empty()) throw StoreError("a new match has no id", false);
    return r[0][0].asInt();
}

bool MatchStore::match(int id, MatchRow* out, bool forUpdate) {
    bool lock = forUpdate && m_s.dialect() == Dialect::PostgreSQL;
    std::vector<SqlRow> r =
        m_s.query(std::string(kMatchColumns) + "WHERE id = $1" + (lock ? " FOR UPDATE" : ""), {id});
    if (r.empty()) return false;
    *out = readMatch(r[0]);
    return true;
}

void MatchStore::saveMatch(const MatchRow& m) {
    m_s.query(
        "UPDATE matches SET round = $1, turn = $2, rs = $3, maker_wins = $4, maker_losses = $5,"
        " joiner_wins = $6, joiner_losses = $7 WHERE id = $8",
        {m.round, m.turn, m.rs ? 1 : 0, m.makerWins, m.makerLosses, m.joinerWins, m.joinerLosses, m.id});
}

std::vector<MatchEntry> MatchStore::entriesOf(int player) {
    std::vector<MatchEntry> out;
    // One statement for the whole list: a query answer is the most frequent request.
    for (const SqlRow& r :
         m_s.query("SELECT m.id, m.maker, m.joiner, m.round, m.turn, m.rs, m.maker_wins, m.maker_losses,"
                   " m.joiner_wins, m.joiner_losses, p.name, r0.map, r1.map FROM matches m"
                   " JOIN players p ON p.id = CASE WHEN m.maker = $1 THEN m.joiner ELSE m.maker END"
                   " LEFT JOIN rounds r0 ON r0.match = m.id AND r0.round = m.round"
                   " LEFT JOIN rounds r1 ON r1.match = m.id AND r1.round = m.round + 1"
                   " WHERE m.maker = $1 OR m.joiner = $1 ORDER BY m.id",
                   {player})) {
        MatchEntry e;
        e.m = readMatch(r);
        e.otherName = r[10].s;
        e.map = r[11].s;
        e.nextMap = r[12].s;
        out.push_back(std::move(e));
    }
    return out;
}

int MatchStore::matchCount(int player) {
    std::vector<SqlRow> r =
        m_s.query("SELECT count(*) FROM matches WHERE maker = $1 OR joiner = $1", {player});
    return r.empty() ? 0 : r[0][0].asInt();
}

std::string MatchStore::roundMap(int match, int round) {
    std::vector<SqlRow> r =
        m_s.query("SELECT map FROM rounds WHERE match = $1 AND round = $2", {match, round});
    return r.empty() ? std::string() : r[0][0].s;
}

void MatchStore::setRoundMap(int match, int round, const std::string& map) {
    m_s.query("INSERT INTO rounds(match, round, map) VALUES($1, $2, $3) ON CONFLICT(match, round) DO NOTHING",
              {match, round, map});
}

void MatchStore::setRunTime(int match, int round, bool recorder, double time) {
    std::vector<SqlRow> r = m_s.query(
        recorder ? "UPDATE rounds SET recorder_time = $1 WHERE match = $2 AND round = $3 RETURNING round"
                 : "UPDATE rounds SET racer_time = $1 WHERE match = $2 AND round = $3 RETURNING round",
        {time, match, round});
    if (r.size() != 1) throw StoreError("the round of a run is missing", false);
}

double MatchStore::runTime(int match, int round, bool recorder) {
    std::vector<SqlRow> r =
        m_s.query(recorder ? "SELECT recorder_time FROM rounds WHERE match = $1 AND round = $2"
                           : "SELECT racer_time FROM rounds WHERE match = $1 AND round = $2",
                  {match, round});
    return r.empty() || r[0][0].isNull() ? -1.0 : r[0][0].asReal();
}

void MatchStore::storeReplay(int match, int round, int driver, const std::vector<unsigned char>& bytes,
                             const std::string& file, double time) {
    // A file's row keeps the size for the quota; its bytes column stays empty.
    if (!file.empty())
        m_s.query(
            "INSERT INTO replays(match, round, driver, bytes, file, size, time) VALUES($1, $2, $3, $4, $5, "
            "$6, $7)",
            {match, round, driver, SqlValue::blob({}), file, static_cast<int64_t>(bytes.size()), time});
    else
        m_s.query("INSERT INTO replays(match, round, driver, bytes, time) VALUES($1, $2, $3, $4, $5)",
                  {match, round, driver, SqlValue::blob(bytes), time});
}

bool MatchStore::hasReplay(int match, int round, int driver) {
    return !m_s.query("SELECT 1 FROM replays WHERE match = $1 AND round = $2 AND driver = $3",
                      {match, round, driver})
                .empty();
}

bool MatchStore::replay(int match, int round, int driver, std::vector<unsigned char>* bytes,
                        std::string* file) {
    std::vector<SqlRow> r =
        m_s.query("SELECT bytes, file FROM replays WHERE match = $1 AND round = $2 AND driver = $3",
                  {match, round, driver});
    if (r.empty()) return false;
    bytes->assign(r[0][0].s.begin(), r[0][0].s.end());
    *file = r[0][1].isNull() ? std::string() : r[0][1].s;
    return true;
}

}  // namespace kserver

namespace kserver {

int64_t MatchStore::storedBytes(int driver) {
    // length() and octet_length() read a blob's size from its header, not the bytes themselves.
    std::vector<SqlRow> r = m_s.query(
        m_s.dialect() == Dialect::SQLite
            ? "SELECT coalesce(sum(coalesce(size, length(bytes))), 0) FROM replays WHERE driver = $1"
            : "SELECT coalesce(sum(coalesce(size, octet_length(bytes))), 0)::bigint FROM replays"
              " WHERE driver = $1",
        {driver});
    return r.empty() ? 0 : r[0][0].i;
}

}  // namespace kserver
