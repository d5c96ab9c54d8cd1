#include "game/net/DownloadReplay.h"

#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "game/net/PvpBodies.h"
#include "protocol/RequestBodies.h"

using namespace kengine::network;

DownloadReplay DownloadReplay::m_instance;

DownloadReplayListener::~DownloadReplayListener() { DownloadReplay::m_instance.forget(this); }

void DownloadReplay::downloadReplayRequest(int pvpId, int round, int userId, const char* path) {
    std::string tag = kprotocol::downloadJson(pvpId, round, userId);
    HttpRequest* r = HttpRequest::create();
    r->setUrl(PvpBodies::baseUrl() + "pvp?download=true&data=" + PvpBodies::encipher(tag));
    r->setRequestType(HttpRequest::Type::GET);
    r->setHeaders(PvpBodies::keyHeaders());
    r->setOutputFile(path ? path : "");
    r->setTag(tag);
    send(r, [this, tag](HttpResponse* res) {
        bool ok = res->getResponseCode() == 200 && res->isSucceed();
        kengine::log("%s", PvpBodies::forLog(tag).c_str());
        kengine::log(ok ? "onDownloadReplayCallback success" : "onDownloadReplayCallback failed");
        if (!m_pListener) return;
        if (ok)
            m_pListener->onDownloadReplaySuccess(tag);
        else
            m_pListener->onDownloadReplayFailed("");
    });
}
