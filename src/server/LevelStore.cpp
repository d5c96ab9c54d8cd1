/*
 * Holds the SQL for levels and their runs, over the tables levels, level_runs and players. The
 * methods query the session m_s and open no transaction themselves, so callers decide what belongs
 * together: submitRun calls lockLevel, runOf, putRun and rankOf in one. Runs are ordered by time,
 * then submission, then id in the summary query, in rankOf and in runs; a change to one must be
 * made in the others, or records and ranks disagree.
 */
#include "server/LevelStore.h"

#include "names/PlayerName.h"

namespace kserver {

namespace {

// The level's columns and its record (the best run's holder, time and car), for summaries.
const char* kSummary =
    "SELECT l.id, l.name, p.name, l.theme, l.length_m, l.runs, l.shared, rp.name, r.time, r.car"
    " FROM levels l JOIN players p ON p.id = l.author"
    " LEFT JOIN level_runs r ON r.id = (SELECT b.id FROM level_runs b WHERE b.level = l.id"
    "   ORDER BY b.time, b.submitted, b.id LIMIT 1)"
    " LEFT JOIN players rp ON rp.id = r.player ";

// The indexes follow the column order of kSummary, so both must change together.
LevelSummary readSummary(const SqlRow& r) {
    LevelSummary s;
    s.level = r[0].s;
    s.name = r[1].s;
    s.author = r[2].s;
    s.theme = r[3].s;
    s.lengthM = r[4].asReal();
    s.runs = r[5].i;
    // Stored with a fraction of a second, which is cut off here.
    s.sharedAt = static_cast<int64_t>(r[6].asReal());
    // The left joins give nulls when a level has no runs, so a null time means no record.
    if (!r[8].isNull()) s.record = LevelRecord{r[7].s, r[8].asReal(), r[9].s};
    return s;
}

}  // namespace

// Used for the stored name_key and for search text alike; a search matches only while both are
// folded the same way.
std::string LevelStore::nameKey(const std::string& name) { return PlayerName::key(name); }

// Escapes LIKE's wildcards after folding, so they match as plain characters: a folded text a_b
// becomes %a\_b%. The backslash must match the ESCAPE clause in list().
std::string LevelStore::containsPattern(const std::string& q) {
    std::string out = "%";
    for (char c : nameKey(PlayerName::normalize(q))) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

bool LevelStore::addLevel(const NewLevel& l) {
    SqlValue svg;
    // The type is set by hand because the text sits in a std::string but is stored as a blob.
    svg.type = SqlValue::Blob;
    svg.s = l.svg;
    std::vector<SqlRow> r = m_s.query(
        "INSERT INTO levels(id, name, name_key, author, theme, length_m, svg, shared)"
        " VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(id) DO NOTHING RETURNING id",
        {l.id, l.name, nameKey(l.name), l.author, l.theme, l.lengthM, svg, l.sharedAt});
    // RETURNING yields a row only when one was inserted. On a conflict the first sharer's row
    // stays untouched and the result is false.
    return !r.empty();
}

// Newest first, so with a full result the last element is the oldest of the newest `limit` shares,
// which shareWait depends on. A share exactly at `since` is left out.
std::vector<double> LevelStore::shareTimes(int author, double since, int limit) {
    std::vector<double> out;
    for (const SqlRow& r : m_s.query("SELECT shared FROM levels WHERE author = $1 AND shared > $2"
                                     " ORDER BY shared DESC LIMIT $3",
                                     {author, since, limit}))
        out.push_back(r[0].asReal());
    return out;
}

std::optional<LevelSummary> LevelStore::level(const std::string& id) {
    std::vector<SqlRow> r = m_s.query(std::string(kSummary) + "WHERE l.id = $1", {id});
    if (r.empty()) return std::nullopt;
    return readSummary(r[0]);
}

LevelPage LevelStore::list(LevelSort sort, const std::string& q, int page) {
    // Folds compare byte for byte in both databases (PostgreSQL would otherwise use its locale's order).
    const bool pg = m_s.dialect() == Dialect::PostgreSQL;
    // Each order ends in the id, so levels with equal keys keep a fixed order from one page to the
    // next.
    std::string order = sort == LevelSort::Popular ? " ORDER BY l.runs DESC, l.shared DESC, l.id"
                        : sort == LevelSort::Name  ? std::string(" ORDER BY l.name_key") +
                                                        (pg ? " COLLATE \"C\"" : "") + ", l.shared DESC, l.id"
                                                  : " ORDER BY l.shared DESC, l.id";
    const int n = LevelPage::kLevelsPerPage;
    // The search takes $3 so that $1 and $2 keep their places whether or not there is a search
    // text.
    std::string sql = std::string(kSummary) + (q.empty() ? "" : "WHERE l.name_key LIKE $3 ESCAPE '\\'") +
                      order + " LIMIT $1 OFFSET $2";
    // Asks for one row more than a page holds, to learn whether another page follows. If n were
    // 20, page 2 would read up to 21 rows from offset 40. The cast makes the multiplication
    // 64-bit, so a large page number does not overflow.
    std::vector<SqlValue> params = {n + 1, static_cast<int64_t>(page) * n};
    if (!q.empty()) params.emplace_back(containsPattern(q));
    LevelPage out;
    for (const SqlRow& r : m_s.query(sql, params)) out.levels.push_back(readSummary(r));
    // The extra row only signals a next page and is not shown on this one.
    if (static_cast<int>(out.levels.size()) > n) {
        out.levels.pop_back();
        out.next = page + 1;
    }
    return out;
}

std::optional<std::string> LevelStore::file(const std::string& id) {
    std::vector<SqlRow> r = m_s.query("SELECT svg FROM levels WHERE id = $1", {id});
    if (r.empty()) return std::nullopt;
    return r[0][0].s;
}

// On PostgreSQL, FOR UPDATE holds the row until the transaction ends, so a second submission to
// the level waits. False means there is no such level.
bool LevelStore::lockLevel(const std::string& id) {
    bool pg = m_s.dialect() == Dialect::PostgreSQL;
    return !m_s.query(std::string("SELECT 1 FROM levels WHERE id = $1") + (pg ? " FOR UPDATE" : ""), {id})
                .empty();
}

// putRun deletes the player's old run before inserting, so the first row is taken as their only
// one.
std::optional<StoredRun> LevelStore::runOf(const std::string& level, int player) {
    std::vector<SqlRow> r = m_s.query(
        "SELECT id, time, submitted FROM level_runs WHERE level = $1 AND player = $2", {level, player});
    if (r.empty()) return std::nullopt;
    return StoredRun{r[0][0].i, r[0][1].asReal(), r[0][2].asReal()};
}

// The new run gets a new id, and the replaced run's replay is gone with its row. Call it only for
// a better run, as it does not compare times itself.
int64_t LevelStore::putRun(const std::string& level, int player, double time, const std::string& car,
                           double submitted, const std::vector<unsigned char>& bytes) {
    m_s.query("DELETE FROM level_runs WHERE level = $1 AND player = $2", {level, player});
    std::vector<SqlRow> r = m_s.query(
        "INSERT INTO level_runs(level, player, time, car, submitted, bytes) VALUES($1, $2, $3, $4, $5, $6)"
        " RETURNING id",
        {level, player, time, car, submitted, SqlValue::blob(bytes)});
    // Counts stored submissions, not rows: a first run and two improvements add 3 while one row
    // remains. The Popular order sorts by this number.
    m_s.query("UPDATE levels SET runs = runs + 1 WHERE id = $1", {level});
    return r.empty() ? 0 : r[0][0].i;
}

// Counts the runs strictly ahead and adds one, so the run's own row is not counted. With runs at
// 10.0 and at 12.5 submitted at 100, a 12.5 submitted at 200 has two ahead and ranks 3.
int LevelStore::rankOf(const std::string& level, const StoredRun& run) {
    std::vector<SqlRow> r = m_s.query(
        "SELECT count(*) FROM level_runs WHERE level = $1 AND (time < $2 OR (time = $2 AND"
        " (submitted < $3 OR (submitted = $3 AND id < $4))))",
        {level, run.time, run.submitted, run.id});
    return 1 + (r.empty() ? 0 : r[0][0].asInt());
}

std::vector<LevelRun> LevelStore::runs(const std::string& level, int top) {
    std::vector<LevelRun> out;
    for (const SqlRow& r : m_s.query("SELECT p.name, r.time, r.car, r.id FROM level_runs r"
                                     " JOIN players p ON p.id = r.player WHERE r.level = $1"
                                     " ORDER BY r.time, r.submitted, r.id LIMIT $2",
                                     {level, top})) {
        LevelRun run;
        // The rank is the position in the list, which agrees with rankOf because the order is the
        // same and ties are fully broken.
        run.rank = static_cast<int>(out.size()) + 1;
        run.name = r[0].s;
        run.time = r[1].asReal();
        run.car = r[2].s;
        run.run = r[3].i;
        out.push_back(run);
    }
    return out;
}

// Both ids must match, so a run asked for under another level is not found. *bytes is left alone
// when the result is false.
bool LevelStore::replay(const std::string& level, int64_t run, std::vector<unsigned char>* bytes) {
    std::vector<SqlRow> r =
        m_s.query("SELECT bytes FROM level_runs WHERE id = $1 AND level = $2", {run, level});
    if (r.empty()) return false;
    bytes->assign(r[0][0].s.begin(), r[0][0].s.end());
    return true;
}

}  // namespace kserver
