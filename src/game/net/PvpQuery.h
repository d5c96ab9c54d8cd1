// The player's running matches: POST "pvp" with "query=true&data=" + the enciphered {"id":USERID}. On
// HTTP 200 the deciphered answer goes to the listener; any other answer, no connection or a time-out is
// reported as pvpQueryFailed, so a screen never waits for nothing. One process-wide instance; the lobby
// sets itself as the listener and clears it when it goes.
#pragma once

#include <string>

#include "game/net/PvpRequest.h"

class PvpQueryListener {
public:
    // Clears PvpQuery's listener when it still points here, so a late answer reaches nobody.
    virtual ~PvpQueryListener();
    virtual void pvpQueryResult(std::string text) = 0;
    // code: the HTTP code, 0 when no answer came (no connection, time-out).
    virtual void pvpQueryFailed(int code) { (void)code; }
};

class PvpQuery : public PvpRequest<PvpQueryListener> {
public:
    static PvpQuery m_instance;

    void pvpQueryRequest();
};
