/*
 * Builds the JSON request bodies and replay file names by joining strings. Player names pass
 * through jsonStringContents, so a quotation mark or backslash in one cannot end the string early;
 * numbers go in unquoted. The spaces after the commas are part of the format and must stay.
 */
#include "protocol/RequestBodies.h"

#include <cmath>
#include <cstdio>

namespace kprotocol {

static std::string num(int v) { return std::to_string(v); }

std::string queryJson(int userId) { return "{\"id\":" + num(userId) + "}"; }

std::string matchJson(int userId, const std::string& name) {
    return "{\"id\":" + num(userId) + ", \"fbid\":\"\", \"name\":\"" + jsonStringContents(name) + "\"}";
}

std::string nameJson(const std::string& name) {
    return "{\"id\":0, \"fbid\":\"\", \"name\":\"" + jsonStringContents(name) + "\"}";
}

std::string uploadJson(int pvpId, int round, int userId, float time) {
    char t[64];
    // Printing NaN or infinity would give a word that is not a JSON number. A time of 61.5 is sent
    // as 61.50, and even the largest float, 39 digits before the point, fits in t.
    snprintf(t, sizeof t, "%.2f", std::isfinite(time) ? static_cast<double>(time) : -1.0);
    return "{\"pvpId\":" + num(pvpId) + ", \"round\":" + num(round) + ", \"userId\":" + num(userId) +
           ", \"time\":" + t + "}";
}

std::string downloadJson(int pvpId, int round, int userId) {
    return "{\"pvpId\":" + num(pvpId) + ", \"round\":" + num(round) + ", \"userId\":" + num(userId) + "}";
}

std::string jsonStringContents(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char u[8];
                    snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string replayFileName(int pvpId, int round, int userId) {
    return num(pvpId) + "_" + num(round) + "_" + num(userId) + ".rep";
}

std::string mapReplayFileName(const std::string& mapKey) { return mapKey + ".rep"; }

}  // namespace kprotocol
