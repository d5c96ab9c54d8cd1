#include "game/net/PvpQuery.h"

#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "game/database/DBHandler.h"
#include "game/net/PvpBodies.h"
#include "protocol/RequestBodies.h"

using namespace kengine::network;

PvpQuery PvpQuery::m_instance;

PvpQueryListener::~PvpQueryListener() { PvpQuery::m_instance.forget(this); }

void PvpQuery::pvpQueryRequest() {
    std::string json = kprotocol::queryJson(DBHandler::m_instance.getUserInfo()->nUserId);
    std::string url = PvpBodies::baseUrl() + "pvp";
    kengine::log("PvpQuery::pvpQueryRequest -- jsonData: %s", PvpBodies::forLog(json).c_str());
    kengine::log("PvpQuery::pvpQueryRequest -- strEvent: %s", url.c_str());
    std::string body = "query=true&data=" + PvpBodies::encipher(json);
    HttpRequest* r = HttpRequest::createFormPost(url, body);
    r->setHeaders(PvpBodies::keyHeaders());
    send(r, [this](HttpResponse* res) {
        int code = answerCode(res);
        if (code != 200) {
            kengine::log("PvpQuery: the query failed (%d%s%s)", code, code ? "" : ": ",
                         code ? "" : res->getErrorBuffer().c_str());
            if (m_pListener) m_pListener->pvpQueryFailed(code);
            return;
        }
        std::string text = PvpBodies::decipher(res->getResponseDataString());
        kengine::log("PvpQuery::pvpQuerySuccess -- strData: %s", PvpBodies::forLog(text).c_str());
        if (m_pListener) m_pListener->pvpQueryResult(text);
    });
}
