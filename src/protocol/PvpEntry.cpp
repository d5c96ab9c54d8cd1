/*
 * Writes match entries as the lobby's JSON, names their replay files and derives the entry that
 * follows a raced round. matchListJson writes the outer object and lets appendJson add each entry
 * to the same string, so no entry is built apart and copied in. Within an entry, numbers go
 * through appendInt and texts through appendQuotedAscii, which calls codePoint for the bytes it
 * can neither copy nor escape with a short form.
 */
#include "protocol/PvpEntry.h"

#include <utility>

#include "protocol/RequestBodies.h"

std::string PvpEntry::replayFileName(int round, int userId) const {
    // The qualifier is needed: the bare name would find this two-argument member, not the free
    // function.
    return kprotocol::replayFileName(nPvpId, round, userId);
}

PvpEntry PvpEntry::nextRound(int winDelta, int lossDelta) const {
    PvpEntry next = *this;
    next.nRound = nRound + 1;
    next.bRs = true;
    next.nWin = nWin + winDelta;
    next.nLoss = nLoss + lossDelta;
    // The round after the next one has no map yet: a recording does not need it.
    next.strMap = strNextMap;
    // Cleared only after strMap has taken its value; the other way round the new round would lose
    // its map too.
    next.strNextMap.clear();
    return next;
}

bool PvpEntry::operator==(const PvpEntry& o) const {
    // Compares all the fields of the struct; a new field must be added here, or entries that
    // differ only in it count as equal.
    return nPvpId == o.nPvpId && nRound == o.nRound && bTurn == o.bTurn && bRs == o.bRs &&
           nOpponentId == o.nOpponentId && strOpponentName == o.strOpponentName && nWin == o.nWin &&
           nLoss == o.nLoss && strMap == o.strMap && strNextMap == o.strNextMap;
}

namespace {

void appendInt(std::string* out, long long v) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    // Negated as unsigned, because the lowest long long has no positive counterpart and -v would
    // overflow.
    unsigned long long u =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits are written backwards from the end of buf, and do-while makes zero still give one
    // "0".
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    out->append(p, end);
}

void appendHex4(std::string* out, unsigned v) {
    static const char kDigits[] = "0123456789abcdef";
    char u[6] = {'\\', 'u'};
    for (int i = 0; i < 4; ++i) u[2 + i] = kDigits[(v >> (12 - 4 * i)) & 15];
    out->append(u, sizeof u);
}

// The code point of the UTF-8 sequence at *s, leaving *s on its last byte. Continuation bytes are taken
// as they come; a sequence cut short, overlong or a surrogate reads as U+FFFD.
unsigned codePoint(const unsigned char*& s, const unsigned char* end) {
    const unsigned kReplacement = 0xFFFD;
    unsigned b = s[0];
    if (b < 0x80) return b;
    if (b < 0xE0) {
        // On a cut sequence s stays on the lead byte, so the caller steps over that one byte and
        // reads the rest afresh.
        if (end - s < 2) return kReplacement;
        // For the bytes C3 A9 this is (3 << 6) | 0x29 = 0xE9. A result below 0x80 would have
        // fitted in one byte, so it is refused as overlong.
        unsigned c = ((b & 0x1F) << 6) | (s[1] & 0x3F);
        s += 1;
        return c < 0x80 ? kReplacement : c;
    }
    if (b < 0xF0) {
        if (end - s < 3) return kReplacement;
        unsigned c = ((b & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3F);
        s += 2;
        if (c >= 0xD800 && c <= 0xDFFF) return kReplacement;
        return c < 0x800 ? kReplacement : c;
    }
    if (b < 0xF8) {
        if (end - s < 4) return kReplacement;
        unsigned c = ((b & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3F);
        s += 3;
        return c < 0x10000 ? kReplacement : c;
    }
    return kReplacement;
}

}  // namespace

namespace kprotocol {

void appendQuotedAscii(std::string* out, const std::string& text) {
    out->push_back('"');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = s + text.size();
    while (s != end) {
        // Runs of plain printable ASCII, the whole of most names, go in one append.
        const unsigned char* run = s;
        while (s != end && *s >= 0x20 && *s < 0x80 && *s != '"' && *s != '\\') ++s;
        out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(s - run));
        if (s == end) break;
        switch (*s) {
            case '"':
                out->append("\\\"");
                break;
            case '\\':
                out->append("\\\\");
                break;
            case '\b':
                out->append("\\b");
                break;
            case '\f':
                out->append("\\f");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            case '\t':
                out->append("\\t");
                break;
            default: {
                // May move s forward, but only to the last byte of the sequence; the ++s after the
                // switch then steps past it, as it does for the one-byte cases.
                unsigned c = codePoint(s, end);
                if (c < 0x20 || (c >= 0x80 && c < 0x10000)) {
                    appendHex4(out, c);
                } else if (c < 0x80) {
                    out->push_back(static_cast<char>(c));
                } else {
                    c -= 0x10000;
                    appendHex4(out, 0xD800 + ((c >> 10) & 0x3FF));
                    appendHex4(out, 0xDC00 + (c & 0x3FF));
                }
            }
        }
        ++s;
    }
    out->push_back('"');
}

std::string matchListJson(int winCount, const std::vector<PvpEntry>& entries) {
    std::string out;
    out.reserve(40 + entries.size() * 160);
    out.append("{\"pvpArray\":[");
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out.push_back(',');
        entries[i].appendJson(&out);
    }
    out.append("],\"winCount\":");
    appendInt(&out, winCount);
    out.push_back('}');
    return out;
}

}  // namespace kprotocol

void PvpEntry::appendJson(std::string* out) const {
    out->append("{\"c_id\":");
    appendInt(out, nOpponentId);
    out->append(",\"c_name\":");
    kprotocol::appendQuotedAscii(out, strOpponentName);
    out->append(",\"loss\":");
    appendInt(out, nLoss);
    // "map_<round>" and "map_<round + 1>" in byte order: "map_10" comes before "map_9".
    std::string key = "map_" + std::to_string(nRound);
    // Widened before adding, so the largest int round does not overflow.
    std::string nextKey = "map_" + std::to_string(static_cast<long long>(nRound) + 1);
    const std::string* maps[2][2] = {{&key, &strMap}, {&nextKey, &strNextMap}};
    // Swaps whole rows, so each key keeps its own map. The text comparison matters only where the
    // digit count grows, as from 99 to 100.
    if (nextKey < key) std::swap(maps[0], maps[1]);
    for (auto& m : maps) {
        // The comma is written with each map, after this test, so a skipped map leaves no stray
        // comma.
        if (m[1]->empty()) continue;
        out->append(",\"");
        out->append(*m[0]);
        out->append("\":");
        kprotocol::appendQuotedAscii(out, *m[1]);
    }
    out->append(",\"pvpId\":");
    appendInt(out, nPvpId);
    out->append(",\"round\":");
    appendInt(out, nRound);
    out->append(",\"rs\":");
    out->append(bRs ? "true" : "false");
    out->append(",\"turn\":");
    out->append(bTurn ? "true" : "false");
    out->append(",\"win\":");
    appendInt(out, nWin);
    out->push_back('}');
}
