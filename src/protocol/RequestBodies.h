// The plain JSON texts of the PvP requests, exactly as the game sends them (spacing included; peers
// compare them byte for byte), and the names of the replay files the requests carry. Built in growable
// strings: a long or escaped name never cuts a body short.
#pragma once

#include <string>

namespace kprotocol {

// {"id":%d}
std::string queryJson(int userId);
// {"id":%d, "fbid":"", "name":"%s"}
std::string matchJson(int userId, const std::string& name);
// {"id":0, "fbid":"", "name":"%s"}
std::string nameJson(const std::string& name);
// {"pvpId":%d, "round":%d, "userId":%d, "time":%.2f}; a time that is not finite is sent as -1.00.
std::string uploadJson(int pvpId, int round, int userId, float time);
// {"pvpId":%d, "round":%d, "userId":%d}
std::string downloadJson(int pvpId, int round, int userId);

// The contents of a JSON string for text: quotation mark, backslash and control characters escaped.
std::string jsonStringContents(const std::string& text);

// "<pvpId>_<round>_<userId>.rep": a PvP round's run, uploaded and downloaded under this name.
std::string replayFileName(int pvpId, int round, int userId);
// "<map key>.rep": a map's own-best ghost, and the house player's run of a PvP map.
std::string mapReplayFileName(const std::string& mapKey);

}  // namespace kprotocol
