// Name registration: POST "updateName" with "data=" + the enciphered {"id":0, "fbid":"", "name"}. The
// server answers a plain decimal number: above 0 the player's new user id, which is stored with the sent
// name before the listener hears of it; 0 the name is taken; -1 is reported for no answer or a code
// other than 200.
#pragma once

#include <string>

#include "game/net/PvpRequest.h"

class PostNameResultListener {
public:
    virtual ~PostNameResultListener();  // forgets itself as NetPostName's listener
    virtual void onPostNameResult(int code) = 0;
};

class NetPostName : public PvpRequest<PostNameResultListener> {
public:
    static NetPostName m_instance;

    void postNameRequest(const char* name);

    // The answer body as a number: surrounding blanks ignored, anything that is not a whole decimal
    // number within int range gives 0.
    static int parseAnswer(const std::string& body);
};
