// Shared helpers for every test binary: temporary directories, log capture, running built programs.
#pragma once

#include <string>
#include <vector>

#include <json/json.h>

#include "engine/base/Log.h"

namespace testsupport {

// A fresh directory under $TMPDIR, removed (recursively) when the object goes away. path() ends with '/'.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Collects the engine's log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return m_lines; }
    bool contains(const std::string& fragment) const;
    void clear() { m_lines.clear(); }

private:
    std::vector<std::string> m_lines;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string output;  // stdout and stderr together
};

// Runs a program (argv[0] is a path) with extra environment entries "K=V"; waits at most timeoutSec.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         int timeoutSec = 120);

std::string binPath(const std::string& program);  // a program built into the bin directory
std::string resourcesDir();
std::string testDataDir();
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);
// A JSON document from text or from a file; a null value when it does not parse (or the file is missing).
Json::Value parseJson(const std::string& text);
Json::Value readJson(const std::string& path);

// What the engine keeps for the process (scene, autoreleased objects, textures, fonts), released after
// the last test so the leak checker sees only real leaks. Weak: test binaries without the engine have
// none.
__attribute__((weak)) void releaseProcessCaches();

}  // namespace testsupport
