// Player keys end to end: a registration that asks gets "<id>:<secret>", a keyed player's requests need
// it, a keyless player goes on as before, downloads follow the caller's key; and the key's own parts.
#include <gtest/gtest.h>

#include "server/PlayerKey.h"
#include "server/ServerTestSupport.h"

using servertest::Answer;
using servertest::Client;
using servertest::HarnessSettings;
using servertest::replayOf;
using servertest::ServerHarness;
using servertest::StoreKind;

namespace {

class PlayerKeyTest : public ::testing::TestWithParam<StoreKind> {};

TEST(PlayerKeyParts, TheHeaderIsReadStrictly) {
    std::string secret(64, 'a');
    struct Case {
        const char* what;
        std::string value;
        kserver::CallerKey::Kind kind;
        int id;
    };
    const Case cases[] = {
        {"a request for a key", "new", kserver::CallerKey::New, 0},
        {"a key", "17:" + secret, kserver::CallerKey::Key, 17},
        {"no id", ":" + secret, kserver::CallerKey::Malformed, 0},
        {"id zero", "0:" + secret, kserver::CallerKey::Malformed, 0},
        {"id above int32", "2147483648:" + secret, kserver::CallerKey::Malformed, 0},
        {"a short secret", "17:" + secret.substr(1), kserver::CallerKey::Malformed, 0},
        {"upper-case hex", "17:" + std::string(64, 'A'), kserver::CallerKey::Malformed, 0},
        {"no colon", "17", kserver::CallerKey::Malformed, 0},
        {"New", "New", kserver::CallerKey::Malformed, 0},
    };
    for (const Case& c : cases) {
        kserver::CallerKey k = kserver::PlayerKey::parse(&c.value);
        EXPECT_EQ(k.kind, c.kind) << c.what;
        EXPECT_EQ(k.id, c.id) << c.what;
    }
    EXPECT_EQ(kserver::PlayerKey::parse(nullptr).kind, kserver::CallerKey::None);
}

TEST(PlayerKeyParts, SecretsAreFreshAndOnlyTheirHashIsCompared) {
    std::string a = kserver::PlayerKey::newSecret(), b = kserver::PlayerKey::newSecret();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    std::string h = kserver::PlayerKey::hashOf(a);
    EXPECT_EQ(h.size(), 32u);
    EXPECT_EQ(h.find(a), std::string::npos);
    EXPECT_TRUE(kserver::PlayerKey::matches(h, a));
    EXPECT_FALSE(kserver::PlayerKey::matches(h, b));
    EXPECT_FALSE(kserver::PlayerKey::matches("", a));
}

// "<id>:<secret>" → the secret.
std::string secretOf(const std::string& key) { return key.substr(key.find(':') + 1); }

TEST_P(PlayerKeyTest, AKeyedPlayerNeedsItsKeyAKeylessOneGoesOnAsBefore) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    std::string annKey;
    int ann = c.registerWithKey("Ann", &annKey);
    ASSERT_GT(ann, 0);
    ASSERT_EQ(annKey.rfind(std::to_string(ann) + ":", 0), 0u) << annKey;
    EXPECT_EQ(secretOf(annKey).size(), 64u);
    int bo = c.registerName("Bo");  // keyless, as a client that knows nothing of keys
    ASSERT_GT(bo, 0);
    std::string boKey;
    int cy = c.registerWithKey("Cy", &boKey);
    ASSERT_GT(cy, 0);

    // The store holds the hash, never the secret.
    server.store().transact([&](kserver::SqlSession& s) {
        auto rows = s.query("SELECT hash FROM player_keys WHERE player = $1", {ann});
        EXPECT_EQ(rows.size(), 1u);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0][0].s, kserver::PlayerKey::hashOf(secretOf(annKey)));
            EXPECT_EQ(rows[0][0].s.find(secretOf(annKey)), std::string::npos);
        }
        return false;
    });

    std::string wrong = std::to_string(ann) + ":" + std::string(64, '0');
    struct Case {
        const char* what;
        std::string key;
        int player;
        int status;
    };
    const Case cases[] = {
        {"keyed player, its key", annKey, ann, 200},
        {"keyed player, no key", "", ann, 401},
        {"keyed player, a wrong secret", wrong, ann, 401},
        {"keyed player, another player's key", boKey, ann, 401},
        {"keyed player, a malformed key", "junk", ann, 401},
        {"keyless player, no key", "", bo, 200},
        {"keyless player, someone's key", annKey, bo, 401},
    };
    for (const Case& k : cases) {
        c.key = k.key;
        EXPECT_EQ(c.query(k.player).status, k.status) << k.what << " (query)";
        EXPECT_EQ(c.match(k.player, k.player == ann ? "Ann" : "Bo").status, k.status) << k.what << " (match)";
    }
    c.key = "";
    Answer refused = c.query(ann);
    EXPECT_EQ(refused.status, 401);
    // The secret never reaches the log; a key already known to be wrong is refused before the body.
    bool early = false;
    for (const std::string& line : server.log()) {
        EXPECT_EQ(line.find(secretOf(annKey)), std::string::npos) << line;
        early = early || line.find("route=key id=0 status=401") != std::string::npos;
    }
    EXPECT_TRUE(early);

    // A registration sends "new" or nothing; a key there is refused.
    c.key = annKey;
    EXPECT_EQ(c.registerRaw("Dee").status, 401);
}

TEST_P(PlayerKeyTest, DownloadsFollowTheCallersKey) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    ServerHarness server(false, 10, GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    std::string annKey, boKey, strangerKey;
    int ann = c.registerWithKey("Ann", &annKey), bo = c.registerWithKey("Bo", &boKey);
    ASSERT_GT(c.registerWithKey("Sly", &strangerKey), 0);
    int keyless = c.registerName("Kim");
    ASSERT_GT(keyless, 0);
    c.key = annKey;
    EXPECT_EQ(c.match(ann, "Ann").body, " ");
    c.key = boKey;
    int match = Client::json(c.match(bo, "Bo"))["pvpArray"][0]["pvpId"].asInt();
    ASSERT_GT(match, 0);
    c.key = annKey;
    std::string map0 = Client::entry(c.query(ann), match)["map_0"].asString();
    ASSERT_EQ(c.upload(match, 0, ann, 40.0, replayOf(map0, 40.0)).status, 200);
    // The upload needs the driver's own key too.
    c.key = boKey;
    EXPECT_EQ(c.upload(match, 0, ann, 40.0, replayOf(map0, 40.0)).status, 401);

    struct Case {
        const char* what;
        std::string key;
        int status;
    };
    const Case cases[] = {
        {"the opponent, with its key", boKey, 200},
        {"the driver, with its key", annKey, 200},
        {"a stranger with a key", strangerKey, 403},
        {"a wrong secret", std::to_string(bo) + ":" + std::string(64, 'f'), 401},
        {"no key, both players keyed", "", 401},
        {"a keyless player's made-up key", std::to_string(keyless) + ":" + std::string(64, 'f'), 401},
    };
    for (const Case& k : cases) {
        c.key = k.key;
        EXPECT_EQ(c.download(match, 0, ann).status, k.status) << k.what;
    }
}

TEST_P(PlayerKeyTest, AKeylessOpponentStillDownloadsAndRequireKeysRefusesKeylessRegistrations) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    HarnessSettings settings;
    {
        ServerHarness server(false, 10, GetParam());
        ASSERT_TRUE(server.ok()) << server.error();
        Client c(server.port());
        std::string annKey;
        int ann = c.registerWithKey("Ann", &annKey), bo = c.registerName("Bo");
        c.key = annKey;
        c.match(ann, "Ann");
        c.key = "";
        int match = Client::json(c.match(bo, "Bo"))["pvpArray"][0]["pvpId"].asInt();
        c.key = annKey;
        std::string map0 = Client::entry(c.query(ann), match)["map_0"].asString();
        ASSERT_EQ(c.upload(match, 0, ann, 40.0, replayOf(map0, 40.0)).status, 200);
        c.key = "";
        EXPECT_EQ(c.download(match, 0, ann).status, 200) << "a keyless opponent races the keyed player's run";
    }
    settings.requireKeys = true;
    ServerHarness server(false, 10, GetParam(), kserver::TransportLimits(), settings);
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    EXPECT_EQ(c.registerName("Ann"), -100 - 401);
    std::string key;
    EXPECT_GT(c.registerWithKey("Ann", &key), 0);
    EXPECT_FALSE(key.empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, PlayerKeyTest, ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         servertest::storeName);

}  // namespace
