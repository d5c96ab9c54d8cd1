#include "game/net/UploadReplay.h"

#include <json/json.h>

#include <memory>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scheduler.h"
#include "game/database/DBHandler.h"
#include "game/net/PvpAnswer.h"
#include "game/net/PvpBodies.h"
#include "game/util/GameUtil.h"
#include "protocol/CarGameRepObj.h"
#include "protocol/RequestBodies.h"

using namespace kengine;
using namespace kengine::network;

UploadReplay UploadReplay::m_instance;

UploadReplayListener::~UploadReplayListener() { UploadReplay::m_instance.forget(this); }

static bool isPlainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

void UploadReplay::uploadReplayRequest(int pvpId, int round, float time, const char* fileName) {
    std::string file = fileName ? fileName : "";
    std::string json =
        kprotocol::uploadJson(pvpId, round, DBHandler::m_instance.getUserInfo()->nUserId, time);
    log("UploadReplay::uploadReplayRequest -- %s", PvpBodies::forLog(json).c_str());
    if (!isPlainFileName(file)) {
        dropUnsendable(pvpId, round, file, "is not a plain file name");
        return;
    }
    bool ok = false;
    std::vector<unsigned char> bytes =
        FileUtils::getInstance().getFileData(FileUtils::getInstance().getWritablePath() + file, &ok);
    if (!ok || bytes.empty()) {
        dropUnsendable(pvpId, round, file, "cannot be read or is empty");
        return;
    }
    // The server refuses a replay it cannot read, and the queue would then never get past it.
    CARGAME::CCarGameRepObj rep;
    if (!rep.readVersion2_old(bytes.data(), bytes.size())) {
        dropUnsendable(pvpId, round, file, ("is not a valid replay (" + rep.lastError() + ")").c_str());
        return;
    }
    HttpRequest* r = HttpRequest::create();
    r->setUrl(PvpBodies::baseUrl() + "pvp?upload=true");
    r->setRequestType(HttpRequest::Type::POST);
    r->addFilePart("file", file, "application/octet-stream", bytes.data(), bytes.size());
    r->addTextPart("data", PvpBodies::encipher(json));
    std::vector<std::string> headers = PvpBodies::keyHeaders();
    headers.push_back("Expect:");
    r->setHeaders(headers);
    // The answer is matched against this request's own match and round, never trusted to name another.
    m_nSendingPvpId = pvpId;
    m_nSendingRound = round;
    send(r, [this, pvpId, round](HttpResponse* res) {
        m_nSendingPvpId = m_nSendingRound = -1;
        onAnswer(pvpId, round, answerCode(res), res->getRetryAfter(), res->getResponseDataString());
    });
}

bool UploadReplay::isSending(int pvpId, int round) const {
    return m_nInFlight > 0 && m_nSendingPvpId == pvpId && m_nSendingRound == round;
}

bool UploadReplay::isRefusal(int code) {
    return code == 403 || code == 404 || code == 409 || code == 413 || code == 422;
}

int UploadReplay::refusalOf(int pvpId, int round) const {
    auto it = m_mapRefused.find({pvpId, round});
    return it == m_mapRefused.end() ? 0 : it->second;
}

int UploadReplay::settleRefusals(const std::vector<PvpEntry>& matches) {
    int dropped = 0;
    for (auto it = m_mapRefused.begin(); it != m_mapRefused.end();) {
        int pvpId = it->first.first, round = it->first.second, code = it->second;
        std::string key = GameUtil::getUnsentPVPRepKey(pvpId, round);
        const PvpEntry* match = nullptr;
        for (const PvpEntry& e : matches)
            if (e.nPvpId == pvpId) match = &e;
        bool expected = match && (match->nRound < round || (match->nRound == round && match->bTurn));
        if (!DBHandler::m_instance.isRepUnsent(key)) {
            // Sent since, or dropped for another reason: nothing left to settle.
        } else if (expected) {
            log("UploadReplay: the server refused the run %s with %d but still expects it; it stays queued",
                key.c_str(), code);
        } else {
            log("UploadReplay: the run %s is dropped: the server refused it with %d and %s", key.c_str(),
                code, match ? "its match is past that round" : "no longer has its match");
            DBHandler::m_instance.removeUnsentPVPRep(key);
            ++dropped;
        }
        it = m_mapRefused.erase(it);
    }
    return dropped;
}

void UploadReplay::onAnswer(int pvpId, int round, long code, long retryAfter, const std::string& body) {
    log("UploadReplay::onUploadReplayCallback code-- %d", static_cast<int>(code));
    if (code != 200) {
        m_nLastRetryAfter = retryAfter;
        if (isRefusal(static_cast<int>(code))) {
            m_mapRefused[{pvpId, round}] = static_cast<int>(code);
            log("UploadReplay: the server refused the run %d_%d with %d; it stays queued until a query "
                "shows whether the server still expects it",
                pvpId, round, static_cast<int>(code));
        }
        if (m_pListener) m_pListener->onUploadReplayFailed(pvpId, round, static_cast<int>(code));
        return;
    }
    m_mapRefused.erase({pvpId, round});
    log("onUploadReplayCallback success");
    std::string text = PvpBodies::decipher(body);
    log("UploadReplay::onUploadReplayCallback --success-- %s", PvpBodies::forLog(text).c_str());
    Json::Value answer;
    if (PvpAnswer::parseJson(text, &answer) && answer.isObject()) {
        const Json::Value& id = answer["pvpId"];
        const Json::Value& rd = answer["round"];
        const Json::Value& status = answer["status"];
        if (status.isInt() && status.asInt() == 1) {
            if (id.isInt() && rd.isInt() && id.asInt() == pvpId && rd.asInt() == round)
                DBHandler::m_instance.removeUnsentPVPRep(GameUtil::getUnsentPVPRepKey(pvpId, round));
            else
                log("UploadReplay: an answer for another run than %d_%d is ignored", pvpId, round);
        }
    }
    if (m_pListener) m_pListener->onUploadReplaySuccess(text);
}

void UploadReplay::dropUnsendable(int pvpId, int round, const std::string& fileName, const char* why) {
    log("UploadReplay: the replay '%s' %s; its queued run %d_%d is dropped", fileName.c_str(), why, pvpId,
        round);
    DBHandler::m_instance.removeUnsentPVPRep(GameUtil::getUnsentPVPRepKey(pvpId, round));
    // The listener hears of it on the next frame, as of an answer, and not from inside this call.
    ++m_nInFlight;
    retain();
    std::string text =
        "{\"pvpId\":" + std::to_string(pvpId) + ", \"round\":" + std::to_string(round) + ", \"status\":0}";
    static unsigned s_serial = 0;
    Director::getInstance()->getScheduler()->schedule(
        [this, text](float) {
            --m_nInFlight;
            if (m_pListener) m_pListener->onUploadReplaySuccess(text);
            release();
        },
        this, "UploadReplay.dropped." + std::to_string(s_serial++), 0, 0, 0, false);
}
