#include "server/HouseRuns.h"

#include <fstream>
#include <iterator>

#include "protocol/CarGameRepObj.h"
#include "protocol/RequestBodies.h"
#include "server/PvpMapCatalogue.h"
#include "server/RunCheck.h"

namespace kserver {

bool HouseRuns::load(const std::string& dir, const PvpMapCatalogue& maps, std::string* why) {
    m_runs.clear();
    std::string missing;
    std::map<std::string, HouseRun> runs;
    for (const std::string& key : maps.keys()) {
        std::ifstream in(dir + "/" + kprotocol::mapReplayFileName(key), std::ios::binary);
        HouseRun run;
        if (in) run.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        CARGAME::CCarGameRepObj rep;
        // The house is held to the players' checks: its runs are raced like theirs.
        if (run.bytes.empty() ||
            !RunCheck::check(run.bytes, &rep, [&maps](const std::string& k) { return maps.level(k); }).ok() ||
            rep.m_strMapKey != key) {
            missing += (missing.empty() ? "" : ", ") + key;
            continue;
        }
        run.time = rep.m_fFinishTime > 0 ? rep.m_fFinishTime : -1.0;
        runs.emplace(key, std::move(run));
    }
    if (!missing.empty()) {
        *why = "no valid house run in " + dir + " for " + missing;
        return false;
    }
    m_runs.swap(runs);
    return true;
}

const HouseRun* HouseRuns::runFor(const std::string& mapKey) const {
    auto it = m_runs.find(mapKey);
    return it == m_runs.end() ? nullptr : &it->second;
}

}  // namespace kserver
