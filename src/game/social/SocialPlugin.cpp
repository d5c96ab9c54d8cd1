#include "game/social/SocialPlugin.h"

#include <json/json.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scheduler.h"

using namespace kengine;

SocialPlugin SocialPlugin::m_instance;

FacebookFriend* FacebookFriend::create(const std::string& name, const std::string& fbId) {
    auto* f = new FacebookFriend();
    f->m_strName = name;
    f->m_strFbId = fbId;
    f->autorelease();
    return f;
}

FacebookDelegate::~FacebookDelegate() {
    if (SocialPlugin::m_instance.getDelegate() == this) SocialPlugin::m_instance.setDelegate(nullptr);
}

namespace {
std::string dataFile(const char* name) { return FileUtils::getInstance().getWritablePath() + name; }

std::string compactJson(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}
}  // namespace

bool SocialPlugin::parseFriends(const std::string& text, FacebookFriendList* out) {
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    b["stackLimit"] = 20;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isArray()) {
        log("SocialPlugin: %s is not a JSON array of friends", kFriendsFile);
        return false;
    }
    for (const Json::Value& f : root) {
        if (!f.isObject() || !f["id"].isString() || !f["name"].isString() || f["id"].asString().empty()) {
            log("SocialPlugin: a friend without a string \"id\" and \"name\" is skipped");
            continue;
        }
        out->push_back(FacebookFriend::create(f["name"].asString(), f["id"].asString()));
    }
    return true;
}

bool SocialPlugin::takeScripted(Call call, int* code, std::string* message) {
    for (auto it = m_scripted.begin(); it != m_scripted.end(); ++it) {
        if (it->call != call) continue;
        *code = it->code;
        *message = it->message;
        m_scripted.erase(it);
        return true;
    }
    return false;
}

void SocialPlugin::scriptNextCode(Call call, int code, const std::string& message) {
    m_scripted.push_back({call, code, message});
}

void SocialPlugin::reset() {
    m_bLoggedIn = false;
    m_pDelegate = nullptr;
    m_scripted.clear();
    ++m_nGeneration;
}

void SocialPlugin::deliver(Call call, int code, const std::string& message,
                           const FacebookFriendList& friends) {
    unsigned generation = m_nGeneration;
    // The delegate is looked up when the answer arrives: one that left in between hears nothing.
    Director::getInstance()->getScheduler()->schedule(
        [this, call, code, message, friends, generation](float) {
            if (generation != m_nGeneration || !m_pDelegate) return;
            switch (call) {
                case Call::Login:
                    m_pDelegate->fbSessionCallback(code, message.c_str());
                    break;
                case Call::Friends:
                    m_pDelegate->fbFriendsCallback(code, message.c_str(), friends);
                    break;
                case Call::Request:
                    m_pDelegate->fbSendRequestCallback(code, message.c_str(), friends);
                    break;
            }
        },
        this, "SocialPlugin.answer." + std::to_string(m_nSerial++), 0, 0, 0, false);
}

void SocialPlugin::login() {
    int code = kCodeLoginOk;
    std::string message;
    takeScripted(Call::Login, &code, &message);
    if (code == kCodeLoginOk) m_bLoggedIn = true;
    log("SocialPlugin::login -- %d", code);
    deliver(Call::Login, code, message, {});
}

void SocialPlugin::getFriends(int kind, int start, int count) {
    int code = kCodeFriendsOk;
    std::string message;
    FacebookFriendList friends;
    if (takeScripted(Call::Friends, &code, &message)) {
        deliver(Call::Friends, code, message, {});
        return;
    }
    if (kind != kFriendKindApp || start < 0 || count < 0) {
        deliver(Call::Friends, kCodeFailed, "bad friend request", {});
        return;
    }
    FacebookFriendList all;
    std::string path = dataFile(kFriendsFile);
    if (FileUtils::getInstance().isFileExist(path) &&
        !parseFriends(FileUtils::getInstance().getStringFromFile(path), &all)) {
        deliver(Call::Friends, kCodeFailed, std::string(kFriendsFile) + " is not a list of friends", {});
        return;
    }
    if (count > kMaxFriends) count = kMaxFriends;
    for (size_t i = size_t(start); i < all.size() && friends.size() < size_t(count); ++i)
        friends.push_back(all[i]);
    deliver(Call::Friends, code, message, friends);
}

void SocialPlugin::sendRequest(int kind, const std::string& message, const std::vector<std::string>& fbIds,
                               const std::string& data, const std::string& title) {
    int code = kCodeRequestSent;
    std::string text;
    if (takeScripted(Call::Request, &code, &text)) {
        deliver(Call::Request, code, text, {});
        return;
    }
    if (kind != kRequestKindApp || fbIds.empty()) {
        deliver(Call::Request, kCodeFailed, "no recipients", {});
        return;
    }
    // The friends reached are the known ones among the recipients.
    FacebookFriendList known, reached;
    std::string path = dataFile(kFriendsFile);
    if (FileUtils::getInstance().isFileExist(path))
        parseFriends(FileUtils::getInstance().getStringFromFile(path), &known);
    std::set<std::string> wanted(fbIds.begin(), fbIds.end());
    for (const auto& f : known)
        if (wanted.count(f->getFacebookId())) reached.push_back(f);

    Json::Value line(Json::objectValue);
    line["kind"] = kind;
    line["message"] = message;
    line["to"] = Json::Value(Json::arrayValue);
    for (const std::string& id : fbIds) line["to"].append(id);
    line["data"] = data;
    line["title"] = title;
    std::string out = compactJson(line) + "\n";
    FILE* f = fopen(dataFile(kRequestsFile).c_str(), "ab");
    bool written = f && fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f && fclose(f) != 0) written = false;
    if (!written) {
        log("SocialPlugin: cannot append to %s", kRequestsFile);
        deliver(Call::Request, kCodeFailed, std::string("cannot write ") + kRequestsFile, {});
        return;
    }
    deliver(Call::Request, code, "", reached);
}
