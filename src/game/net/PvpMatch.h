// A new match: POST "pvp" with "match=true&data=" + the enciphered {"id", "fbid", "name"}. On HTTP 200
// the deciphered answer (" " when nobody could be paired yet) goes to the listener.
#pragma once

#include <string>

#include "engine/base/Ref.h"

class PvpMatchListener {
public:
    virtual ~PvpMatchListener();  // clears PvpMatch's listener when it points here
    virtual void pvpMatchResult(std::string text) = 0;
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
