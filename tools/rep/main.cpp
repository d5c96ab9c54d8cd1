// kestrun-rep: a replay inspector. Reads each file with the game's own reader and prints what it holds
// as JSON, or only checks it. The files are never changed or deleted, valid or not.
#include <json/json.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "protocol/CarGameRepObj.h"

namespace {

const int kExitInvalid = 1;
const int kExitUsage = 2;

void usage(std::ostream& out) {
    out << "Usage: kestrun-rep [--check] [--samples] FILE...\n"
           "Prints each replay file as JSON (one object, or an array for several files).\n"
           "  --check    only validate; print one line per file\n"
           "  --samples  print every sample, not only the first and the last\n"
           "  -h, --help this text\n"
           "Exit status: 0 every file is a valid replay, 1 one is not, 2 bad usage.\n";
}

Json::Value number(float v) { return Json::Value(double(v)); }

Json::Value sampleJson(const CARGAME::REP_POS_SEQUENCE& s) {
    Json::Value out(Json::objectValue);
    out["time"] = number(s.fTime);
    Json::Value parts(Json::objectValue);
    for (const auto& [name, pose] : s.mapPosAngle) {
        Json::Value p(Json::arrayValue);
        p.append(number(pose.pos.x));
        p.append(number(pose.pos.y));
        p.append(number(pose.fAngle));
        parts[name] = p;
    }
    out["parts"] = parts;
    return out;
}

Json::Value describe(const std::string& file, const CARGAME::CCarGameRepObj& rep, bool allSamples) {
    Json::Value out(Json::objectValue);
    out["file"] = file;
    out["valid"] = true;
    out["version"] = rep.m_nVersion;
    out["finish_time"] = number(rep.m_fFinishTime);
    out["finished"] = rep.m_fFinishTime > 0;
    Json::Value ts(Json::objectValue);
    ts["seconds"] = rep.m_timeStamp.nSeconds;
    ts["microseconds"] = rep.m_timeStamp.nMicroseconds;
    out["timestamp"] = ts;
    out["map"] = rep.m_strMapKey;
    Json::Value cars(Json::arrayValue);
    for (size_t i = 0; i < rep.m_vecChangeCarTime.size(); ++i) {
        Json::Value car(Json::objectValue);
        car["key"] = rep.m_vecChangeCarTime[i].strCarKey;
        car["from_time"] = number(rep.m_vecChangeCarTime[i].fTime);
        Json::Value parts(Json::arrayValue);
        if (i < rep.m_vecCarComponents.size())
            for (const std::string& name : rep.m_vecCarComponents[i].vecNames) parts.append(name);
        car["parts"] = parts;
        if (i < rep.m_vecPartCounts.size()) car["distinct_parts"] = rep.m_vecPartCounts[i];
        cars.append(car);
    }
    out["cars"] = cars;
    out["sample_count"] = Json::UInt64(rep.m_vecRepPosSequence.size());
    out["duration"] = number(rep.m_fDuration);
    const auto& samples = rep.m_vecRepPosSequence;
    if (allSamples) {
        Json::Value all(Json::arrayValue);
        for (const auto& s : samples) all.append(sampleJson(s));
        out["samples"] = all;
    } else if (!samples.empty()) {
        out["first_sample"] = sampleJson(samples.front());
        out["last_sample"] = sampleJson(samples.back());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false, allSamples = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--check") {
            check = true;
        } else if (a == "--samples") {
            allSamples = true;
        } else if (a == "-h" || a == "--help") {
            usage(std::cout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "kestrun-rep: unknown option '" << a << "'\n";
            usage(std::cerr);
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::cerr << "kestrun-rep: no replay file given\n";
        usage(std::cerr);
        return kExitUsage;
    }
    // The reader's own log lines (a part index past the names, say) would interleave with the JSON.
    kengine::setLogLevel(kengine::LogLevel::Error);

    int status = 0;
    Json::Value all(Json::arrayValue);
    for (const std::string& file : files) {
        CARGAME::CCarGameRepObj rep;
        if (!rep.readKeep(file)) {
            std::cerr << "kestrun-rep: " << file << ": not a valid replay: " << rep.lastError() << "\n";
            status = kExitInvalid;
            if (!check) {
                Json::Value bad(Json::objectValue);
                bad["file"] = file;
                bad["valid"] = false;
                bad["error"] = rep.lastError();
                all.append(bad);
            }
            continue;
        }
        if (check)
            std::cout << file << ": valid, version " << rep.m_nVersion << ", map " << rep.m_strMapKey << ", "
                      << rep.m_vecRepPosSequence.size() << " samples\n";
        else
            all.append(describe(file, rep, allSamples));
    }
    if (!check) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "  ";
        // Pixels, degrees and seconds to 4 decimals: what single precision carries at these sizes.
        w["precision"] = 4;
        w["precisionType"] = "decimal";
        std::cout << Json::writeString(w, files.size() == 1 && !all.empty() ? all[0] : all) << "\n";
    }
    return status;
}
