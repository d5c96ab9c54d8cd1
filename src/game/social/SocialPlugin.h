// The social-network plug-in (Facebook) as the lobby and the invitation pop-up use it: whether a session
// is active, logging in, the friend list, and app requests sent to friends. One process-wide instance,
// one delegate at a time (not owned; a delegate clears itself when destroyed).
// This is the local provider: a login succeeds (code 200) and opens the session; the friends are the
// entries of "friends.json" in the writable directory, a JSON array of {"id": "<facebook id>", "name":
// "<name>"} (missing file: no friends; entries without both strings are skipped), answered with 651; an
// app request is appended to "app-requests.jsonl" there as one JSON object per line and answered with
// 502 and the friends it reached. Answers arrive on a later frame, on the main thread.
//
//   SocialPlugin::m_instance.setDelegate(this);
//   SocialPlugin::m_instance.getFriends(SocialPlugin::kFriendKindApp, 0, 500);   // → fbFriendsCallback
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

// One friend: display name and Facebook id.
class FacebookFriend : public kengine::Ref {
public:
    static FacebookFriend* create(const std::string& name, const std::string& fbId);
    const std::string& getName() const { return m_strName; }
    const std::string& getFacebookId() const { return m_strFbId; }

private:
    std::string m_strName;
    std::string m_strFbId;
};

using FacebookFriendList = std::vector<kengine::RefPtr<FacebookFriend>>;

class FacebookDelegate {
public:
    virtual ~FacebookDelegate();  // clears the plug-in's delegate when it points here
    // A login's result: 200 = the session is active.
    virtual void fbSessionCallback(int code, const char* message) { (void)code, (void)message; }
    // The friend list: 651 = friends follow.
    virtual void fbFriendsCallback(int code, const char* message, const FacebookFriendList& friends) {
        (void)code, (void)message, (void)friends;
    }
    // An app request's result: 502 = sent, friends = those it reached.
    virtual void fbSendRequestCallback(int code, const char* message, const FacebookFriendList& friends) {
        (void)code, (void)message, (void)friends;
    }
};

class SocialPlugin {
public:
    static SocialPlugin m_instance;

    static constexpr int kCodeLoginOk = 200;
    static constexpr int kCodeFriendsOk = 651;
    static constexpr int kCodeRequestSent = 502;
    static constexpr int kCodeFailed = -1;  // the local provider's own failure (unreadable file, bad call)
    static constexpr int kFriendKindApp = 2;
    static constexpr int kRequestKindApp = 2;
    static constexpr int kMaxFriends = 500;
    static constexpr const char* kFriendsFile = "friends.json";
    static constexpr const char* kRequestsFile = "app-requests.jsonl";

    bool isLoggedIn() const { return m_bLoggedIn; }
    // Without publish permissions. Answer: fbSessionCallback.
    void login();
    void setDelegate(FacebookDelegate* d) { m_pDelegate = d; }
    FacebookDelegate* getDelegate() const { return m_pDelegate; }
    // Up to count friends from index start. Answer: fbFriendsCallback.
    void getFriends(int kind, int start, int count);
    // Answer: fbSendRequestCallback with the friends among fbIds (known from the friend list).
    void sendRequest(int kind, const std::string& message, const std::vector<std::string>& fbIds,
                     const std::string& data, const std::string& title);

    // The friends of a "friends.json" text; false (nothing added) when it is not a JSON array.
    static bool parseFriends(const std::string& text, FacebookFriendList* out);

    // --- for tests: the next answer of a kind gets this code (and message) instead of the provider's
    // own; a scripted login other than 200 leaves the session closed, a scripted friend or request code
    // other than 651 / 502 gives no friends and writes nothing.
    enum class Call { Login, Friends, Request };
    void scriptNextCode(Call call, int code, const std::string& message = "");
    void setLoggedIn(bool on) { m_bLoggedIn = on; }
    // Logged out, no delegate, nothing scripted; answers still waiting are dropped.
    void reset();

private:
    struct Scripted {
        Call call;
        int code;
        std::string message;
    };
    bool takeScripted(Call call, int* code, std::string* message);
    void deliver(Call call, int code, const std::string& message, const FacebookFriendList& friends);

    bool m_bLoggedIn = false;
    FacebookDelegate* m_pDelegate = nullptr;  // not owned
    std::deque<Scripted> m_scripted;
    unsigned m_nSerial = 0;
    unsigned m_nGeneration = 0;  // answers of an earlier generation (before reset) are dropped
};
