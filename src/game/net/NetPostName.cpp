#include "game/net/NetPostName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "game/database/DBHandler.h"
#include "game/net/PvpBodies.h"
#include "protocol/RequestBodies.h"

using namespace kengine::network;

NetPostName NetPostName::m_instance;

PostNameResultListener::~PostNameResultListener() { NetPostName::m_instance.forget(this); }

int NetPostName::parseAnswer(const std::string& body) {
    size_t b = body.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return 0;
    size_t e = body.find_last_not_of(" \t\r\n");
    std::string t = body.substr(b, e - b + 1);
    if (t.size() > 12) return 0;
    char* end = nullptr;
    errno = 0;
    long v = strtol(t.c_str(), &end, 10);
    if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX) return 0;
    return static_cast<int>(v);
}

void NetPostName::postNameRequest(const char* name) {
    std::string tag = name ? name : "";
    std::string json = kprotocol::nameJson(tag);
    std::string body = "data=" + PvpBodies::encipher(json);
    std::string url = PvpBodies::baseUrl() + "updateName";
    kengine::log("NetPostName::postNameRequest - jsonData: %s", PvpBodies::forLog(json).c_str());
    kengine::log("NetPostName::postNameRequest - postData: %s",
                 PvpBodies::forLog(json) == json ? body.c_str() : "data=*");
    kengine::log("NetPostName::postNameRequest - strEvent: %s", url.c_str());
    HttpRequest* r = HttpRequest::createFormPost(url, body);
    // Asks for a player key: a server that knows none ignores the field and answers the id alone.
    r->setHeaders({"Kestrun-Key: new"});
    r->setTag(tag);
    send(r, [this, tag](HttpResponse* res) {
        int code = -1;
        if (res->getResponseCode() == 200) {
            code = parseAnswer(res->getResponseDataString());
            kengine::log("post name is %s", PvpBodies::idForLog(code).c_str());
            if (code > 0) {
                const std::string* key = res->getHeader("kestrun-key");
                std::string secret = key ? PvpBodies::secretFromAnswer(*key, code) : std::string();
                // Saved before the id, so a save never names an id whose key it has not stored.
                if (!secret.empty()) DBHandler::m_instance.setPlayerKey(code, secret);
                kengine::log("post name: %s", secret.empty() ? "no player key" : "player key stored (****)");
                UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
                user->nUserId = code;
                user->strName = tag;
                DBHandler::m_instance.updateUser(user);
            }
        }
        if (m_pListener) m_pListener->onPostNameResult(code);
    });
}
