// PvpRequest: the shape every head-to-head request object shares. One process-wide object per request
// kind, with one listener (a screen, not owned) that forgets itself when it goes; busy while any of its
// requests is in flight. send() keeps the count and hands the answer to the request's own handler on the
// main thread, where the HTTP client delivers every answer.
//
//   class PvpQuery : public PvpRequest<PvpQueryListener> { ... };
//   PvpQueryListener::~PvpQueryListener() { PvpQuery::m_instance.forget(this); }
//   send(request, [this](HttpResponse* res) { if (m_pListener) m_pListener->pvpQueryResult(...); });
#pragma once

#include <functional>
#include <utility>

#include "engine/base/Ref.h"
#include "engine/network/HttpClient.h"

template <class Listener>
class PvpRequest : public kengine::Ref {
public:
    bool isBusy() const { return m_nInFlight > 0; }
    // A listener going away: a late answer then reaches nobody.
    void forget(const Listener* listener) {
        if (m_pListener == listener) m_pListener = nullptr;
    }
    // The HTTP code of an answer, 0 when none came (no connection, time-out).
    static int answerCode(const kengine::network::HttpResponse* res) {
        return res->isSucceed() ? static_cast<int>(res->getResponseCode()) : 0;
    }

    Listener* m_pListener = nullptr;  // not owned

protected:
    PvpRequest() = default;
    ~PvpRequest() override = default;

    // Sends request; answered(response) runs once it answers, after the in-flight count went down.
    void send(kengine::network::HttpRequest* request,
              std::function<void(kengine::network::HttpResponse*)> answered) {
        request->setResponseCallback(
            this, [this, answered = std::move(answered)](kengine::network::HttpClient*,
                                                         kengine::network::HttpResponse* res) {
                --m_nInFlight;
                answered(res);
            });
        ++m_nInFlight;
        kengine::network::HttpClient::getInstance()->send(request);
    }

    int m_nInFlight = 0;
};
