#include "game/net/PvpBodies.h"

#include <cstdio>
#include <regex>

#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"
#include "game/database/DBHandler.h"
#include "protocol/BodyCodec.h"

namespace PvpBodies {

static bool maskIds() {
    return kengine::UserDefault::getInstance().getBoolForKey(kSettingPvpLogMaskIds, false);
}

std::string forLog(const std::string& json) {
    // What a server sends is not ours: a log line gets no control bytes (a forged line or a terminal
    // escape) and no more than a few hundred bytes of it.
    constexpr size_t kMaxBytes = 300;
    std::string text = json;
    if (maskIds()) {
        static const std::regex kNumber("(\"(?:id|userId|c_id)\":)-?[0-9]+");
        static const std::regex kName("(\"(?:name|c_name)\":\")(?:[^\"\\\\]|\\\\.)*\"");
        text = std::regex_replace(std::regex_replace(text, kNumber, "$1*"), kName, "$1*\"");
    }
    std::string out;
    size_t used = 0;
    for (; used < text.size() && out.size() < kMaxBytes; ++used) {
        unsigned char c = static_cast<unsigned char>(text[used]);
        if (c < 0x20 || c == 0x7f) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    // Never end inside a UTF-8 sequence.
    while (used < text.size() && used > 0 && (static_cast<unsigned char>(text[used]) & 0xC0) == 0x80) {
        out.pop_back();
        --used;
    }
    if (used < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string idForLog(int id) { return maskIds() ? "*" : std::to_string(id); }

std::string bodyKey() { return kPvpBodyKey(); }
std::string baseUrl() { return kServerBaseUrl(); }

std::vector<std::string> keyHeaders() {
    int id = DBHandler::m_instance.getUserInfo()->nUserId;
    std::string secret = DBHandler::m_instance.getPlayerKey(id);
    if (secret.empty()) return {};
    return {"Kestrun-Key: " + std::to_string(id) + ":" + secret};
}

std::string secretFromAnswer(const std::string& value, int id) {
    std::string prefix = std::to_string(id) + ":";
    if (id <= 0 || value.compare(0, prefix.size(), prefix) != 0) return std::string();
    std::string secret = value.substr(prefix.size());
    // What the server sends: 128 bits or more as hex. Anything else is not stored.
    if (secret.size() < 32 || secret.size() > 128 ||
        secret.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::string();
    return secret;
}

std::string encipher(const std::string& json) { return kprotocol::BodyCodec(bodyKey()).encode(json); }

std::string decipher(const std::string& hex) { return kprotocol::BodyCodec(bodyKey()).decoded(hex); }

}  // namespace PvpBodies
