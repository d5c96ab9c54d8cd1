#include "protocol/CarGameRepObj.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

using kengine::FileUtils;

namespace CARGAME {

namespace {

const char* const kMainParts[] = {"carBody", "wheel1", "wheel2"};

bool isMainPart(const std::string& name) {
    for (const char* p : kMainParts)
        if (name == p) return true;
    return false;
}

// Appends little-endian values.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<unsigned char>* out) : m_out(out) {}
    void u8(uint8_t v) { m_out->push_back(v); }
    void i32(int32_t v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) m_out->push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
    void f32(float v) {
        int32_t i;
        std::memcpy(&i, &v, 4);
        i32(i);
    }
    void str(const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        m_out->insert(m_out->end(), s.begin(), s.end());
    }

private:
    std::vector<unsigned char>* m_out;
};

// Reads little-endian values, never past the end: every read checks the bytes left first.
class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t size) : m_p(data), m_left(data ? size : 0) {}
    size_t left() const { return m_left; }
    bool u8(uint8_t* v) {
        if (m_left < 1) return false;
        *v = *m_p++;
        --m_left;
        return true;
    }
    bool i32(int32_t* v) {
        if (m_left < 4) return false;
        uint32_t u =
            uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        std::memcpy(v, &u, 4);
        m_p += 4;
        m_left -= 4;
        return true;
    }
    // Non-finite values are refused: nothing the game draws or steers by may be NaN or infinite.
    bool f32(float* v) {
        int32_t i;
        if (!i32(&i)) return false;
        std::memcpy(v, &i, 4);
        return std::isfinite(*v);
    }
    bool str(std::string* s) {
        int32_t n;
        if (!i32(&n) || n < 0 || size_t(n) > m_left) return false;
        s->assign(reinterpret_cast<const char*>(m_p), size_t(n));
        m_p += n;
        m_left -= size_t(n);
        return true;
    }

private:
    const unsigned char* m_p;
    size_t m_left;
};

int32_t distinctCount(const std::vector<std::string>& names) {
    return static_cast<int32_t>(std::set<std::string>(names.begin(), names.end()).size());
}

}  // namespace

CCarGameRepObj::CCarGameRepObj() { resetSampleData(); }

void CCarGameRepObj::resetSampleData() {
    m_nVersion = kWriteVersion;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    m_timeStamp.nSeconds = static_cast<int32_t>(tv.tv_sec);
    m_timeStamp.nMicroseconds = static_cast<int32_t>(tv.tv_usec);
    m_strMapKey.clear();
    m_vecChangeCarTime.clear();
    m_vecRepPosSequence.clear();
    m_vecPartCounts.clear();
    m_refSequence = REP_POS_SEQUENCE();
    m_fFinishTime = 0;
    m_fDuration = 0;
}

bool CCarGameRepObj::fail(const std::string& why) const {
    m_strError = why;
    return false;
}

uint8_t CCarGameRepObj::getComponentIndex(const std::string& name, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size() && i < kNoIndex; ++i)
        if (names[i] == name) return static_cast<uint8_t>(i);
    kengine::log("getComponentIndex -- error -- 1111");
    kengine::log("getComponentIndex -- error");
    return kNoIndex;
}

size_t CCarGameRepHeader::activeCarIndex(float t, bool reading) const {
    size_t i = 0;
    for (size_t k = 1; k < m_vecChangeCarTime.size(); ++k) {
        float ct = m_vecChangeCarTime[k].fTime;
        if (reading ? ct <= t : ct < t) ++i;
    }
    return i;
}

void CCarGameRepObj::addSample(const REP_POS_SEQUENCE& sample) {
    if (!m_vecRepPosSequence.empty() && !(sample.fTime > m_vecRepPosSequence.back().fTime))
        m_vecRepPosSequence.back() = sample;
    else
        m_vecRepPosSequence.push_back(sample);
}

// --- writing

bool CCarGameRepObj::encode(std::vector<unsigned char>* out) const {
    m_strError.clear();
    out->clear();
    if (m_vecRepPosSequence.empty()) return fail("the record holds no sample");
    size_t n = m_vecChangeCarTime.size();
    if (n < 1 || n > size_t(kMaxCars)) return fail("a replay names 1 to 3 cars");
    if (m_vecCarComponents.size() < n) return fail("fewer car-components records than car changes");
    for (size_t i = 0; i < n; ++i)
        if (m_vecCarComponents[i].vecNames.size() > kNoIndex)
            return fail("car '" + m_vecCarComponents[i].strCarKey + "' has more than 255 part names");

    ByteWriter w(out);
    w.i32(m_nVersion);
    if (m_nVersion >= 3) w.f32(m_fFinishTime);
    w.i32(m_timeStamp.nSeconds);
    w.i32(m_timeStamp.nMicroseconds);
    w.str(m_strMapKey);
    w.i32(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        w.str(m_vecChangeCarTime[i].strCarKey);
        w.f32(m_vecChangeCarTime[i].fTime);
    }
    for (size_t i = 0; i < n; ++i) {
        w.str(m_vecCarComponents[i].strCarKey);
        w.i32(static_cast<int32_t>(m_vecCarComponents[i].vecNames.size()));
        for (const std::string& name : m_vecCarComponents[i].vecNames) w.str(name);
    }

    // One sample: its time, then its entries (all of them, or only the main parts) in name order.
    auto writeSample = [&](const REP_POS_SEQUENCE& s, bool mainOnly) {
        w.f32(s.fTime);
        size_t car = activeCarIndex(s.fTime, false);
        KASSERT(m_vecChangeCarTime[car].strCarKey == m_vecCarComponents[car].strCarKey,
                "write repFile error!");
        const std::vector<std::string>& names = m_vecCarComponents[car].vecNames;
        if (mainOnly) {
            for (const char* part : kMainParts)
                if (!s.mapPosAngle.count(part))
                    return fail(std::string("a sample has no \"") + part + "\" entry");
        }
        for (const auto& [name, pose] : s.mapPosAngle) {
            if (mainOnly && !isMainPart(name)) continue;
            uint8_t index = getComponentIndex(name, names);
            if (index == kNoIndex) return fail("part '" + name + "' is not a part of its car");
            w.u8(index);
            w.f32(pose.pos.x);
            w.f32(pose.pos.y);
            w.f32(pose.fAngle);
        }
        return true;
    };
    if (!writeSample(m_vecRepPosSequence.front(), false)) return false;
    w.i32(static_cast<int32_t>(m_vecRepPosSequence.size()));
    for (const REP_POS_SEQUENCE& s : m_vecRepPosSequence)
        if (!writeSample(s, true)) return false;
    return true;
}

bool CCarGameRepObj::write(const std::string& fileName) {
    FileUtils& fu = FileUtils::getInstance();
    std::string path = FileUtils::isAbsolutePath(fileName) ? fileName : fu.getWritablePath() + fileName;
    std::vector<unsigned char> bytes;
    if (!encode(&bytes)) {
        kengine::log("CCarGameRepObj::write -- %s: %s", fileName.c_str(), m_strError.c_str());
        // A record that cannot be written leaves no file of that name behind, as a half-written one would.
        if (fu.isFileExist(path) && !fu.removeFile(path)) KASSERT(false, "remove File error!");
        return false;
    }
    if (!fu.writeFile(path, bytes.data(), bytes.size(), true)) {
        kengine::log("Could not open file %s for writing.", fileName.c_str());
        m_strError = "could not open the file for writing";
        return false;
    }
    return true;
}

// --- reading

bool CCarGameRepObj::read(const std::string& path) { return readFile(path, true); }

bool CCarGameRepObj::readKeep(const std::string& path) { return readFile(path, false); }

bool CCarGameRepObj::readFile(const std::string& path, bool deleteInvalid) {
    FileUtils& fu = FileUtils::getInstance();
    m_strError.clear();
    bool ok = false;
    std::vector<unsigned char> data = fu.getFileData(path, &ok);
    bool good = false;
    if (!ok || data.empty()) {
        fail(ok ? "the file is empty" : "the file cannot be read");
    } else {
        ByteReader r(data.data(), data.size());
        int32_t version = 0;
        if (!r.i32(&version) || version < kMinReadVersion || version > kMaxReadVersion)
            fail("version " + std::to_string(version) + " is not one of 2 to 8");
        else
            good = readVersion2_old(data.data(), data.size());
    }
    if (!good && deleteInvalid && fu.isFileExist(path)) fu.removeFile(path);
    return good;
}

namespace {

// Per car, the parts that move rigidly with the chassis: each distinct name and its first-sample pose.
using RigidParts = std::vector<std::vector<std::pair<const std::string*, const POSANGLE*>>>;

const std::string kChassis = "carBody";

// The reading both readers share, every bound and refusal in one order; sink keeps the samples:
// begin(count, refBody, rigid), then per sample start(time), entry(car, index, name, pose) for each of
// its entries, and finish(car), false when the sample has no chassis.
template <class Sink>
bool parseReplay(const unsigned char* data, size_t size, CCarGameRepHeader& h, REP_POS_SEQUENCE& ref,
                 std::string& error, size_t& bytesRead, Sink& sink) {
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    error.clear();
    bytesRead = 0;
    ByteReader r(data, size);
    if (!r.i32(&h.m_nVersion)) return fail("truncated before the version");
    h.m_fFinishTime = 0;
    if (h.m_nVersion >= 3 && !r.f32(&h.m_fFinishTime)) return fail("bad or truncated finish time");
    if (!r.i32(&h.m_timeStamp.nSeconds) || !r.i32(&h.m_timeStamp.nMicroseconds))
        return fail("truncated timestamp");
    if (!r.str(&h.m_strMapKey)) return fail("bad or truncated map key");

    int32_t n = 0;
    if (!r.i32(&n)) return fail("truncated car count");
    if (n < 1 || n > CCarGameRepObj::kMaxCars)
        return fail("car count " + std::to_string(n) + " is not 1 to 3");
    h.m_vecChangeCarTime.assign(size_t(n), CHANGECARTIME());
    for (CHANGECARTIME& c : h.m_vecChangeCarTime)
        if (!r.str(&c.strCarKey) || !r.f32(&c.fTime)) return fail("bad or truncated car change");
    h.m_vecCarComponents.assign(size_t(n), CAR_COMPONENTS());
    h.m_vecPartCounts.clear();
    for (CAR_COMPONENTS& c : h.m_vecCarComponents) {
        int32_t m = 0;
        if (!r.str(&c.strCarKey) || !r.i32(&m)) return fail("bad or truncated car components");
        // Each name takes at least its 4-byte length, so a count the bytes left cannot hold is refused
        // before anything is allocated for it.
        if (m < 0 || size_t(m) > r.left() / 4)
            return fail("part-name count " + std::to_string(m) + " does not fit");
        c.vecNames.resize(size_t(m));
        for (std::string& name : c.vecNames)
            if (!r.str(&name)) return fail("bad or truncated part name");
        h.m_vecPartCounts.push_back(distinctCount(c.vecNames));
    }

    // Reads count entries of the active car, handing each to add(index, name, pose).
    auto readEntries = [&](size_t car, size_t count, auto&& add) {
        if (count > r.left() / CCarGameRepObj::kPartEntryBytes) return fail("part entries do not fit");
        const std::vector<std::string>& names = h.m_vecCarComponents[car].vecNames;
        for (size_t k = 0; k < count; ++k) {
            uint8_t index = 0;
            POSANGLE pose;
            if (!r.u8(&index) || !r.f32(&pose.pos.x) || !r.f32(&pose.pos.y) || !r.f32(&pose.fAngle))
                return fail("bad or truncated part entry");
            if (index >= names.size()) {
                kengine::log("read repFile error! -- %s", h.m_strMapKey.c_str());
                return fail("part index " + std::to_string(index) + " is not a part of its car");
            }
            add(index, names[index], pose);
        }
        return true;
    };
    auto activeCar = [&](float t) {
        size_t car = h.activeCarIndex(t, true);
        KASSERT(h.m_vecChangeCarTime[car].strCarKey == h.m_vecCarComponents[car].strCarKey,
                "read repFile error!");
        return car;
    };

    // The first sample, every part; first entry of a name wins.
    ref = REP_POS_SEQUENCE();
    if (!r.f32(&ref.fTime)) return fail("bad or truncated first sample");
    size_t firstCar = activeCar(ref.fTime);
    if (!readEntries(firstCar, size_t(h.m_vecPartCounts[firstCar]),
                     [&](uint8_t, const std::string& name, const POSANGLE& pose) {
                         ref.mapPosAngle.emplace(name, pose);
                     }))
        return false;

    int32_t s = 0;
    if (!r.i32(&s)) return fail("truncated sample count");
    if (s < 0 || size_t(s) > r.left() / (4 + 3 * CCarGameRepObj::kPartEntryBytes))
        return fail("sample count " + std::to_string(s) + " does not fit");
    h.m_fDuration = 0;
    const auto refBody = ref.mapPosAngle.find(kChassis);
    // The other parts move rigidly with the chassis from where the first sample had them. The distinct
    // names are walked in list order, so a name listed twice hides no later name. Which parts those are
    // depends on the car alone: found once per car, not once per sample.
    RigidParts rigid(h.m_vecCarComponents.size());
    for (size_t car = 0; car < h.m_vecCarComponents.size(); ++car) {
        std::set<std::string> seen;
        for (const std::string& name : h.m_vecCarComponents[car].vecNames) {
            if (!seen.insert(name).second || isMainPart(name)) continue;
            auto p = ref.mapPosAngle.find(name);
            if (p != ref.mapPosAngle.end()) rigid[car].emplace_back(&name, &p->second);
        }
    }
    sink.begin(size_t(s), refBody == ref.mapPosAngle.end() ? nullptr : &refBody->second, rigid);
    for (int32_t k = 0; k < s; ++k) {
        float t = 0;
        if (!r.f32(&t)) return fail("bad or truncated sample time");
        if (k == s - 1) {
            h.m_fDuration = t;
            if (h.m_nVersion <= 2) h.m_fFinishTime = t;
        }
        size_t car = activeCar(t);
        sink.start(t);
        if (!readEntries(car, 3, [&](uint8_t index, const std::string& name, const POSANGLE& pose) {
                sink.entry(car, index, name, pose);
            }))
            return false;
        if (!sink.finish(car)) return fail("a sample has no \"carBody\" entry");
    }
    bytesRead = size - r.left();
    return true;
}

// A part moved with the chassis c from where the first sample had it (at, the chassis then at ref).
POSANGLE movedWith(const POSANGLE& at, const POSANGLE& c, const POSANGLE& ref) {
    POSANGLE moved;
    moved.pos = kengine::rotateAbout(at.pos + (c.pos - ref.pos), c.pos, ref.fAngle - c.fAngle);
    moved.fAngle = c.fAngle;
    return moved;
}

// Every sample whole: a map of part names to poses, the rigid parts rebuilt.
struct PartMaps {
    std::vector<REP_POS_SEQUENCE>& out;
    const POSANGLE* refBody = nullptr;
    const RigidParts* rigid = nullptr;
    REP_POS_SEQUENCE sample;

    void begin(size_t count, const POSANGLE* body, const RigidParts& parts) {
        out.clear();
        out.reserve(count);
        refBody = body;
        rigid = &parts;
    }
    void start(float t) {
        sample = REP_POS_SEQUENCE();
        sample.fTime = t;
    }
    void entry(size_t, uint8_t, const std::string& name, const POSANGLE& pose) {
        sample.mapPosAngle.emplace(name, pose);
    }
    bool finish(size_t car) {
        auto body = sample.mapPosAngle.find(kChassis);
        if (body == sample.mapPosAngle.end() || !refBody) return false;
        const POSANGLE c = body->second;
        for (const auto& [name, at] : (*rigid)[car])
            sample.mapPosAngle.emplace(*name, movedWith(*at, c, *refBody));
        out.push_back(std::move(sample));
        return true;
    }
};

// The chassis alone. A rigid part's rebuilt pose is only asked whether it is finite, and with every
// input within 1e37 (the differences, sums and the rotation stay below 1e38) it is, so it is computed
// only for the rare file beyond that.
struct ChassisOnly {
    static constexpr int kChassisPart = -1, kOtherPart = -2;
    static constexpr float kSafe = 1e37f;

    std::vector<REP_CHASSIS_SAMPLE>& out;
    const std::vector<CAR_COMPONENTS>& cars;
    const POSANGLE* refBody = nullptr;
    const RigidParts* rigid = nullptr;
    std::vector<std::vector<int>> role;  // per car and name index: the chassis, a rigid part's place, other
    std::vector<float> reach;            // per car: the largest coordinate among the rigid parts and ref
    std::vector<char> read;              // the rigid parts the current sample holds itself
    REP_CHASSIS_SAMPLE sample;
    bool hasBody = false;

    ChassisOnly(std::vector<REP_CHASSIS_SAMPLE>& samples, const std::vector<CAR_COMPONENTS>& components)
        : out(samples), cars(components) {}

    void begin(size_t count, const POSANGLE* body, const RigidParts& parts) {
        out.clear();
        out.reserve(count);
        refBody = body;
        rigid = &parts;
        role.assign(cars.size(), {});
        reach.assign(cars.size(), 0.0f);
        size_t most = 0;
        for (size_t car = 0; car < cars.size(); ++car) {
            const std::vector<std::string>& names = cars[car].vecNames;
            for (const std::string& name : names) {
                int r = name == kChassis ? kChassisPart : kOtherPart;
                for (size_t j = 0; r == kOtherPart && j < parts[car].size(); ++j)
                    if (*parts[car][j].first == name) r = int(j);
                role[car].push_back(r);
            }
            float m = body ? std::max(std::fabs(body->pos.x), std::fabs(body->pos.y)) : 0.0f;
            for (const auto& part : parts[car])
                m = std::max(m, std::max(std::fabs(part.second->pos.x), std::fabs(part.second->pos.y)));
            reach[car] = m;
            most = std::max(most, parts[car].size());
        }
        read.assign(most, 0);
    }
    void start(float t) {
        sample = REP_CHASSIS_SAMPLE();
        sample.fTime = t;
        hasBody = false;
        std::fill(read.begin(), read.end(), 0);
    }
    void entry(size_t car, uint8_t index, const std::string&, const POSANGLE& pose) {
        int r = role[car][index];
        if (r == kChassisPart) {
            if (!hasBody) sample.body = pose;
            hasBody = true;
        } else if (r >= 0) {
            read[size_t(r)] = 1;
        }
    }
    bool finish(size_t car) {
        if (!hasBody || !refBody) return false;
        const POSANGLE& c = sample.body;
        bool safe = reach[car] <= kSafe && std::fabs(c.pos.x) <= kSafe && std::fabs(c.pos.y) <= kSafe &&
                    std::isfinite(refBody->fAngle - c.fAngle);
        if (!safe) {
            const auto& parts = (*rigid)[car];
            for (size_t j = 0; j < parts.size() && sample.bFinite; ++j) {
                if (read[j]) continue;
                POSANGLE moved = movedWith(*parts[j].second, c, *refBody);
                sample.bFinite = std::isfinite(moved.pos.x) && std::isfinite(moved.pos.y);
            }
        }
        out.push_back(sample);
        return true;
    }
};

}  // namespace

bool CCarGameRepObj::readVersion2_old(const unsigned char* data, size_t size) {
    PartMaps sink{m_vecRepPosSequence, nullptr, nullptr, REP_POS_SEQUENCE()};
    return parseReplay(data, size, *this, m_refSequence, m_strError, m_nBytesRead, sink);
}

bool CCarGameRepTrack::read(const unsigned char* data, size_t size) {
    REP_POS_SEQUENCE ref;
    ChassisOnly sink(m_vecSamples, m_vecCarComponents);
    return parseReplay(data, size, *this, ref, m_strError, m_nBytesRead, sink);
}

}  // namespace CARGAME
