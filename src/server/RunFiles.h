// Uploaded runs' bytes in files beside the database, for a store whose writer runs one transaction at a
// time (SQLite): a run is written on the request's own thread before its transaction, which then names
// it, so the writer's turn carries a name instead of 13 KB that the write-ahead log and then the
// checkpoint would each copy. Runs are appended to segment files ("000001.runs", …), each written by the
// one process that created it, so a run costs one write and no new file; a run is named by where it lies:
// "000001.runs:<offset>:<length>", a name the server makes, never a client. A run is complete before a
// row can name it; the space of one whose transaction did not commit is given back (a hole).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kserver {

class RunFiles {
public:
    // segmentBytes: how much a segment holds before runs go to a new one.
    explicit RunFiles(uint64_t segmentBytes = kSegmentBytes);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // The folder is made (with its parents) when missing; false with a reason when it cannot be.
    bool open(const std::string& dir, std::string* why);
    const std::string& dir() const { return m_dir; }

    // Appends bytes (not empty) and returns their name. Throws StoreError (not transient) when they
    // cannot be written whole. Any thread.
    std::string put(const std::vector<unsigned char>& bytes) const;
    // The bytes a name from put() stands for; false when the name is not of that form or they cannot be
    // read whole.
    bool read(const std::string& name, std::vector<unsigned char>* bytes) const;
    // Gives back the space of a run whose transaction did not commit.
    void remove(const std::string& name) const;
    // Every run written so far on its way to the disk: before the rows naming them become the database
    // file's own (a checkpoint), so a power loss does not keep a row and lose its run.
    void sync() const;

    // A run's place, parsed from its name; false when name is not one put() makes.
    struct Place {
        std::string segment;  // "000001.runs"
        uint64_t offset = 0, length = 0;
    };
    static bool parse(const std::string& name, Place* place);

    // A segment is closed for new runs once it holds this much (a larger run still gets one of its own).
    static constexpr uint64_t kSegmentBytes = uint64_t(256) << 20;

private:
    struct Segment;
    std::shared_ptr<Segment> reserve(uint64_t length, uint64_t* offset) const;

    const uint64_t m_segmentBytes;
    std::string m_dir;  // with a trailing '/'
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<Segment> m_current;  // the segment runs are appended to now
    mutable int m_lastNumber = 0;                // the highest segment number seen or made
    // Segments closed for new runs since the last sync(), and whether a new one's name is not yet on
    // the disk: sync() flushes only this process's own writes, not the whole file system's.
    mutable std::vector<std::shared_ptr<Segment>> m_unsynced;
    mutable bool m_newSegment = false;
};

}  // namespace kserver
