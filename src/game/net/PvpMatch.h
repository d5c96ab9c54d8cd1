// A new match: POST "pvp" with "match=true&data=" + the enciphered {"id", "fbid", "name"}. On HTTP 200
// the deciphered answer (" " when nobody could be paired yet) goes to the listener; anything else is
// reported as pvpMatchFailed.
#pragma once

#include <string>

#include "engine/base/Ref.h"

class PvpMatchListener {
public:
    virtual ~PvpMatchListener();  // clears PvpMatch's listener when it points here
    virtual void pvpMatchResult(std::string text) = 0;
    // code: the HTTP code, 0 when no answer came (no connection, time-out).
    virtual void pvpMatchFailed(int code) { (void)code; }
};

class PvpMatch : public kengine::Ref {
public:
    static PvpMatch m_instance;

    void pvpMatchRequest();
    bool isBusy() const { return m_nInFlight > 0; }

    PvpMatchListener* m_pListener = nullptr;  // not owned

private:
    int m_nInFlight = 0;
};
