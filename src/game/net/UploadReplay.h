// Uploads one recorded run: a multipart POST to "pvp?upload=true" with the replay file (part "file",
// named as the file, application/octet-stream) and the enciphered {"pvpId", "round", "userId", "time"}
// (part "data"), without waiting for "100 Continue". An answer with "status" 1 for exactly the match and
// round of that request removes their row from the unsent queue; the listener hears every 200 answer.
// A file that is empty, cannot be read or is not a valid replay is not sent: its row is dropped (the run
// cannot be recovered) and the listener is told on the next frame, so a lobby draining the queue goes on.
#pragma once

#include <string>

#include "engine/base/Ref.h"

class UploadReplayListener {
public:
    virtual ~UploadReplayListener();  // clears UploadReplay's listener when it points here
    virtual void onUploadReplaySuccess(std::string text) = 0;
};

class UploadReplay : public kengine::Ref {
public:
    static UploadReplay m_instance;

    // fileName: a plain file name in the writable directory; time: seconds, -1 for an unfinished run.
    void uploadReplayRequest(int pvpId, int round, float time, const char* fileName);
    bool isBusy() const { return m_nInFlight > 0; }

    UploadReplayListener* m_pListener = nullptr;  // not owned

private:
    void onAnswer(int pvpId, int round, long code, const std::string& body);
    void dropUnsendable(int pvpId, int round, const std::string& fileName, const char* why);

    int m_nInFlight = 0;
};
