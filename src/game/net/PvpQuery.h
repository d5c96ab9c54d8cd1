// The player's running matches: POST "pvp" with "query=true&data=" + the enciphered {"id":USERID}. On
// HTTP 200 the deciphered answer goes to the listener; anything else reports nothing. One process-wide
// instance; the lobby sets itself as the listener and clears it when it goes.
#pragma once

#include <string>

#include "engine/base/Ref.h"

class PvpQueryListener {
public:
    // Clears PvpQuery's listener when it still points here, so a late answer reaches nobody.
    virtual ~PvpQueryListener();
    virtual void pvpQueryResult(std::string text) = 0;
};

class PvpQuery : public kengine::Ref {
public:
    static PvpQuery m_instance;

    void pvpQueryRequest();
    bool isBusy() const { return m_nInFlight > 0; }

    PvpQueryListener* m_pListener = nullptr;  // not owned

private:
    int m_nInFlight = 0;
};
