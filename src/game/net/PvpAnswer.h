// Checks of the server's answers before anything reads them: JSON types, ranges (ids and rounds are
// non-negative int32), map keys as plain key text. The lobby builds its rows only from checked entries,
// so a hostile answer can neither crash a reader nor become a file name beyond "%d_%d_%d.rep".
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "protocol/PvpEntry.h"

namespace PvpAnswer {

struct MatchList {
    int winCount = 0;
    std::vector<PvpEntry> entries;  // each one passed isValidEntry
};

// The text parsed as one JSON value; false (and logged) when it does not parse.
bool parseJson(const std::string& text, Json::Value* out);

// A match entry: "pvpId", "round", "c_id", "win", "loss" non-negative ints, "turn" and "rs" bools,
// "c_name" a string, and "map_<round>" / "map_<round + 1>", when present, strings of key characters.
bool isValidEntry(const Json::Value& entry, std::string* why);
// The typed entry of a JSON entry; false (out untouched) when it is not valid.
bool parseEntry(const Json::Value& entry, PvpEntry* out, std::string* why = nullptr);

// A query (or match) answer: an object with a non-negative int "winCount" and an array "pvpArray".
// Entries that fail isValidEntry are left out and logged; false when the answer itself is malformed.
bool parseMatchList(const std::string& text, MatchList* out);

}  // namespace PvpAnswer
