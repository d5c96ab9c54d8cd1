// A player of the server's level API for the tests (plain JSON, its key in Kestrun-Key), and runs of
// the game's built-in driver on a shared level: the house run of a PvP map, whose level is shared as it
// ships, named as the shared level.
#pragma once

#include <httplib.h>
#include <json/json.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "game/data/CarGameRepObj.h"
#include "server/LevelService.h"
#include "server/ServerTestSupport.h"

namespace leveltest {

inline const std::string kMap = "pvp_meadow";

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// The shipped level, told apart by a group that draws nothing (another file, another level).
inline std::string levelVariant(int n) {
    std::string svg = servertest::levelText(kMap);
    if (n == 0) return svg;
    size_t root = svg.find("<svg");
    size_t close = svg.find('>', root);
    return svg.insert(close + 1, "<g id=\"variant" + std::to_string(n) + "\"></g>");
}

// The house's run on the map as a run on a shared level: its map named as the level, finished at time.
inline std::vector<unsigned char> runOn(const std::string& level, double time,
                                        const std::string& mapKey = "") {
    CARGAME::CCarGameRepObj rep;
    std::string bytes = testsupport::readFile(servertest::houseDir() + "/" + kMap + ".rep");
    if (!rep.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) return {};
    servertest::finishAt(&rep, static_cast<float>(time));
    rep.m_strMapKey = mapKey.empty() ? kserver::LevelService::mapKey(level) : mapKey;
    std::vector<unsigned char> out;
    rep.encode(&out);
    return out;
}
inline std::string houseCar() {
    CARGAME::CCarGameRepObj rep;
    std::string bytes = testsupport::readFile(servertest::houseDir() + "/" + kMap + ".rep");
    rep.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return rep.m_vecChangeCarTime.empty() ? std::string() : rep.m_vecChangeCarTime[0].strCarKey;
}

struct Answer {
    int status = 0;
    std::string body, type, csp, nosniff, retryAfter;
    Json::Value json() const {
        Json::Value v;
        Json::Reader().parse(body, v);
        return v;
    }
};

// A player of the level API: plain JSON, its key in Kestrun-Key.
class LevelClient {
public:
    explicit LevelClient(int port) : m_http("127.0.0.1", port) { m_http.set_read_timeout(20, 0); }
    std::string key;

    Answer share(const std::string& svg, const std::string& data) {
        httplib::MultipartFormDataItems items = {{"file", svg, "level.svg", "image/svg+xml"},
                                                 {"data", data, "", "application/json"}};
        return answer(m_http.Post("/kestrun/levels", headers(), items));
    }
    Answer share(const std::string& svg, const std::string& name, const std::string& theme) {
        Json::Value d;
        d["name"] = name;
        d["theme"] = theme;
        return share(svg, Json::FastWriter().write(d));
    }
    Answer run(const std::string& level, const std::vector<unsigned char>& bytes, double time,
               const std::string& car) {
        Json::Value d;
        d["time"] = time;
        d["car"] = car;
        return runRaw(level, bytes, Json::FastWriter().write(d));
    }
    Answer runRaw(const std::string& level, const std::vector<unsigned char>& bytes,
                  const std::string& data) {
        httplib::MultipartFormDataItems items = {
            {"file", std::string(bytes.begin(), bytes.end()), "run.rep", "application/octet-stream"},
            {"data", data, "", "application/json"}};
        return answer(m_http.Post(("/kestrun/levels/" + level + "/runs").c_str(), headers(), items));
    }
    Answer get(const std::string& path) { return answer(m_http.Get(path.c_str(), headers())); }
    Answer postRaw(const std::string& path, const std::string& body, const std::string& type) {
        return answer(m_http.Post(path.c_str(), headers(), body, type.c_str()));
    }

private:
    httplib::Headers headers() const {
        httplib::Headers h;
        if (!key.empty()) h.emplace("Kestrun-Key", key);
        return h;
    }
    static Answer answer(const httplib::Result& res) {
        Answer a;
        if (!res) return a;
        a.status = res->status;
        a.body = res->body;
        a.type = res->get_header_value("Content-Type");
        a.csp = res->get_header_value("Content-Security-Policy");
        a.nosniff = res->get_header_value("X-Content-Type-Options");
        a.retryAfter = res->get_header_value("Retry-After");
        return a;
    }
    httplib::Client m_http;
};

// A newly registered player with a key.
inline LevelClient registered(int port, const std::string& name) {
    servertest::Client c(port);
    std::string key;
    EXPECT_GT(c.registerWithKey(name, &key), 0) << name;
    LevelClient l(port);
    l.key = key;
    return l;
}

inline std::string levelPath(const std::string& id) { return "/kestrun/levels/" + id; }

}  // namespace leveltest
