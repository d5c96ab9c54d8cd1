// The plain JSON texts of the PvP requests, in exactly the server's templates (spacing included), and
// the replay file name. Built in growable strings: a long or escaped name never cuts a body short.
#pragma once

#include <string>
#include <vector>

namespace PvpBodies {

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

// "<pvpId>_<round>_<userId>.rep"
std::string replayFileName(int pvpId, int round, int userId);

// The body key setting and the base URL in one place for every request.
std::string bodyKey();
std::string baseUrl();
// json as the log shows it: with the setting "pvp_log_mask_ids" on, the values of "id", "userId", "c_id",
// "name" and "c_name" become "*". Control bytes are written as \xNN and the text is cut after 300 bytes,
// with its length said.
std::string forLog(const std::string& json);
// A user id as the log shows it (the same setting).
std::string idForLog(int id);

// The request header that names the player's key ("Kestrun-Key: <id>:<secret>"), or none when the
// save holds no key for the player's USERID.
std::vector<std::string> keyHeaders();
// The answer's "<id>:<secret>" for a registration of id: the secret, or empty when it is not one.
std::string secretFromAnswer(const std::string& value, int id);

// The enciphered form of a JSON text: RC4 under the body key, lowercase hex.
std::string encipher(const std::string& json);
std::string decipher(const std::string& hex);

}  // namespace PvpBodies
