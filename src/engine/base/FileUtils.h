// Resource lookup and plain file access.
// Resources are found through an ordered list of search paths; the writable directory holds what the
// game writes (save file, settings, replays). Failures are values: empty data, false, never exceptions.
#pragma once

#include <string>
#include <vector>

namespace kengine {

class FileUtils {
public:
    static FileUtils& getInstance();

    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);
    const std::vector<std::string>& getSearchPaths() const { return m_searchPaths; }
    // Changes whenever the search paths or the writable directory change, so a name resolved before
    // may resolve differently now (callers that remember resolved names check it).
    unsigned getLookupVersion() const { return m_lookupVersion; }

    // Absolute paths are returned as they are; a relative name is looked up in the search paths, then
    // in the writable directory. A name found nowhere is returned unchanged (reading it then fails).
    std::string fullPathForFilename(const std::string& filename) const;

    // Whole file in binary mode; missing or unreadable gives an empty vector (ok=false when asked).
    std::vector<unsigned char> getFileData(const std::string& filename, bool* ok = nullptr) const;
    std::string getStringFromFile(const std::string& filename) const;

    // Writes the file whole. atomic: write to "<path>.tmp", flush to disk, then rename over the target,
    // so a crash mid-write leaves either the old or the new content.
    bool writeFile(const std::string& path, const void* data, size_t size, bool atomic = true) const;
    bool writeStringToFile(const std::string& path, const std::string& text, bool atomic = true) const {
        return writeFile(path, text.data(), text.size(), atomic);
    }

    // Ends with '/'. Set by the host before anything writes; created if missing.
    const std::string& getWritablePath() const { return m_writablePath; }
    bool setWritablePath(const std::string& dir);

    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& path) const;
    bool removeFile(const std::string& path) const;
    bool renameFile(const std::string& from, const std::string& to) const;
    bool createDirectories(const std::string& path) const;

    static bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

private:
    std::vector<std::string> m_searchPaths;
    unsigned m_lookupVersion = 0;
    std::string m_writablePath;
};

}  // namespace kengine
