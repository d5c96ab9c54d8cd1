// Uploads one recorded run: a multipart POST to "pvp?upload=true" with the replay file (part "file",
// named as the file, application/octet-stream) and the enciphered {"pvpId", "round", "userId", "time"}
// (part "data"), without waiting for "100 Continue". An answer with "status" 1 for exactly the match and
// round of that request removes their row from the unsent queue; the listener hears every 200 answer.
// A file that is empty, cannot be read or is not a valid replay is not sent: its row is dropped (the run
// cannot be recovered) and the listener is told on the next frame, so a lobby draining the queue goes on.
//
// Any other answer is reported as onUploadReplayFailed and keeps the row. A refusal (403, 404, 409, 413,
// 422) is remembered, and the row leaves the queue only once a query answer shows that the server no
// longer expects that run (settleRefusals): a wrong base URL or a proxy answering 404 never loses a run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/net/PvpRequest.h"
#include "protocol/PvpEntry.h"

class UploadReplayListener {
public:
    virtual ~UploadReplayListener();  // forgets itself as UploadReplay's listener
    virtual void onUploadReplaySuccess(std::string text) = 0;
    // code: the HTTP code, 0 when no answer came (no connection, time-out). The row stays queued.
    virtual void onUploadReplayFailed(int pvpId, int round, int code) {
        (void)pvpId;
        (void)round;
        (void)code;
    }
};

class UploadReplay : public PvpRequest<UploadReplayListener> {
public:
    static UploadReplay m_instance;

    // fileName: a plain file name in the writable directory; time: seconds, -1 for an unfinished run.
    void uploadReplayRequest(int pvpId, int round, float time, const char* fileName);
    // True while the run (pvpId, round) is the one in flight.
    bool isSending(int pvpId, int round) const;

    // The answers that say the server will not take this run as it is.
    static bool isRefusal(int code);
    // The code the server refused the run with, 0 when it did not (or that is settled).
    int refusalOf(int pvpId, int round) const;
    // With the player's current matches (a query or match answer): every refused run whose match is
    // gone, or past that round (a later round, or the same round and no longer the player's turn),
    // leaves the queue with a log line; the others are kept and may be sent again. Returns the number
    // dropped.
    int settleRefusals(const std::vector<PvpEntry>& matches);
    // The last failed answer's Retry-After in seconds, -1 without one.
    long getLastRetryAfter() const { return m_nLastRetryAfter; }
    // Forgets the refusals (tests, a new save file).
    void reset() { m_mapRefused.clear(); }

private:
    void onAnswer(int pvpId, int round, long code, long retryAfter, const std::string& body);
    void dropUnsendable(int pvpId, int round, const std::string& fileName, const char* why);

    int m_nSendingPvpId = -1, m_nSendingRound = -1;
    long m_nLastRetryAfter = -1;
    std::map<std::pair<int, int>, int> m_mapRefused;  // (pvpId, round) -> the refusing code
};
