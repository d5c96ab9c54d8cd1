#include "game/levelsvg/RaceSummary.h"

#include <json/json.h>

#include "game/levelsvg/GameNodeTypes.h"

const char* RaceSummary::stateName(int s) {
    switch (s) {
        case kGameStateReady:
            return "ready";
        case kGameStatePaused:
            return "paused";
        case kGameStateRacing:
            return "racing";
        case kGameStateEnding:
            return "ending";
        case kGameStateOver:
        case kGameStateUnused:
            return "over";
    }
    return "over";
}

std::string RaceSummary::toJson() const {
    Json::Value v(Json::objectValue);
    if (valid) {
        v["map"] = map;
        v["car"] = car;
        v["state"] = state;
        v["reason"] = reason;
        v["distance_m"] = distance_m;
        v["best_m"] = best_m;
        v["coins_run"] = coins_run;
        v["coins_total"] = coins_total;
        v["race_time_s"] = double(race_time_s);
        v["flips"] = flips;
        v["air_bonuses"] = air_bonuses;
        v["fuel"] = double(fuel);
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "  ";
    return Json::writeString(w, v) + "\n";
}
