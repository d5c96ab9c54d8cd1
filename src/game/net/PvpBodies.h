// What the game's PvP requests share beyond the wire format (protocol/RequestBodies.h): the body key and
// base URL settings, the masked log form, the player's key header and the body codec under the key.
#pragma once

#include <string>
#include <vector>

namespace PvpBodies {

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

// The enciphered form of a JSON text under the body key (kprotocol::BodyCodec).
std::string encipher(const std::string& json);
// The text of a body; empty for one that is not well-formed.
std::string decipher(const std::string& hex);

}  // namespace PvpBodies
