#include "game/net/PvpAnswer.h"

#include <memory>

#include "engine/base/Log.h"

namespace PvpAnswer {

bool parseJson(const std::string& text, Json::Value* out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> limited(builder.newCharReader());
    std::string errors;
    try {
        if (limited->parse(text.data(), text.data() + text.size(), out, &errors)) return true;
    } catch (const std::exception& e) {  // JsonCpp throws past its nesting limit
        errors = e.what();
    }
    kengine::log("PvpAnswer: the answer is not JSON: %s", errors.c_str());
    return false;
}

static bool isCount(const Json::Value& v) { return v.isInt() && v.asInt() >= 0; }

static bool isKeyText(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool isValidEntry(const Json::Value& e, std::string* why) {
    auto fail = [why](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (!e.isObject()) return fail("not an object");
    for (const char* k : {"pvpId", "round", "c_id", "win", "loss"})
        if (!isCount(e[k])) return fail("an id, round or count is not a non-negative integer");
    if (!e["turn"].isBool() || !e["rs"].isBool()) return fail("\"turn\" or \"rs\" is not a boolean");
    if (!e["c_name"].isString()) return fail("\"c_name\" is not a string");
    int round = e["round"].asInt();
    for (long long r : {static_cast<long long>(round), static_cast<long long>(round) + 1}) {
        std::string key = "map_" + std::to_string(r);
        if (!e.isMember(key)) continue;
        if (!e[key].isString() || !isKeyText(e[key].asString())) return fail("a map key is not key text");
    }
    return true;
}

bool parseEntry(const Json::Value& e, PvpEntry* out, std::string* why) {
    if (!isValidEntry(e, why)) return false;
    PvpEntry p;
    p.nPvpId = e["pvpId"].asInt();
    p.nRound = e["round"].asInt();
    p.bTurn = e["turn"].asBool();
    p.bRs = e["rs"].asBool();
    p.nOpponentId = e["c_id"].asInt();
    p.strOpponentName = e["c_name"].asString();
    p.nWin = e["win"].asInt();
    p.nLoss = e["loss"].asInt();
    auto map = [&](long long round) {
        const Json::Value& v = e["map_" + std::to_string(round)];
        return v.isString() ? v.asString() : std::string();
    };
    p.strMap = map(p.nRound);
    p.strNextMap = map(static_cast<long long>(p.nRound) + 1);
    *out = p;
    return true;
}

bool parseMatchList(const std::string& text, MatchList* out) {
    Json::Value v;
    if (!parseJson(text, &v)) return false;
    if (!v.isObject() || !isCount(v["winCount"]) || !v["pvpArray"].isArray()) {
        kengine::log("PvpAnswer: the answer lacks an integer \"winCount\" or an array \"pvpArray\"");
        return false;
    }
    out->winCount = v["winCount"].asInt();
    out->entries.clear();
    for (const Json::Value& e : v["pvpArray"]) {
        std::string why;
        PvpEntry entry;
        if (parseEntry(e, &entry, &why))
            out->entries.push_back(entry);
        else
            kengine::log("PvpAnswer: a match entry is left out: %s", why.c_str());
    }
    return true;
}

}  // namespace PvpAnswer
