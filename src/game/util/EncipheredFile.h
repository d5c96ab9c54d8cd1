// The stored name of an enciphered data file: a file the game names "config/MapInfo.csv" lives in the
// resource tree as "decode/MapInfo.ab" (base name = the file name after the last '/' and before its last
// '.'), RC4-enciphered whole under the configuration-file key. Shared by the game and the pack tool.
#pragma once

#include <string>

class EncipheredFile {
public:
    static std::string baseName(const std::string& path) {
        size_t slash = path.find_last_of('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        size_t dot = name.find_last_of('.');
        return dot == std::string::npos ? name : name.substr(0, dot);
    }

    static std::string storedPath(const std::string& path) { return "decode/" + baseName(path) + ".ab"; }
};
