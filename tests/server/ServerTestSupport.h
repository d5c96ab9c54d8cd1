// An in-process game server on a free loopback port with a test-driven clock, and a scripted client
// that speaks the protocol byte for byte (enciphered bodies, multipart uploads).
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/data/CarGameRepObj.h"
#include "server/BodyCodec.h"
#include "server/GameServer.h"
#include "server/HouseRuns.h"
#include "server/MatchService.h"
#include "server/MatchStore.h"
#include "server/PvpMapCatalogue.h"
#include "support/TestSupport.h"

namespace servertest {

inline const char* kBodyKey = "lamp907312";

inline std::string catalogueText() {
    return testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/config/MapInfo.csv");
}
inline std::string houseDir() { return std::string(KESTRUN_BIN_DIR) + "/house"; }

// A real replay of the game's built-in driver on map, with its finish time set to time (-1: unfinished).
inline std::vector<unsigned char> replayOf(const std::string& map, double time) {
    CARGAME::CCarGameRepObj rep;
    std::string bytes = testsupport::readFile(houseDir() + "/" + map + ".rep");
    if (!rep.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) return {};
    rep.m_fFinishTime = static_cast<float>(time);
    std::vector<unsigned char> out;
    rep.encode(&out);
    return out;
}

struct Answer {
    int status = 0;
    std::string body;  // deciphered when the server enciphered it (status 200, except name and download)
};

class Client {
public:
    explicit Client(int port) : m_http("127.0.0.1", port), m_codec(kBodyKey) {
        m_http.set_read_timeout(10, 0);
    }
    Answer post(const std::string& path, const std::string& body, bool decipher = true) {
        auto res = m_http.Post(path.c_str(), body, "application/x-www-form-urlencoded");
        return answer(res, decipher);
    }
    Answer query(int id) {
        return post("/kestrun/pvp", "query=true&data=" + hex("{\"id\":" + std::to_string(id) + "}"));
    }
    Answer match(int id, const std::string& name) {
        return post("/kestrun/pvp", "match=true&data=" + hex("{\"id\":" + std::to_string(id) +
                                                             ", \"fbid\":\"\", \"name\":\"" + name + "\"}"));
    }
    int registerName(const std::string& name) {
        Answer a = post("/kestrun/updateName",
                        "data=" + hex("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}"), false);
        return a.status == 200 ? std::stoi(a.body) : -100 - a.status;
    }
    Answer uploadRaw(const std::string& dataHex, const std::string& fileName,
                     const std::vector<unsigned char>& bytes) {
        httplib::MultipartFormDataItems items = {
            {"file", std::string(bytes.begin(), bytes.end()), fileName, "application/octet-stream"},
            {"data", dataHex, "", ""}};
        return answer(m_http.Post("/kestrun/pvp?upload=true", items), true);
    }
    Answer upload(int pvpId, int round, int userId, double time, const std::vector<unsigned char>& bytes,
                  std::string fileName = "") {
        char t[32];
        snprintf(t, sizeof t, "%.2f", time);
        std::string json = "{\"pvpId\":" + std::to_string(pvpId) + ", \"round\":" + std::to_string(round) +
                           ", \"userId\":" + std::to_string(userId) + ", \"time\":" + t + "}";
        if (fileName.empty())
            fileName =
                std::to_string(pvpId) + "_" + std::to_string(round) + "_" + std::to_string(userId) + ".rep";
        return uploadRaw(hex(json), fileName, bytes);
    }
    Answer downloadRaw(const std::string& dataHex) {
        return answer(m_http.Get(("/kestrun/pvp?download=true&data=" + dataHex).c_str()), false);
    }
    Answer download(int pvpId, int round, int userId) {
        return downloadRaw(hex("{\"pvpId\":" + std::to_string(pvpId) + ", \"round\":" +
                               std::to_string(round) + ", \"userId\":" + std::to_string(userId) + "}"));
    }
    std::string hex(const std::string& json) const { return m_codec.encode(json); }

    // The entry of match pvpId in a query answer (null when absent).
    static Json::Value entry(const Answer& a, int pvpId) {
        Json::Value v;
        Json::Reader().parse(a.body, v);
        for (const Json::Value& e : v["pvpArray"])
            if (e["pvpId"].asInt() == pvpId) return e;
        return Json::Value();
    }
    static Json::Value json(const Answer& a) {
        Json::Value v;
        Json::Reader().parse(a.body, v);
        return v;
    }

private:
    Answer answer(const httplib::Result& res, bool decipher) {
        Answer a;
        if (!res) return a;
        a.status = res->status;
        a.body = res->body;
        if (decipher && a.status == 200) {
            std::string plain;
            a.body = m_codec.decode(res->body, &plain) ? plain : "<undecodable>";
        }
        return a;
    }
    httplib::Client m_http;
    kserver::BodyCodec m_codec;
};

class ServerHarness {
public:
    // house: load the build's house runs.
    explicit ServerHarness(bool house, double houseAfter = 10) {
        std::string why;
        m_ok = m_maps.loadText(catalogueText(), &why) && m_store.open(m_dir.file("server.db"), &why);
        if (house) m_ok = m_ok && m_house.load(houseDir(), m_maps, &why);
        kserver::MatchService::Options o;
        o.houseAfter = houseAfter;
        m_service.reset(new kserver::MatchService(m_store, m_maps, house ? &m_house : nullptr, o,
                                                  [this] { return m_now; }));
        m_ok = m_ok && m_service->init(&why);
        m_server.reset(new kserver::GameServer(*m_service, kBodyKey, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        }));
        m_ok = m_ok && m_server->bind("127.0.0.1", 0, &why);
        m_error = why;
        if (m_ok) {
            m_thread = std::thread([this] { m_server->listen(); });
            for (int i = 0; i < 200 && !m_server->isRunning(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~ServerHarness() {
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    int port() const { return m_server->port(); }
    kserver::MatchService& service() { return *m_service; }
    const kserver::PvpMapCatalogue& maps() const { return m_maps; }
    void advance(double seconds) { m_now += seconds; }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

private:
    testsupport::TempDir m_dir;
    kserver::PvpMapCatalogue m_maps;
    kserver::MatchStore m_store;
    kserver::HouseRuns m_house;
    std::unique_ptr<kserver::MatchService> m_service;
    std::unique_ptr<kserver::GameServer> m_server;
    std::thread m_thread;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    double m_now = 1000;
    bool m_ok = false;
    std::string m_error;
};

}  // namespace servertest
