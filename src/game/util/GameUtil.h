// Static helpers shared by the whole game: the enciphered data-file reader and its line cutting, text
// splitting, random numbers from the C library's never-seeded lrand48 (so every launch repeats the same
// sequence), point rotation, the coin-piece split of the terrain's coin groups and the key of an unsent
// PvP replay. Nothing here reports failures: a missing file is an empty result and callers report what
// they miss. Two shortcuts read layout files.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Types.h"

namespace kengine {
class Node;
class NodeLoader;
class NodeLoaderLibrary;
}  // namespace kengine

class GameUtil {
public:
    // Lines of a data file. encrypted: the file is read as EncipheredFile::storedPath(path) and
    // deciphered with RC4 under kConfigFileKey(); otherwise it is read as named. Lines are cut at "\n"
    // (a final "\n" adds no empty line; "\r" stays in the line). Missing or unreadable: no lines.
    static std::vector<std::string> loadFile(const char* path, bool encrypted);
    // The whole deciphered content of the enciphered copy of path (levels, car models); empty if missing.
    static std::string loadEncryptedData(const char* path);
    static std::vector<std::string> splitLines(const std::string& text);

    // Cuts at every character of delimiters; "a,,b" gives three pieces, "" gives one empty piece.
    static std::vector<std::string> split(const std::string& text, const std::string& delimiters);
    static void split(const std::string& text, const std::string& delimiters, std::vector<std::string>* out);

    // Replaces each occurrence of pattern, scanning left to right, by the single character c.
    static std::string replaceStrChar(std::string text, const std::string& pattern, char c);

    // Uniform in [min, max) of the two bounds; equal bounds return a without drawing a number.
    static float randomNumber(float a, float b);
    // Integer part of the float draw; lies in [min, max) except when float rounding reaches max.
    static int randomNumber(int a, int b);

    // p turned about origin by degrees, counter-clockwise in y-up coordinates.
    static kengine::Vec2 rotate(const kengine::Vec2& p, const kengine::Vec2& origin, const float& degrees);

    // Splits a coin total into pieces of 5, 25, 50, 100, 200 and 500 (clears values first); returns the
    // number of pieces. A remainder below 5 is dropped; a total below 5 gives none.
    static int getCoinNum(int total, std::vector<int>& values);

    // "<pvpId>_<round>", the key of a queued PvP replay.
    static std::string getUnsentPVPRepKey(int pvpId, int round);

    // The root node (autoreleased) of a layout file read with a new default loader library and no
    // owner; null when the file cannot be read.
    static kengine::Node* loadLayoutNode(const char* file);
    // Reads a layout file with loader registered for className in library (a new default library when
    // null), the visible size as the root container size, and moves the root to the visible origin.
    static kengine::Node* layoutNodeInVisible(const char* className, kengine::NodeLoader* loader,
                                              const char* file,
                                              kengine::NodeLoaderLibrary* library = nullptr);
};
