#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/network/HttpClient.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scheduler.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

using namespace kengine;
using namespace kengine::network;
using testsupport::LoopbackHttpServer;

namespace {

// A Ref whose destruction the test can see.
class Probe : public Ref {
public:
    explicit Probe(bool* gone) : m_gone(gone) {}
    ~Probe() override { *m_gone = true; }

private:
    bool* m_gone;
};

struct Outcome {
    bool called = false;
    long code = -1;
    bool succeed = false;
    std::string body;
    std::string error;
    std::thread::id thread;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
    }
    void TearDown() override {
        HttpClient::getInstance()->shutdown();
        m_server.stop();
        UserDefault::getInstance().reset();
        Director::getInstance()->reset();
    }

    HttpRequest* request(const std::string& path, Outcome* out, Ref* target = nullptr) {
        HttpRequest* r = HttpRequest::create();
        r->setUrl(m_server.url(path));
        r->setResponseCallback(target, [out](HttpClient*, HttpResponse* res) {
            out->called = true;
            out->code = res->getResponseCode();
            out->succeed = res->isSucceed();
            out->body = res->getResponseDataString();
            out->error = res->getErrorBuffer();
            out->thread = std::this_thread::get_id();
        });
        return r;
    }

    // Runs frames until the client has delivered everything (bounded).
    void pump() {
        for (int i = 0; i < 1000 && HttpClient::getInstance()->getPendingCount() > 0; ++i) {
            Director::getInstance()->mainLoop(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    LoopbackHttpServer m_server;
};

TEST_F(HttpClientTest, GetAndFormPostArriveAndAnswerOnTheMainThread) {
    std::string seenType, seenBody;
    m_server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hi there", "text/plain");
    });
    m_server.server().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        seenType = req.get_header_value("Content-Type");
        seenBody = req.body;
        res.status = 201;
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(m_server.start());

    Outcome get, post;
    HttpClient::getInstance()->send(request("/hello", &get));
    HttpRequest* p = request("/form", &post);
    p->setRequestType(HttpRequest::Type::POST);
    std::string body = "query=true&data=00ff";
    p->setRequestData(body.data(), body.size());
    HttpClient::getInstance()->send(p);
    EXPECT_FALSE(get.called);  // never inside send
    pump();

    ASSERT_TRUE(get.called);
    EXPECT_EQ(get.code, 200);
    EXPECT_TRUE(get.succeed);
    EXPECT_EQ(get.body, "hi there");
    EXPECT_EQ(get.thread, std::this_thread::get_id());
    ASSERT_TRUE(post.called);
    EXPECT_EQ(post.code, 201);
    EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seenBody, body);
}

TEST_F(HttpClientTest, MultipartCarriesAFilePartFromMemoryAndATextPartWithoutExpect) {
    std::string expect = "unset", fileName, fileType, text;
    size_t fileSize = 0;
    bool binaryIntact = false;
    std::string payload(2 << 20, '\0');  // large enough that curl would ask for 100-continue
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
    m_server.server().Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        expect = req.get_header_value("Expect");
        if (req.has_file("file")) {
            auto f = req.get_file_value("file");
            fileName = f.filename;
            fileType = f.content_type;
            fileSize = f.content.size();
            binaryIntact = f.content == payload;
        }
        if (req.has_file("data")) text = req.get_file_value("data").content;
        res.set_content("stored", "text/plain");
    });
    ASSERT_TRUE(m_server.start());

    Outcome out;
    HttpRequest* r = request("/up", &out);
    r->setRequestType(HttpRequest::Type::POST);
    r->addFilePart("file", "57_2_1003.rep", "application/octet-stream", payload.data(), payload.size());
    r->addTextPart("data", "abcdef");
    r->setHeaders({"Expect:"});
    HttpClient::getInstance()->send(r);
    pump();

    ASSERT_TRUE(out.called);
    EXPECT_EQ(out.code, 200);
    EXPECT_EQ(expect, "");
    EXPECT_EQ(fileName, "57_2_1003.rep");
    EXPECT_EQ(fileType, "application/octet-stream");
    EXPECT_EQ(fileSize, payload.size());
    EXPECT_TRUE(binaryIntact);
    EXPECT_EQ(text, "abcdef");
}

TEST_F(HttpClientTest, DownloadReplacesTheTargetOnlyOn200) {
    testsupport::TempDir dir;
    m_server.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("new\0bytes", 9), "application/octet-stream");
    });
    m_server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    ASSERT_TRUE(m_server.start());

    std::string good = dir.file("good.rep"), kept = dir.file("kept.rep");
    ASSERT_TRUE(testsupport::writeFile(good, "old"));
    ASSERT_TRUE(testsupport::writeFile(kept, "old"));
    Outcome a, b;
    HttpRequest* r1 = request("/file", &a);
    r1->setOutputFile(good);
    HttpRequest* r2 = request("/missing", &b);
    r2->setOutputFile(kept);
    HttpClient::getInstance()->send(r1);
    HttpClient::getInstance()->send(r2);
    pump();

    ASSERT_TRUE(a.called && b.called);
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.body, "");  // it went to the file
    EXPECT_EQ(testsupport::readFile(good), std::string("new\0bytes", 9));
    EXPECT_EQ(b.code, 404);
    EXPECT_EQ(testsupport::readFile(kept), "old");
    EXPECT_FALSE(FileUtils::getInstance().isFileExist(kept + ".part"));
    EXPECT_FALSE(FileUtils::getInstance().isFileExist(good + ".part"));
}

TEST_F(HttpClientTest, ATargetFileThatCannotBeCreatedFailsTheRequestWithALogLine) {
    ASSERT_TRUE(m_server.start());
    testsupport::LogCapture logs;
    Outcome out;
    HttpRequest* r = request("/x", &out);
    r->setOutputFile("/nonexistent-dir/sub/file.rep");
    HttpClient::getInstance()->send(r);
    pump();
    ASSERT_TRUE(out.called);
    EXPECT_FALSE(out.succeed);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(logs.contains("can not creat file /nonexistent-dir/sub/file.rep"));
}

TEST_F(HttpClientTest, NoServerAndATimeOutBothReportFailureWithoutACode) {
    std::atomic<bool> release{false};
    m_server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 150 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(m_server.start());
    UserDefault::getInstance().setIntegerForKey("http_timeout", 1);

    Outcome slow, refused;
    HttpClient::getInstance()->send(request("/slow", &slow));
    HttpRequest* r = HttpRequest::create();
    r->setUrl("http://127.0.0.1:1/nothing");  // port 1: nothing listens on loopback
    r->setResponseCallback(nullptr, [&](HttpClient*, HttpResponse* res) {
        refused.called = true;
        refused.code = res->getResponseCode();
        refused.succeed = res->isSucceed();
    });
    HttpClient::getInstance()->send(r);
    pump();
    release = true;

    ASSERT_TRUE(slow.called);
    EXPECT_FALSE(slow.succeed);
    EXPECT_EQ(slow.code, 0);
    EXPECT_FALSE(slow.error.empty());
    ASSERT_TRUE(refused.called);
    EXPECT_FALSE(refused.succeed);
    EXPECT_EQ(refused.code, 0);
}

TEST_F(HttpClientTest, TheTargetLivesUntilItsCallbackHasRun) {
    m_server.server().Get(
        "/t", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    ASSERT_TRUE(m_server.start());
    bool gone = false;
    bool aliveInCallback = false;
    auto* probe = new Probe(&gone);
    HttpRequest* r = HttpRequest::create();
    r->setUrl(m_server.url("/t"));
    r->setResponseCallback(probe, [&](HttpClient*, HttpResponse*) { aliveInCallback = !gone; });
    HttpClient::getInstance()->send(r);
    probe->release();  // the owner lets go while the request is in flight
    EXPECT_FALSE(gone);
    pump();
    EXPECT_TRUE(aliveInCallback);
    Director::getInstance()->mainLoop(1.0f / 60);  // the request itself goes with the frame's pool
    EXPECT_TRUE(gone);
}

TEST_F(HttpClientTest, ShutdownWithRequestsInFlightCallsNothingAndLetsTheTargetsGo) {
    std::atomic<bool> release{false};
    m_server.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(m_server.start());
    bool gone = false;
    auto* probe = new Probe(&gone);
    Outcome out;
    HttpClient::getInstance()->send(request("/hang", &out, probe));
    HttpClient::getInstance()->send(request("/hang", &out, probe));
    probe->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HttpClient::getInstance()->shutdown();
    release = true;
    for (int i = 0; i < 5; ++i) Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_FALSE(out.called);
    EXPECT_TRUE(gone);
    EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 0u);
}

// Whether the worker has picked a download up yet or not, a shutdown lets it go whole: no callback, the
// target released, the half-written file removed and the old file kept.
TEST_F(HttpClientTest, ShutdownFreesQueuedAndStartedDownloadsAndTheirPartFiles) {
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    m_server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        ++started;
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(m_server.start());
    testsupport::TempDir dir;
    for (bool waitForTheWorker : {false, true}) {
        SCOPED_TRACE(waitForTheWorker ? "started" : "queued");
        const std::string target = dir.file(waitForTheWorker ? "started.rep" : "queued.rep");
        ASSERT_TRUE(testsupport::writeFile(target, "old"));
        bool gone = false;
        auto* probe = new Probe(&gone);
        Outcome out;
        HttpRequest* r = request("/slow", &out, probe);
        r->setOutputFile(target);
        probe->release();
        const int before = started;
        HttpClient::getInstance()->send(r);
        for (int i = 0; waitForTheWorker && i < 1000 && started == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (waitForTheWorker) {
            EXPECT_GT(started, before);
        }
        HttpClient::getInstance()->shutdown();
        for (int i = 0; i < 3; ++i) Director::getInstance()->mainLoop(1.0f / 60);
        EXPECT_FALSE(out.called);
        EXPECT_TRUE(gone);
        EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 0u);
        EXPECT_FALSE(FileUtils::getInstance().isFileExist(target + ".part"));
        EXPECT_EQ(testsupport::readFile(target), "old");
    }
    release = true;
}

// The main loop delivers answers itself, ahead of the frame's scheduled updates: clearing the scheduler
// (a director reset, as between scenes of a test) loses nothing, and an update sees an answer on the
// frame it arrives.
TEST_F(HttpClientTest, TheMainLoopDeliversAnswersBeforeTheScheduledUpdatesEvenAfterAReset) {
    m_server.server().Get(
        "/t", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    ASSERT_TRUE(m_server.start());
    Outcome out;
    HttpClient::getInstance()->send(request("/t", &out));
    Director::getInstance()->reset();
    int updates = 0, seenOnUpdate = -1;
    int key = 0;
    Director::getInstance()->getScheduler()->scheduleUpdate(&key, 0, false, [&](float) {
        ++updates;
        if (out.called && seenOnUpdate < 0) seenOnUpdate = updates;
    });
    int deliveredOnFrame = -1;
    for (int frame = 1; frame <= 1000 && !out.called; ++frame) {
        Director::getInstance()->mainLoop(1.0f / 60);
        if (out.called) deliveredOnFrame = frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Director::getInstance()->getScheduler()->unscheduleUpdate(&key);
    ASSERT_TRUE(out.called);
    EXPECT_EQ(out.body, "x");
    EXPECT_EQ(seenOnUpdate, deliveredOnFrame);
    EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 0u);
}

TEST_F(HttpClientTest, APausedDirectorHoldsAnswersBackUntilItResumes) {
    std::atomic<bool> answered{false};
    m_server.server().Get("/t", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
        answered = true;
    });
    ASSERT_TRUE(m_server.start());
    Outcome out;
    HttpClient::getInstance()->send(request("/t", &out));
    Director::getInstance()->pause();
    for (int i = 0; i < 1000 && !answered; ++i) {
        Director::getInstance()->mainLoop(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 20; ++i) {
        Director::getInstance()->mainLoop(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(out.called);
    EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 1u);
    Director::getInstance()->resume();
    pump();
    EXPECT_TRUE(out.called);
}

TEST_F(HttpClientTest, AnOversizedBodyFailsTheTransfer) {
    m_server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3000, 'a'), "text/plain");
    });
    ASSERT_TRUE(m_server.start());
    HttpClient::getInstance()->setMaxResponseBytes(1000);
    Outcome out;
    HttpClient::getInstance()->send(request("/big", &out));
    pump();
    HttpClient::getInstance()->setMaxResponseBytes(HttpClient::kDefaultMaxResponseBytes);
    ASSERT_TRUE(out.called);
    EXPECT_FALSE(out.succeed);
    EXPECT_EQ(out.body, "");
}

// https certificates are checked: one of a private CA fails until the client trusts that CA, through
// the setting "http_ca_file" or setCaFile() (the game's --ca-file), which takes precedence.
TEST_F(HttpClientTest, HttpsCertificatesAreCheckedAgainstTheConfiguredCa) {
    testsupport::TempDir certs, other;
    ASSERT_TRUE(testsupport::makeTestCertificates(certs));
    ASSERT_TRUE(testsupport::makeTestCertificates(other));
    httplib::SSLServer tls(certs.file("server.pem").c_str(), certs.file("server.key").c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.set_keep_alive_max_count(1);  // no kept-alive connection for stop() to wait for
    tls.Get("/hello",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    auto get = [&] {
        Outcome out;
        HttpRequest* r = HttpRequest::create();
        r->setUrl("https://127.0.0.1:" + std::to_string(port) + "/hello");
        r->setResponseCallback(nullptr, [&out](HttpClient*, HttpResponse* res) {
            out.called = true;
            out.succeed = res->isSucceed();
            out.body = res->getResponseDataString();
            out.error = res->getErrorBuffer();
        });
        HttpClient::getInstance()->send(r);
        pump();
        return out;
    };
    Outcome untrusted = get();
    EXPECT_TRUE(untrusted.called);
    EXPECT_FALSE(untrusted.succeed);
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;

    UserDefault::getInstance().setStringForKey("http_ca_file", certs.file("ca.pem"));
    Outcome bySetting = get();
    EXPECT_TRUE(bySetting.succeed) << bySetting.error;
    EXPECT_EQ(bySetting.body, "hi");

    UserDefault::getInstance().setStringForKey("http_ca_file", other.file("ca.pem"));  // another CA
    HttpClient::getInstance()->setCaFile(certs.file("ca.pem"));
    Outcome byOverride = get();
    HttpClient::getInstance()->setCaFile("");
    EXPECT_TRUE(byOverride.succeed) << byOverride.error;
    EXPECT_FALSE(get().succeed);
    tls.stop();
    serving.join();
}

}  // namespace

TEST_F(HttpClientTest, RetryAfterComesAsSecondsFromNow) {
    // An HTTP date 90 s ahead, in the form servers send.
    char date[64];
    time_t ahead = time(nullptr) + 90;
    struct tm gmt;
    gmtime_r(&ahead, &gmt);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
    struct Case {
        const char* path;
        std::string header;  // empty: none
        long low, high;
    } cases[] = {
        {"/seconds", "120", 120, 120},
        {"/date", date, 85, 90},
        {"/past", "Thu, 01 Jan 1970 00:00:00 GMT", 0, 0},
        {"/garbage", "soon", -1, -1},
        {"/none", "", -1, -1},
    };
    for (const Case& c : cases) {
        std::string header = c.header;
        m_server.server().Get(c.path, [header](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            if (!header.empty()) res.set_header("Retry-After", header);
            res.set_content("later", "text/plain");
        });
    }
    ASSERT_TRUE(m_server.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        long retryAfter = -2;
        HttpRequest* r = HttpRequest::create();
        r->setUrl(m_server.url(c.path));
        r->setResponseCallback(nullptr,
                               [&](HttpClient*, HttpResponse* res) { retryAfter = res->getRetryAfter(); });
        HttpClient::getInstance()->send(r);
        pump();
        EXPECT_GE(retryAfter, c.low);
        EXPECT_LE(retryAfter, c.high);
    }
}
