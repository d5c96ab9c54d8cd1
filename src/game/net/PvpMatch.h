// A new match: POST "pvp" with "match=true&data=" + the enciphered {"id", "fbid", "name"}. On HTTP 200
// the deciphered answer (" " when nobody could be paired yet) goes to the listener; anything else is
// reported as pvpMatchFailed.
#pragma once

#include <string>

#include "game/net/PvpRequest.h"

class PvpMatchListener {
public:
    virtual ~PvpMatchListener();  // forgets itself as PvpMatch's listener
    virtual void pvpMatchResult(std::string text) = 0;
    // code: the HTTP code, 0 when no answer came (no connection, time-out).
    virtual void pvpMatchFailed(int code) { (void)code; }
};

class PvpMatch : public PvpRequest<PvpMatchListener> {
public:
    static PvpMatch m_instance;

    void pvpMatchRequest();
};
