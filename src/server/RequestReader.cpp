#include "server/RequestReader.h"

#include <json/json.h>

#include <cmath>
#include <memory>

#include "names/PlayerName.h"
#include "protocol/RequestBodies.h"

namespace kserver {

static bool decodeObject(const kprotocol::BodyCodec& codec, const std::string& dataHex, Json::Value* json,
                         std::string* why) {
    if (dataHex.size() > RequestReader::kMaxDataHex) return *why = "data too long", false;
    std::string plain, refused;
    if (!codec.decode(dataHex, &plain, &refused))
        return *why = "data is not a well-formed body: " + refused, false;
    // The reader's settings are a map of their own: built once, and one reader per thread (a parse
    // starts from a clean state, also after one that threw).
    static const Json::CharReaderBuilder settings = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        b["rejectDupKeys"] = true;
        b["stackLimit"] = 8;
        return b;
    }();
    thread_local std::unique_ptr<Json::CharReader> reader(settings.newCharReader());
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(plain.data(), plain.data() + plain.size(), json, &errors);
    } catch (const std::exception&) {  // JsonCpp throws past its nesting limit
        parsed = false;
    }
    if (!parsed) return *why = "data is not JSON", false;
    if (!json->isObject()) return *why = "data is not a JSON object", false;
    return true;
}

// A non-negative int32 member.
static bool readCount(const Json::Value& o, const char* key, int* out, std::string* why) {
    const Json::Value& v = o[key];
    if (!v.isInt() || v.asInt() < 0) {
        *why = std::string("\"") + key + "\" is not a non-negative integer";
        return false;
    }
    *out = v.asInt();
    return true;
}

static bool readId(const Json::Value& o, const char* key, int* out, std::string* why) {
    if (!readCount(o, key, out, why)) return false;
    if (*out == 0) return *why = std::string("\"") + key + "\" is 0", false;
    return true;
}

bool RequestReader::isValidName(const std::string& s) {
    return PlayerName::check(PlayerName::normalize(s)) == PlayerName::Verdict::Ok;
}

bool RequestReader::readQuery(const std::string& hex, QueryRequest* out, std::string* why) const {
    Json::Value o;
    return decodeObject(m_codec, hex, &o, why) && readId(o, "id", &out->id, why);
}

bool RequestReader::readMatch(const std::string& hex, MatchRequest* out, std::string* why) const {
    Json::Value o;
    if (!decodeObject(m_codec, hex, &o, why) || !readId(o, "id", &out->id, why)) return false;
    if (!o["name"].isString()) return *why = "\"name\" is not a string", false;
    if (o.isMember("fbid") && !o["fbid"].isString()) return *why = "\"fbid\" is not a string", false;
    out->name = PlayerName::normalize(o["name"].asString());
    return true;
}

bool RequestReader::readName(const std::string& hex, NameRequest* out, std::string* why) const {
    Json::Value o;
    if (!decodeObject(m_codec, hex, &o, why)) return false;
    if (!o["name"].isString()) return *why = "\"name\" is not a string", false;
    if (!o["id"].isInt() || o["id"].asInt() != 0) return *why = "\"id\" is not 0", false;
    // Names are kept as people see them: "  Bob  " is Bob.
    out->name = PlayerName::normalize(o["name"].asString());
    return true;
}

bool RequestReader::readUpload(const std::string& hex, UploadRequest* out, std::string* why) const {
    Json::Value o;
    if (!decodeObject(m_codec, hex, &o, why) || !readId(o, "pvpId", &out->pvpId, why) ||
        !readCount(o, "round", &out->round, why) || !readId(o, "userId", &out->userId, why))
        return false;
    const Json::Value& t = o["time"];
    if (!t.isNumeric() || !std::isfinite(t.asDouble())) return *why = "\"time\" is not a number", false;
    double time = t.asDouble();
    if (!(std::fabs(time + 1.0) < 1e-6 || (time > 0 && time < 24 * 3600)))
        return *why = "\"time\" is neither -1 nor a race time", false;
    out->time = time;
    return true;
}

bool RequestReader::readDownload(const std::string& hex, DownloadRequest* out, std::string* why) const {
    Json::Value o;
    return decodeObject(m_codec, hex, &o, why) && readId(o, "pvpId", &out->pvpId, why) &&
           readCount(o, "round", &out->round, why) && readId(o, "userId", &out->userId, why);
}

bool RequestReader::isExpectedFileName(const std::string& fileName, const UploadRequest& up) {
    return fileName == kprotocol::replayFileName(up.pvpId, up.round, up.userId);
}

}  // namespace kserver
