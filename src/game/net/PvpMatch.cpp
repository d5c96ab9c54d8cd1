#include "game/net/PvpMatch.h"

#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "game/database/DBHandler.h"
#include "game/net/PvpBodies.h"
#include "protocol/RequestBodies.h"

using namespace kengine::network;

PvpMatch PvpMatch::m_instance;

PvpMatchListener::~PvpMatchListener() { PvpMatch::m_instance.forget(this); }

void PvpMatch::pvpMatchRequest() {
    const UserInfo_DB* user = DBHandler::m_instance.getUserInfo();
    std::string json = kprotocol::matchJson(user->nUserId, user->strName);
    kengine::log("PvpMatch::pvpMatchRequest -- jsonData: %s", PvpBodies::forLog(json).c_str());
    std::string body = "match=true&data=" + PvpBodies::encipher(json);
    HttpRequest* r = HttpRequest::createFormPost(PvpBodies::baseUrl() + "pvp", body);
    r->setHeaders(PvpBodies::keyHeaders());
    send(r, [this](HttpResponse* res) {
        int code = answerCode(res);
        if (code != 200) {
            kengine::log("PvpMatch: the match request failed (%d)", code);
            if (m_pListener) m_pListener->pvpMatchFailed(code);
            return;
        }
        std::string text = PvpBodies::decipher(res->getResponseDataString());
        kengine::log("%s", PvpBodies::forLog(text).c_str());
        if (m_pListener) m_pListener->pvpMatchResult(text);
    });
}
