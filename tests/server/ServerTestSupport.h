// An in-process game server on a free loopback port with a test-driven clock, and a scripted client
// that speaks the protocol byte for byte (enciphered bodies, multipart uploads).
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/BodyCodec.h"
#include "protocol/CarGameRepObj.h"
#include "server/GameServer.h"
#include "server/HouseRuns.h"
#include "server/MatchService.h"
#include "server/PgCluster.h"
#include "server/PvpMapCatalogue.h"
#include "server/RunFiles.h"
#include "server/StoreFactory.h"
#include "support/TestSupport.h"

namespace servertest {

inline const char* kBodyKey = "lamp907312";

inline std::string catalogueText() {
    return testsupport::readFile(std::string(KESTRUN_SOURCE_DIR) + "/assets/config/MapInfo.csv");
}
// A shipped level from the plain sources (the resource tree holds it enciphered, byte for byte).
inline std::string levelText(const std::string& map) {
    const std::string maps = std::string(KESTRUN_SOURCE_DIR) + "/assets/maps/";
    std::string text = testsupport::readFile(maps + "pvp/" + map + ".svg");
    return text.empty() ? testsupport::readFile(maps + "endless/" + map + ".svg") : text;
}
inline bool loadLevels(kserver::PvpMapCatalogue& maps, std::string* why) {
    for (const std::string& key : maps.keys())
        if (!maps.loadLevelText(key, levelText(key), why)) return false;
    return true;
}
inline std::string houseDir() { return std::string(KESTRUN_BIN_DIR) + "/house"; }

// A real replay of the game's built-in driver on map, finished at time (-1: unfinished). A finished run
// is the driver's whole run played faster or slower, so it still reaches the end, as the upload checks
// require.
inline void finishAt(CARGAME::CCarGameRepObj* rep, float time) {
    if (time > 0 && rep->m_fFinishTime > 0) {
        const float scale = time / rep->m_fFinishTime;
        for (auto& s : rep->m_vecRepPosSequence) s.fTime *= scale;
        for (auto& c : rep->m_vecChangeCarTime) c.fTime *= scale;
    }
    rep->m_fFinishTime = time;
}
inline std::vector<unsigned char> replayOf(const std::string& map, double time) {
    CARGAME::CCarGameRepObj rep;
    std::string bytes = testsupport::readFile(houseDir() + "/" + map + ".rep");
    if (!rep.readVersion2_old(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) return {};
    finishAt(&rep, static_cast<float>(time));
    std::vector<unsigned char> out;
    rep.encode(&out);
    return out;
}

struct Answer {
    Answer() = default;
    Answer(int s, std::string b) : status(s), body(std::move(b)) {}
    int status = 0;
    std::string body;       // deciphered when the server enciphered it (status 200, except name and download)
    std::string keyHeader;  // the answer's Kestrun-Key field, if any
    std::string retryAfter;  // the answer's Retry-After field, if any
};

class Client {
public:
    explicit Client(int port) : Client("127.0.0.1", port) {}
    Client(const std::string& host, int port, int readTimeoutSeconds = 10)
        : m_http(host, port), m_codec(kBodyKey) {
        m_http.set_read_timeout(readTimeoutSeconds, 0);
    }
    // Sent as the Kestrun-Key field of every request when not empty ("new", or "<id>:<secret>").
    std::string key;
    // Extra fields of every request (e.g. X-Forwarded-For).
    httplib::Headers extra;

    Answer post(const std::string& path, const std::string& body, bool decipher = true) {
        auto res = m_http.Post(path.c_str(), headers(), body, "application/x-www-form-urlencoded");
        return answer(res, decipher);
    }
    Answer query(int id) {
        return post("/kestrun/pvp", "query=true&data=" + hex("{\"id\":" + std::to_string(id) + "}"));
    }
    Answer match(int id, const std::string& name) {
        return post("/kestrun/pvp", "match=true&data=" + hex("{\"id\":" + std::to_string(id) +
                                                             ", \"fbid\":\"\", \"name\":\"" + name + "\"}"));
    }
    Answer registerRaw(const std::string& name) {
        return post("/kestrun/updateName",
                    "data=" + hex("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}"), false);
    }
    // Registers asking for a key; the id (or -100 - status) and the key it got in *got.
    int registerWithKey(const std::string& name, std::string* got) {
        std::string before = key;
        key = "new";
        Answer a = registerRaw(name);
        key = before;
        *got = a.keyHeader;
        return a.status == 200 ? std::stoi(a.body) : -100 - a.status;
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
        return answer(m_http.Post("/kestrun/pvp?upload=true", headers(), items), true);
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
    Answer get(const std::string& path) { return answer(m_http.Get(path.c_str()), false); }
    Answer downloadRaw(const std::string& dataHex) {
        return answer(m_http.Get(("/kestrun/pvp?download=true&data=" + dataHex).c_str(), headers()), false);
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
        a.keyHeader = res->get_header_value("Kestrun-Key");
        a.retryAfter = res->get_header_value("Retry-After");
        if (decipher && a.status == 200) {
            std::string plain;
            a.body = m_codec.decode(res->body, &plain) ? plain : "<undecodable>";
        }
        return a;
    }
    httplib::Headers headers() const {
        httplib::Headers h = extra;
        if (!key.empty()) h.emplace("Kestrun-Key", key);
        return h;
    }
    httplib::Client m_http;
    kprotocol::BodyCodec m_codec;
};

enum class StoreKind { SQLite, PostgreSQL };

inline std::string storeName(const testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::SQLite ? "SQLite" : "PostgreSQL";
}

// A store of that kind with nothing in it: a file in dir, or a new database of the test's cluster.
inline std::unique_ptr<kserver::Store> freshStore(StoreKind kind, const std::string& dir, std::string* why,
                                                  std::string* url = nullptr) {
    kserver::StoreOptions o;
    o.dataDir = dir;
    if (kind == StoreKind::PostgreSQL) {
        PgCluster& pg = PgCluster::shared();
        if (!pg.ok()) return *why = pg.error(), nullptr;
        o.dbUrl = pg.createDatabase();
        o.pool = 4;
        if (url) *url = o.dbUrl;
    }
    return kserver::openStore(o, why);
}

// Skips a PostgreSQL test where PostgreSQL is not installed; in CI (where make test installs it) that
// is a failure instead.
#define SKIP_WITHOUT_POSTGRES(kind)                                                                        \
    do {                                                                                                   \
        if ((kind) == servertest::StoreKind::PostgreSQL && !servertest::PgCluster::shared().installed()) { \
            if (getenv("CI")) FAIL() << servertest::pgMissingMessage();                                    \
            GTEST_SKIP() << servertest::pgMissingMessage();                                                \
        }                                                                                                  \
    } while (0)

// A store that makes chosen transactions fail at a chosen statement, to show that a failed request is
// retried or refused whole. The real store below runs the transactions and their retries.
class FaultStore : public kserver::Store {
public:
    explicit FaultStore(kserver::Store& inner) : m_inner(inner) {}
    std::string kind() const override { return m_inner.kind(); }
    std::string description() const override { return m_inner.description(); }
    const kserver::RunFiles* runFiles() const override { return m_inner.runFiles(); }
    // The next `runs` transaction runs (retries included) fail at their statement number `at` (from 1).
    void failNext(int runs, int at, bool transient) {
        m_runs = runs;
        m_at = at;
        m_transient = transient;
    }
    bool transact(const std::function<bool(kserver::SqlSession&)>& body, int* attempts,
                  const CommitCheck& committed) override {
        return m_inner.transact(
            [&](kserver::SqlSession& s) {
                Session faulty(s, m_runs > 0 ? m_at : 0, m_transient, &m_runs);
                return body(faulty);
            },
            attempts, committed);
    }

private:
    class Session : public kserver::SqlSession {
    public:
        Session(kserver::SqlSession& s, int at, bool transient, std::atomic<int>* runs)
            : m_s(s), m_at(at), m_transient(transient), m_runs(runs) {}
        kserver::Dialect dialect() const override { return m_s.dialect(); }
        std::vector<kserver::SqlRow> query(const std::string& sql,
                                           const std::vector<kserver::SqlValue>& params) override {
            if (m_at > 0 && ++m_count == m_at) {
                --*m_runs;
                throw kserver::StoreError("injected failure", m_transient);
            }
            return m_s.query(sql, params);
        }
        void script(const std::string& sql) override { m_s.script(sql); }

    private:
        kserver::SqlSession& m_s;
        int m_at, m_count = 0;
        bool m_transient;
        std::atomic<int>* m_runs;
    };
    kserver::Store& m_inner;
    std::atomic<int> m_runs{0};
    int m_at = 0;
    bool m_transient = true;
};

// What a test sets beyond the defaults. Quotas are off unless a test sets them: the test clock only
// moves when a test moves it, so no window would ever end.
struct HarnessSettings {
    bool requireKeys = false;
    int64_t maxStoredBytesPerPlayer = 0;
    kserver::QuotaLimits quotas{0, 0, 0};
    int maxLevelsPerPlayerDay = 0;
    std::vector<std::string> trustedProxies;
    bool proxyProtocol = false;
};

class ServerHarness {
public:
    // house: load the build's house runs.
    explicit ServerHarness(bool house, double houseAfter = 10, StoreKind kind = StoreKind::SQLite,
                           kserver::TransportLimits limits = kserver::TransportLimits(),
                           const HarnessSettings& settings = HarnessSettings()) {
        std::string why;
        m_ok = m_maps.loadText(catalogueText(), &why) && loadLevels(m_maps, &why) &&
               (m_store = freshStore(kind, m_dir.path(), &why));
        if (house) m_ok = m_ok && m_house.load(houseDir(), m_maps, &why);
        if (!m_ok) {
            m_error = why;
            return;
        }
        kserver::MatchService::Options o;
        o.houseAfter = houseAfter;
        o.requireKeys = settings.requireKeys;
        o.maxStoredBytesPerPlayer = settings.maxStoredBytesPerPlayer;
        m_fault.reset(new FaultStore(*m_store));
        m_service.reset(new kserver::MatchService(*m_fault, m_maps, house ? &m_house : nullptr, o,
                                                  [this] { return m_now.load(); }));
        m_ok = m_ok && m_service->init(&why);
        m_server.reset(new kserver::GameServer(
            *m_service, kBodyKey,
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(m_logMutex);
                m_log.push_back(line);
            },
            limits));
        m_server->setQuotas(settings.quotas);
        kserver::LevelService::Options lo;
        lo.maxLevelsPerPlayerDay = settings.maxLevelsPerPlayerDay;
        m_levels.reset(new kserver::LevelService(*m_fault, lo, [this] { return m_now.load(); }));
        m_server->setLevels(m_levels.get());
        m_server->transport().setTrustedProxies(settings.trustedProxies, settings.proxyProtocol);
        m_ok = m_ok && m_server->bind("127.0.0.1", 0, &why);
        m_error = why;
        if (m_ok) {
            m_thread = std::thread([this] { m_server->listen(); });
            for (int i = 0; i < 200 && !m_server->isRunning(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~ServerHarness() {
        if (!m_server) return;
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    int port() const { return m_server->port(); }
    int transportConnections() const { return m_server->transport().connections(); }
    kserver::MatchService& service() { return *m_service; }
    kserver::LevelService& levels() { return *m_levels; }
    const kserver::PvpMapCatalogue& maps() const { return m_maps; }
    void advance(double seconds) { m_now = m_now + seconds; }
    kserver::Store& store() { return *m_store; }
    FaultStore& faults() { return *m_fault; }
    // The bytes of runs the store holds in files beside its database that were not given back (holes
    // read as zeros), or -1 for a store that keeps none: the runs' bytes are never all zeros.
    int64_t runBytesHeld() const {
        const kserver::RunFiles* files = m_store->runFiles();
        if (!files) return -1;
        int64_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(files->dir()))
            for (char c : testsupport::readFile(e.path().string())) n += c != 0;
        return n;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

private:
    testsupport::TempDir m_dir;
    kserver::PvpMapCatalogue m_maps;
    std::unique_ptr<kserver::Store> m_store;
    std::unique_ptr<FaultStore> m_fault;
    kserver::HouseRuns m_house;
    std::unique_ptr<kserver::MatchService> m_service;
    std::unique_ptr<kserver::LevelService> m_levels;
    std::unique_ptr<kserver::GameServer> m_server;
    std::thread m_thread;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::atomic<double> m_now{1000};
    bool m_ok = false;
    std::string m_error;
};

}  // namespace servertest
