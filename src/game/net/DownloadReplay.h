// Downloads one replay: GET "pvp?download=true&data=" + the enciphered {"pvpId", "round", "userId"},
// written to "<path>.part" and moved over path only on HTTP 200, so a failure keeps the old file. The
// listener hears onDownloadReplaySuccess(the plain JSON) or onDownloadReplayFailed(""). Several
// downloads may be in flight; the object is busy until the last has answered.
#pragma once

#include <string>

#include "game/net/PvpRequest.h"

class DownloadReplayListener {
public:
    virtual ~DownloadReplayListener();  // forgets itself as DownloadReplay's listener
    virtual void onDownloadReplaySuccess(std::string tag) { (void)tag; }
    virtual void onDownloadReplayFailed(std::string tag) { (void)tag; }
};

class DownloadReplay : public PvpRequest<DownloadReplayListener> {
public:
    static DownloadReplay m_instance;

    // userId: the driver of the replay; path: where the file goes (its directory must exist).
    void downloadReplayRequest(int pvpId, int round, int userId, const char* path);
};
