#include "server/RunFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "server/Store.h"

namespace kserver {

namespace {

const char kSuffix[] = ".runs";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;

// Decimal digits from s[*at] up to (not including) the end or `end`; at most `most` of them.
bool number(const std::string& s, size_t* at, size_t most, uint64_t* value) {
    size_t start = *at;
    uint64_t v = 0;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9') {
        v = v * 10 + static_cast<uint64_t>(s[*at] - '0');
        ++*at;
    }
    size_t n = *at - start;
    *value = v;
    return n > 0 && n <= most;
}

// "000042.runs": its number, or 0 when name is not a segment's.
int segmentNumber(const std::string& name) {
    size_t at = 0;
    uint64_t n = 0;
    if (!number(name, &at, 9, &n) || at < 6 || name.size() != at + kSuffixLength ||
        name.compare(at, kSuffixLength, kSuffix) != 0)
        return 0;
    return static_cast<int>(n);
}

std::string segmentName(int n) {
    char name[32];
    snprintf(name, sizeof name, "%06d%s", n, kSuffix);
    return name;
}

}  // namespace

struct RunFiles::Segment {
    int fd = -1;
    std::string name;
    uint64_t end = 0;  // where the next run goes
    ~Segment() {
        if (fd >= 0) ::close(fd);
    }
};

RunFiles::RunFiles(uint64_t segmentBytes) : m_segmentBytes(segmentBytes) {}
RunFiles::~RunFiles() = default;

bool RunFiles::open(const std::string& dir, std::string* why) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        *why = "cannot make the runs' folder " + dir + ": " + (ec ? ec.message() : "not a folder");
        return false;
    }
    m_dir = dir;
    if (m_dir.back() != '/') m_dir += '/';
    // New segments are numbered after every one there: a segment is only ever written by the process
    // that made it, so a second server on the same database never writes into this one's.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current.reset();
    m_lastNumber = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_dir, ec)) {
        int n = segmentNumber(e.path().filename().string());
        if (n > m_lastNumber) m_lastNumber = n;
    }
    if (ec) {
        *why = "cannot read the runs' folder " + m_dir + ": " + ec.message();
        return false;
    }
    return true;
}

bool RunFiles::parse(const std::string& name, Place* place) {
    size_t colon = name.find(':');
    if (colon == std::string::npos || segmentNumber(name.substr(0, colon)) <= 0) return false;
    size_t at = colon + 1;
    uint64_t offset = 0, length = 0;
    if (!number(name, &at, 15, &offset) || at >= name.size() || name[at] != ':') return false;
    ++at;
    if (!number(name, &at, 15, &length) || at != name.size() || length == 0) return false;
    place->segment = name.substr(0, colon);
    place->offset = offset;
    place->length = length;
    return true;
}

std::shared_ptr<RunFiles::Segment> RunFiles::reserve(uint64_t length, uint64_t* offset) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_current || (m_current->end > 0 && m_current->end + length > m_segmentBytes)) {
        // Runs still being written into the old segment keep it open until they are done.
        auto next = std::make_shared<Segment>();
        for (int n = m_lastNumber + 1;; ++n) {
            std::string name = segmentName(n);
            next->fd = ::open((m_dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (next->fd < 0 && errno == EEXIST) continue;  // another server's
            if (next->fd < 0)
                throw StoreError("runs: cannot create " + m_dir + name + ": " + strerror(errno), false);
            next->name = name;
            m_lastNumber = n;
            break;
        }
        if (m_current) m_unsynced.push_back(m_current);
        m_current = next;
        m_newSegment = true;
    }
    *offset = m_current->end;
    m_current->end += length;
    return m_current;
}

std::string RunFiles::put(const std::vector<unsigned char>& bytes) const {
    if (bytes.empty()) throw StoreError("runs: an empty run", false);
    uint64_t offset = 0;
    std::shared_ptr<Segment> segment = reserve(bytes.size(), &offset);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(segment->fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            fallocate(segment->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(bytes.size()));
            throw StoreError("runs: cannot write into " + m_dir + segment->name + ": " + strerror(error),
                             false);
        }
        done += static_cast<size_t>(n);
    }
    return segment->name + ":" + std::to_string(offset) + ":" + std::to_string(bytes.size());
}

bool RunFiles::read(const std::string& name, std::vector<unsigned char>* bytes) const {
    Place p;
    if (!parse(name, &p)) return false;
    int fd = ::open((m_dir + p.segment).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes->resize(static_cast<size_t>(p.length));
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes->size()) {
        ssize_t n =
            ::pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(p.offset + done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;  // 0: the segment ends before the run does
        if (ok) done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) bytes->clear();
    return ok;
}

void RunFiles::remove(const std::string& name) const {
    Place p;
    if (!parse(name, &p)) return;
    int fd = ::open((m_dir + p.segment).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Only whole blocks inside the range are freed; the rest reads back as zeros, and nothing names it.
    fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(p.offset),
              static_cast<off_t>(p.length));
    ::close(fd);
}

void RunFiles::sync() const {
    std::vector<std::shared_ptr<Segment>> segments;
    bool newSegment = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        segments.swap(m_unsynced);
        if (m_current) segments.push_back(m_current);
        std::swap(newSegment, m_newSegment);
    }
    // Runs being appended meanwhile are flushed next time: their rows are not committed yet.
    for (const auto& segment : segments) fdatasync(segment->fd);
    if (!newSegment) return;
    int fd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace kserver
