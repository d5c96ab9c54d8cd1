// The local social plug-in: the friends file read from strings and from the data directory, answers on a
// later frame to whoever is the delegate then, the app-request log, scripted codes.
#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/scene/Director.h"
#include "game/social/SocialPlugin.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

struct Heard : FacebookDelegate {
    std::vector<std::string> calls;
    FacebookFriendList lastFriends;
    void fbSessionCallback(int code, const char* m) override {
        calls.push_back("session " + std::to_string(code) + " " + m);
    }
    void fbFriendsCallback(int code, const char* m, const FacebookFriendList& f) override {
        calls.push_back("friends " + std::to_string(code) + " " + m + " " + std::to_string(f.size()));
        lastFriends = f;
    }
    void fbSendRequestCallback(int code, const char* m, const FacebookFriendList& f) override {
        calls.push_back("request " + std::to_string(code) + " " + m + " " + std::to_string(f.size()));
        lastFriends = f;
    }
};

class SocialPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        m_saved = FileUtils::getInstance().getWritablePath();
        ASSERT_TRUE(FileUtils::getInstance().setWritablePath(m_dir.path()));
        SocialPlugin::m_instance.reset();
    }
    void TearDown() override {
        SocialPlugin::m_instance.reset();
        Director::getInstance()->reset();
        if (!m_saved.empty()) FileUtils::getInstance().setWritablePath(m_saved);
    }
    static void frame() { Director::getInstance()->mainLoop(1.0f / 60); }
    testsupport::TempDir m_dir;
    std::string m_saved;
};

TEST(SocialPluginFriendsTest, TheFriendsFileIsAnArrayOfIdsAndNames) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {R"([{"id":"1","name":"Ann"},{"id":"2","name":"Bo"}])", true, {"Ann", "Bo"}},
        {"[]", true, {}},
        {R"([{"id":1,"name":"Ann"},{"name":"NoId"},{"id":"","name":"Empty"},7,{"id":"3","name":"Cy"}])",
         true,
         {"Cy"}},
        {R"({"id":"1","name":"Ann"})", false, {}},
        {"[{\"id\":\"1\"", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        FacebookFriendList got;
        EXPECT_EQ(SocialPlugin::parseFriends(c.text, &got), c.ok) << c.text;
        std::vector<std::string> names;
        for (const auto& f : got) names.push_back(f->getName());
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST_F(SocialPluginTest, ALoginSucceedsOnALaterFrame) {
    Heard heard;
    SocialPlugin::m_instance.setDelegate(&heard);
    EXPECT_FALSE(SocialPlugin::m_instance.isLoggedIn());
    SocialPlugin::m_instance.login();
    EXPECT_TRUE(heard.calls.empty()) << "never from inside the call";
    frame();
    EXPECT_EQ(heard.calls, std::vector<std::string>{"session 200 "});
    EXPECT_TRUE(SocialPlugin::m_instance.isLoggedIn());

    SocialPlugin::m_instance.setLoggedIn(false);
    SocialPlugin::m_instance.scriptNextCode(SocialPlugin::Call::Login, 403, "denied");
    SocialPlugin::m_instance.login();
    frame();
    EXPECT_EQ(heard.calls.back(), "session 403 denied");
    EXPECT_FALSE(SocialPlugin::m_instance.isLoggedIn());
}

TEST_F(SocialPluginTest, FriendsComeFromTheDataDirectoryAndAnEmptyListWhenTheFileIsMissing) {
    Heard heard;
    SocialPlugin::m_instance.setDelegate(&heard);
    SocialPlugin::m_instance.getFriends(SocialPlugin::kFriendKindApp, 0, 500);
    frame();
    EXPECT_EQ(heard.calls.back(), "friends 651  0");
    ASSERT_TRUE(
        testsupport::writeFile(m_dir.file("friends.json"),
                               R"([{"id":"a","name":"Ann"},{"id":"b","name":"Bo"},{"id":"c","name":"Cy"}])"));
    SocialPlugin::m_instance.getFriends(SocialPlugin::kFriendKindApp, 1, 500);
    frame();
    EXPECT_EQ(heard.calls.back(), "friends 651  2");
    EXPECT_EQ(heard.lastFriends[0]->getFacebookId(), "b");
    ASSERT_TRUE(testsupport::writeFile(m_dir.file("friends.json"), "{broken"));
    SocialPlugin::m_instance.getFriends(SocialPlugin::kFriendKindApp, 0, 500);
    frame();
    EXPECT_EQ(heard.calls.back().rfind("friends -1 ", 0), 0u) << heard.calls.back();
}

TEST_F(SocialPluginTest, RequestsAreAppendedAndReachTheKnownFriends) {
    ASSERT_TRUE(testsupport::writeFile(m_dir.file("friends.json"),
                                       R"([{"id":"a","name":"Ann"},{"id":"b","name":"Bo"}])"));
    Heard heard;
    SocialPlugin::m_instance.setDelegate(&heard);
    SocialPlugin::m_instance.sendRequest(2, "Join this cool game, my friend!", {"a", "zz"}, "", "");
    SocialPlugin::m_instance.sendRequest(2, "again", {"a", "b"}, "", "");
    frame();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"request 502  1", "request 502  2"}));
    std::string log = testsupport::readFile(m_dir.file("app-requests.jsonl"));
    EXPECT_EQ(log,
              "{\"data\":\"\",\"kind\":2,\"message\":\"Join this cool game, my "
              "friend!\",\"title\":\"\",\"to\":[\"a\",\"zz\"]}\n"
              "{\"data\":\"\",\"kind\":2,\"message\":\"again\",\"title\":\"\",\"to\":[\"a\",\"b\"]}\n");

    SocialPlugin::m_instance.sendRequest(2, "none", {}, "", "");
    SocialPlugin::m_instance.scriptNextCode(SocialPlugin::Call::Request, 500, "busy");
    SocialPlugin::m_instance.sendRequest(2, "scripted", {"a"}, "", "");
    frame();
    EXPECT_EQ(heard.calls[2], "request -1 no recipients 0");
    EXPECT_EQ(heard.calls[3], "request 500 busy 0");
    EXPECT_EQ(testsupport::readFile(m_dir.file("app-requests.jsonl")), log) << "nothing more written";
}

TEST_F(SocialPluginTest, AnAnswerReachesOnlyTheDelegateOfItsFrame) {
    auto heard = std::make_unique<Heard>();
    Heard other;
    SocialPlugin::m_instance.setDelegate(heard.get());
    SocialPlugin::m_instance.login();
    heard.reset();  // destroyed before the answer: it clears itself
    EXPECT_EQ(SocialPlugin::m_instance.getDelegate(), nullptr);
    frame();
    SocialPlugin::m_instance.setDelegate(&other);
    SocialPlugin::m_instance.getFriends(2, 0, 500);
    SocialPlugin::m_instance.setDelegate(nullptr);
    frame();
    EXPECT_TRUE(other.calls.empty());
}

}  // namespace
