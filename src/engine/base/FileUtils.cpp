#include "engine/base/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/base/Log.h"

namespace kengine {

FileUtils& FileUtils::getInstance() {
    static FileUtils instance;
    return instance;
}

static std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    ++m_lookupVersion;
    m_searchPaths.clear();
    for (const auto& p : paths) m_searchPaths.push_back(withSlash(p));
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    ++m_lookupVersion;
    std::string p = withSlash(path);
    if (front)
        m_searchPaths.insert(m_searchPaths.begin(), p);
    else
        m_searchPaths.push_back(p);
}

static bool regularFileExists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return filename;
    if (isAbsolutePath(filename)) return filename;
    for (const auto& dir : m_searchPaths) {
        std::string p = dir + filename;
        if (regularFileExists(p)) return p;
    }
    if (!m_writablePath.empty() && regularFileExists(m_writablePath + filename))
        return m_writablePath + filename;
    return filename;
}

std::vector<unsigned char> FileUtils::getFileData(const std::string& filename, bool* ok) const {
    std::vector<unsigned char> data;
    if (ok) *ok = false;
    std::string path = fullPathForFilename(filename);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        data.clear();
        return data;
    }
    if (ok) *ok = true;
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
    auto d = getFileData(filename);
    return std::string(d.begin(), d.end());
}

static bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FileUtils::writeFile(const std::string& path, const void* data, size_t size, bool atomic) const {
    std::string target = atomic ? path + ".tmp" : path;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log("FileUtils: cannot write %s: %s", target.c_str(), strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, data, size);
    if (ok && atomic) ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        log("FileUtils: write failed for %s: %s", target.c_str(), strerror(errno));
        if (atomic) ::unlink(target.c_str());
        return false;
    }
    if (atomic && ::rename(target.c_str(), path.c_str()) != 0) {
        log("FileUtils: cannot replace %s: %s", path.c_str(), strerror(errno));
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

bool FileUtils::setWritablePath(const std::string& dir) {
    std::string d = withSlash(dir);
    if (!createDirectories(d)) return false;
    if (::access(d.c_str(), W_OK) != 0) return false;
    m_writablePath = d;
    ++m_lookupVersion;
    return true;
}

bool FileUtils::isFileExist(const std::string& filename) const {
    return regularFileExists(fullPathForFilename(filename));
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::removeFile(const std::string& path) const { return ::unlink(path.c_str()) == 0; }

bool FileUtils::renameFile(const std::string& from, const std::string& to) const {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileUtils::createDirectories(const std::string& path) const {
    if (path.empty()) return false;
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && !isDirectoryExist(cur)) {
            if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        i = j + 1;
    }
    return isDirectoryExist(path);
}

}  // namespace kengine
