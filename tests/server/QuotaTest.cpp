// The quotas on the test clock: each bound refuses with 429 and Retry-After once passed and lets the
// client on when its window is over; a wrong key counts against nobody; stored bytes are bounded; and
// the client address behind a trusted proxy, from X-Forwarded-For or a PROXY header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <boost/asio.hpp>

#include "server/AddressList.h"
#include "server/Quotas.h"
#include "server/ServerTestSupport.h"

using servertest::Answer;
using servertest::Client;
using servertest::HarnessSettings;
using servertest::replayOf;
using servertest::ServerHarness;
using servertest::StoreKind;

namespace {

TEST(QuotasTest, EachBoundCountsInItsWindowAndSaysWhenItEnds) {
    double now = 1000;
    kserver::Quotas q(kserver::QuotaLimits{2, 3, 1}, [&] { return now; });
    EXPECT_EQ(q.registration("10.0.0.1"), 0);
    EXPECT_EQ(q.registration("10.0.0.1"), 0);
    EXPECT_EQ(q.registration("10.0.0.1"), 3600);
    EXPECT_EQ(q.registration("10.0.0.2"), 0) << "another address has its own count";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.request(7), 0);
    now += 20;
    EXPECT_EQ(q.request(7), 40);
    EXPECT_EQ(q.request(7, false), 40) << "a look does not count";
    now += 40;
    EXPECT_EQ(q.request(7), 0) << "a new minute";
    EXPECT_EQ(q.upload(7), 0);
    EXPECT_EQ(q.upload(7), 3600);
    EXPECT_EQ(q.upload(8), 0);
    now += 3600;
    EXPECT_EQ(q.registration("10.0.0.1"), 0);
    EXPECT_EQ(q.upload(7), 0);
    kserver::Quotas none(kserver::QuotaLimits{0, 0, 0}, [&] { return now; });
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(none.request(1), 0);
}

TEST(AddressListTest, AddressesAndRangesOfBothFamilies) {
    kserver::AddressList list({"10.0.0.5", "10.1.0.0/16", "fd00::/8", "192.168.1.0/25"});
    struct Case {
        const char* address;
        bool in;
    } cases[] = {
        {"10.0.0.5", true},
        {"10.0.0.6", false},
        {"10.1.200.3", true},
        {"10.2.0.1", false},
        {"fd12::1", true},
        {"fe80::1", false},
        {"::ffff:10.0.0.5", true},
        {"192.168.1.127", true},
        {"192.168.1.128", false},
        {"junk", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.contains(c.address), c.in) << c.address;
}

class QuotaFlowTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(QuotaFlowTest, RequestsUploadsAndRegistrationsAreBoundedWith429AndRetryAfter) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    HarnessSettings settings;
    settings.quotas = kserver::QuotaLimits{3, 5, 2};
    ServerHarness server(false, 10, GetParam(), kserver::TransportLimits(), settings);
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    std::string annKey;
    int ann = c.registerWithKey("Ann", &annKey), bo = c.registerName("Bo");
    ASSERT_GT(c.registerName("Cy"), 0);
    Answer fourth = c.registerRaw("Dee");
    EXPECT_EQ(fourth.status, 429);
    EXPECT_EQ(fourth.retryAfter, "3600");

    // Wrong keys for Ann count against nobody.
    c.key = std::to_string(ann) + ":" + std::string(64, '0');
    for (int i = 0; i < 10; ++i) ASSERT_EQ(c.query(ann).status, 401);
    c.key = annKey;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(c.query(ann).status, 200) << i;
    Answer over = c.query(ann);
    EXPECT_EQ(over.status, 429);
    EXPECT_EQ(over.retryAfter, "60");
    c.key = "";
    EXPECT_EQ(c.query(bo).status, 200) << "another player has its own count";
    server.advance(61);
    c.key = annKey;
    EXPECT_EQ(c.query(ann).status, 200);

    // Uploads: refused ones count too (each costs the server its bytes).
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(c.upload(1, 0, ann, 40.0, replayOf("pvp_meadow", 40.0)).status, 404);
    Answer upload = c.upload(1, 0, ann, 40.0, replayOf("pvp_meadow", 40.0));
    EXPECT_EQ(upload.status, 429);
    EXPECT_EQ(upload.retryAfter, "3600");  // its window began with the first upload
    bool logged = false;
    for (const std::string& line : server.log())
        logged = logged || line.find("status=429 result=\"refused: more than 2 uploads") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_P(QuotaFlowTest, TheStoredBytesOfAPlayerAreBounded) {
    SKIP_WITHOUT_POSTGRES(GetParam());
    // Room for any one run (whichever map round 0 draws), not for two: runs are whole house runs, and
    // the shortest map's is more than half the longest's.
    size_t largest = 0, smallest = SIZE_MAX;
    for (const auto& e : std::filesystem::directory_iterator(servertest::houseDir())) {
        if (e.path().extension() != ".rep") continue;
        size_t n = servertest::replayOf(e.path().stem().string(), 40.0).size();
        largest = std::max(largest, n);
        smallest = std::min(smallest, n);
    }
    ASSERT_GT(largest, 0u);
    ASSERT_GT(2 * smallest, largest + 1) << "two runs must not fit";
    HarnessSettings settings;
    settings.maxStoredBytesPerPlayer = static_cast<int64_t>(largest) + 1;
    ServerHarness server(false, 10, GetParam(), kserver::TransportLimits(), settings);
    ASSERT_TRUE(server.ok()) << server.error();
    Client c(server.port());
    int ann = c.registerName("Ann"), bo = c.registerName("Bo");
    c.match(ann, "Ann");
    int match = Client::json(c.match(bo, "Bo"))["pvpArray"][0]["pvpId"].asInt();
    Json::Value e = Client::entry(c.query(ann), match);
    ASSERT_EQ(c.upload(match, 0, ann, 40.0, replayOf(e["map_0"].asString(), 40.0)).status, 200);
    ASSERT_EQ(c.upload(match, 0, bo, 38.5, replayOf(e["map_0"].asString(), 38.5)).status, 200);
    std::string map1 = Client::entry(c.query(bo), match)["map_1"].asString();
    ASSERT_EQ(c.upload(match, 1, bo, 39.0, replayOf(map1, 39.0)).status, 429) << "Bo's second run";
    ASSERT_EQ(Client::entry(c.query(bo), match)["round"].asInt(), 1) << "nothing changed";
}

INSTANTIATE_TEST_SUITE_P(Stores, QuotaFlowTest, ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         servertest::storeName);

// One request over a raw connection, with an optional PROXY header first; the server's log line for it.
std::string rawRegistration(int port, const std::string& prefix, const std::string& fields) {
    static int n = 0;
    kprotocol::BodyCodec codec(servertest::kBodyKey);
    std::string name = "Raw" + std::to_string(++n);
    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::socket s(io);
    s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    std::string body = "data=" + codec.encode("{\"id\":0, \"fbid\":\"\", \"name\":\"" + name + "\"}");
    std::string req =
        prefix + "POST /kestrun/updateName HTTP/1.1\r\nHost: x\r\n" + fields +
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    net::write(s, net::buffer(req));
    std::string out;
    boost::system::error_code ec;
    char buf[1024];
    for (size_t n; (n = s.read_some(net::buffer(buf), ec)) > 0 || !ec;) out.append(buf, n);
    return out.substr(0, out.find("\r\n"));
}

TEST(TrustedProxyTest, TheClientAddressComesFromATrustedProxyOnly) {
    // One registration per address and hour: a second from the same client is refused, from another not.
    struct Case {
        const char* what;
        std::vector<std::string> trusted;
        bool proxyProtocol;
        std::string firstPrefix, firstFields, secondPrefix, secondFields;
        const char* second;  // the status line of the second registration
    };
    std::string v2a("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c\x0a\x00\x00\x01\x0a\x00\x00\x02\x1f\x90\x0f\xa0",
                    28);
    std::string v2b = v2a;
    v2b[19] = 0x09;  // source 10.0.0.9
    const Case cases[] = {
        {"untrusted peer: the header is ignored",
         {},
         false,
         "",
         "X-Forwarded-For: 1.1.1.1\r\n",
         "",
         "X-Forwarded-For: 2.2.2.2\r\n",
         "HTTP/1.1 429"},
        {"trusted peer, two clients",
         {"127.0.0.1"},
         false,
         "",
         "X-Forwarded-For: 1.1.1.1\r\n",
         "",
         "X-Forwarded-For: 2.2.2.2\r\n",
         "HTTP/1.1 200"},
        {"trusted peer, the same client behind a client-written entry",
         {"127.0.0.1"},
         false,
         "",
         "X-Forwarded-For: 1.1.1.1\r\n",
         "",
         "X-Forwarded-For: 9.9.9.9, 1.1.1.1\r\n",
         "HTTP/1.1 429"},
        {"trusted chain: the rightmost untrusted entry",
         {"127.0.0.1", "10.0.0.0/8"},
         false,
         "",
         "X-Forwarded-For: 1.1.1.1, 10.0.0.3\r\n",
         "",
         "X-Forwarded-For: 2.2.2.2, 10.0.0.3\r\n",
         "HTTP/1.1 200"},
        {"PROXY v1, two clients",
         {"127.0.0.1"},
         true,
         "PROXY TCP4 1.1.1.1 127.0.0.1 5000 4000\r\n",
         "",
         "PROXY TCP4 2.2.2.2 127.0.0.1 5000 4000\r\n",
         "",
         "HTTP/1.1 200"},
        {"PROXY v1, the same client; X-Forwarded-For ignored",
         {"127.0.0.1"},
         true,
         "PROXY TCP4 1.1.1.1 127.0.0.1 5000 4000\r\n",
         "",
         "PROXY TCP4 1.1.1.1 127.0.0.1 5001 4000\r\n",
         "X-Forwarded-For: 3.3.3.3\r\n",
         "HTTP/1.1 429"},
        {"PROXY v2, two clients", {"127.0.0.1"}, true, v2a, "", v2b, "", "HTTP/1.1 200"},
        {"PROXY expected but missing",
         {"127.0.0.1"},
         true,
         "PROXY TCP4 1.1.1.1 127.0.0.1 5000 4000\r\n",
         "",
         "",
         "",
         "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HarnessSettings settings;
        settings.quotas = kserver::QuotaLimits{1, 0, 0};
        settings.trustedProxies = c.trusted;
        settings.proxyProtocol = c.proxyProtocol;
        ServerHarness server(false, 10, StoreKind::SQLite, kserver::TransportLimits(), settings);
        ASSERT_TRUE(server.ok()) << server.error();
        EXPECT_EQ(rawRegistration(server.port(), c.firstPrefix, c.firstFields), "HTTP/1.1 200 OK");
        EXPECT_EQ(rawRegistration(server.port(), c.secondPrefix, c.secondFields).substr(0, 12), c.second);
    }
}

}  // namespace
