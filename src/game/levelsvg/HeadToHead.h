// HeadToHead: the head-to-head side of a race. From the match entry it decides what the run is (watch
// the previous round's two replays, race the opponent's replay, or record a run for the opponent) and
// which replay files that takes; it plans a watch from the two replays; it writes, queues and sends the
// player's run; and it composes the result each mode ends with. The race scene loads the ghosts, runs
// the race and shows the result pop-up.
//
//   pvp.begin(&entry, 1, selfId);                  // the scene's factory
//   float t = pvp.sendRun(recording, finished, raceTime);
//   PvpEntry next;
//   PvpResult r = pvp.againstResult(pvp.resultBase(mapKey, carKey), finished, t, &next);
#pragma once

#include <string>

#include "game/levelsvg/GameNodeTypes.h"
#include "game/scene/PvpResultPopWindow.h"
#include "protocol/PvpEntry.h"

namespace CARGAME {
class CCarGameRepObj;
}

class HeadToHead {
public:
    // The factory's flag: in a round after the first, race the opponent's new run instead of watching.
    void setRaceThisRound(bool race) { m_bRaceThisRound = race; }
    // The mode and the replay files of a match entry; null: a single-player run. selfId: the player's id.
    void begin(const PvpEntry* entry, int retryCount, int selfId);
    // The replay viewer: one recorded run watched to its end, outside any match.
    void watchRecording(float finishTime, float duration);
    // Plans a watch from the watched round's two replays (null: not loaded): their finish times and the
    // race time the watch ends at. True when the camera is to follow the player's own run: it finished
    // first (or alone), or neither finished and it lasted longer, or it is the only one.
    bool planWatch(const CARGAME::CCarGameRepObj* mine, const CARGAME::CCarGameRepObj* theirs);
    // A race against the opponent's replay: its finish time decides the round.
    void setOpponentTime(float t) { m_fOppRepTime = t; }
    // A watch ends (its time ran out or a tap skipped it): the race against the opponent's run is next.
    void endWatch() {
        m_bWatchMode = false;
        m_ePvpMode = kPvpModeAgainst;
    }
    // Writes run as this round's replay and lets its samples go, queues it and, unless the previous round
    // still waits to be sent, sends it. Returns the run's time (below 0: it did not finish).
    float sendRun(CARGAME::CCarGameRepObj& run, bool finished, float raceTime);

    // The names and wins every result shows.
    PvpResult resultBase(const std::string& mapKey, const std::string& carKey) const;
    // A race against the opponent's run: the round counted; *next is the entry of the next step.
    PvpResult againstResult(const PvpResult& base, bool finished, float t, PvpEntry* next) const;
    PvpResult recordResult(const PvpResult& base, float t) const;
    PvpResult watchResult(const PvpResult& base) const;
    // The round a result is about: a watch shows the round before the entry's.
    int resultRound(enumPvpState mode) const { return m_pvpInfo.nRound - (mode == kPvpModeWatch ? 1 : 0); }
    // The run of the entry's round waits in the send queue.
    bool runQueued() const;

    // The title of a race against a ghost, and how the entry's counts change: +1 "win", +1 "loss" or
    // neither. t and o are the player's and the opponent's times, below 0 for a run that did not finish.
    static std::string againstTitle(bool finished, float t, float o, int* winDelta, int* lossDelta);
    static std::string watchTitle(float myTime, float oppTime);

    bool isPvp() const { return m_bPvp; }
    enumPvpState getPvpMode() const { return m_ePvpMode; }
    bool isWatchMode() const { return m_bWatchMode; }
    const PvpEntry& getPvpInfo() const { return m_pvpInfo; }
    bool isRaceThisRound() const { return m_bRaceThisRound; }
    int getRetryCount() const { return m_nRetryCount; }
    const std::string& getMyRepFile() const { return m_strMyRepFile; }
    const std::string& getOppRepFile() const { return m_strOppRepFile; }
    float getMyRepTime() const { return m_fMyRepTime; }
    float getOppRepTime() const { return m_fOppRepTime; }
    float getWatchEndTime() const { return m_fWatchEndTime; }
    // Set-ups of a head-to-head moment for tests of the scene's other rules.
    void setPvp(bool pvp) { m_bPvp = pvp; }
    void setPvpMode(enumPvpState mode, bool watching) {
        m_ePvpMode = mode;
        m_bWatchMode = watching;
    }

private:
    PvpEntry m_pvpInfo;  // the match entry of a PvP run (m_bPvp)
    bool m_bPvp = false;
    enumPvpState m_ePvpMode = kPvpModeNone;
    bool m_bWatchMode = false;  // watching replays; the car is not driven
    bool m_bRaceThisRound = false;
    int m_nRetryCount = 1;
    std::string m_strMyRepFile, m_strOppRepFile;
    float m_fMyRepTime = -1, m_fOppRepTime = -1;  // finish times; below 0: the run did not finish
    float m_fWatchEndTime = 0;                    // race time at which a watch ends
};
