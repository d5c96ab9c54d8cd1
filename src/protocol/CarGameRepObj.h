// CCarGameRepObj: the replay record of one run (map, car, finish time, and every 0.2 s the position and
// angle of the car's parts) and its little-endian file. Only the first sample stores every part; later
// samples store "carBody", "wheel1" and "wheel2", and the reader rebuilds the other parts by moving them
// rigidly with the chassis. The race scene records into one, the ghost player (CRepPlayer) and the game
// server read them. A replay file is outside input (it comes from the server): the reader works on
// (data, size) and refuses anything that does not fit, without reading past the end.
//
// Links only kengine_base (no graphics), so the server and the tools use the very same reader.
//
//   CARGAME::CCarGameRepObj rep;
//   if (rep.read(FileUtils::getInstance().getWritablePath() + "12_3_42.rep")) use(rep.m_vecRepPosSequence);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Types.h"

namespace CARGAME {

// A part's pose: pixels, and the node rotation in degrees (clockwise: −body angle × 57.29578).
struct POSANGLE {
    kengine::Vec2 pos;
    float fAngle = 0;
};

// One sample: race time in seconds and the pose of each part by name.
struct REP_POS_SEQUENCE {
    float fTime = 0;
    std::map<std::string, POSANGLE> mapPosAngle;
};

// The car driven from fTime on.
struct CHANGECARTIME {
    std::string strCarKey;
    float fTime = 0;
};

// The part names of one car; the file stores a part by the index of its name's first occurrence here.
struct CAR_COMPONENTS {
    std::string strCarKey;
    std::vector<std::string> vecNames;
};

struct REP_TIMESTAMP {
    int32_t nSeconds = 0;
    int32_t nMicroseconds = 0;
};

// What a replay file holds besides its samples, read the same way by both readers below.
struct CCarGameRepHeader {
    // Index of the car driven at race time t: the car changes after the first whose time is earlier
    // than t (earlier or equal when reading).
    size_t activeCarIndex(float t, bool reading) const;

    int32_t m_nVersion = 3;
    REP_TIMESTAMP m_timeStamp;
    std::string m_strMapKey;
    std::vector<CHANGECARTIME> m_vecChangeCarTime;
    std::vector<CAR_COMPONENTS> m_vecCarComponents;
    float m_fFinishTime = 0;               // −1: the run did not reach the finish
    float m_fDuration = 0;                 // after reading: time of the last sample
    std::vector<int32_t> m_vecPartCounts;  // after reading: distinct part names per car
};

// One sample as the server's checks see it: the time, the chassis's pose, and whether every part the
// reader rebuilds from the chassis came out finite.
struct REP_CHASSIS_SAMPLE {
    float fTime = 0;
    POSANGLE body;
    bool bFinite = true;
};

// The same file read for checking alone: the header as CCarGameRepObj reads it, and of each sample
// only the chassis, in one flat array (no map of part names per sample). It accepts and refuses
// exactly the files CCarGameRepObj::readVersion2_old does, with the same lastError(), and its samples
// are CCarGameRepObj's with every part but the chassis left out.
class CCarGameRepTrack : public CCarGameRepHeader {
public:
    bool read(const unsigned char* data, size_t size);
    size_t bytesRead() const { return m_nBytesRead; }
    const std::string& lastError() const { return m_strError; }

    std::vector<REP_CHASSIS_SAMPLE> m_vecSamples;

private:
    std::string m_strError;
    size_t m_nBytesRead = 0;
};

class CCarGameRepObj : public CCarGameRepHeader {
public:
    static constexpr int32_t kWriteVersion = 3;
    static constexpr int32_t kMinReadVersion = 2;
    static constexpr int32_t kMaxReadVersion = 8;
    static constexpr int32_t kMaxCars = 3;
    static constexpr size_t kPartEntryBytes = 13;
    static constexpr uint8_t kNoIndex = 255;

    CCarGameRepObj();

    // Version 3, timestamp now, no map, no car changes, samples or part counts, times 0. The car
    // components are kept.
    void resetSampleData();

    // Writes the file named fileName in the writable directory (an absolute path is used as it is),
    // atomically. False (logged, nothing left under that name) for a record without samples, a car with
    // more than 255 part names, mismatched car lists, or a part name the car does not list.
    bool write(const std::string& fileName);
    // The file's bytes, with the same checks as write (which removes the target when they fail).
    bool encode(std::vector<unsigned char>* out) const;

    // Reads the file at path. An unreadable, empty, wrong-version or malformed file is deleted.
    bool read(const std::string& path);
    // The same, but a file that does not read is left where it is (inspectors, a replay given by name).
    bool readKeep(const std::string& path);
    // Parses a whole file in memory. False for anything malformed; the reason is in lastError().
    bool readVersion2_old(const unsigned char* data, size_t size);

    // The first index of name in names, or 255 (logged) when it is not there.
    static uint8_t getComponentIndex(const std::string& name, const std::vector<std::string>& names);

    // The recorder's append: a sample whose time is not later than the last one replaces it, so the
    // samples stay strictly increasing (a finish sample in the same frame as a regular one wins).
    void addSample(const REP_POS_SEQUENCE& sample);
    // Bytes the last successful parse took from its input; a whole file leaves nothing after them.
    size_t bytesRead() const { return m_nBytesRead; }

    // Why the last read or write failed ("" after a success).
    const std::string& lastError() const { return m_strError; }

    std::vector<REP_POS_SEQUENCE> m_vecRepPosSequence;
    REP_POS_SEQUENCE m_refSequence;  // after reading: the first sample, every part

private:
    bool readFile(const std::string& path, bool deleteInvalid);
    bool fail(const std::string& why) const;

    mutable std::string m_strError;
    size_t m_nBytesRead = 0;
};

}  // namespace CARGAME
