// kestrun-savedb: support tool for the game's save file. "decipher" turns an enciphered data.db into a
// plain SQLite file any SQLite tool can read; "encipher" turns a plain SQLite file into a save the game
// opens; "show" prints what a save holds and "set" changes one value of it in place (for testers). The
// passphrase derives from the save identifier: by default the build's, or the "db_identifier" of a
// settings file, or the first line of an identifier file. Neither is ever printed.
#include <json/json.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "game/app/GameConstants.h"
#include "game/database/SaveFileConverter.h"
#include "game/database/SaveFileEditor.h"
#include "game/platform/PlatFormUtil.h"

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;

void usage(std::ostream& out) {
    out << "Usage: kestrun-savedb decipher SAVE.db PLAIN.db [options]\n"
           "       kestrun-savedb encipher PLAIN.db SAVE.db [options]\n"
           "       kestrun-savedb show SAVE.db [options]\n"
           "       kestrun-savedb set SAVE.db coins N [options]\n"
           "       kestrun-savedb set SAVE.db car KEY UPGRADE LEVEL [options]\n"
           "       kestrun-savedb set SAVE.db map KEY unlocked [options]\n"
           "decipher writes the save file's content as a plain SQLite file; encipher writes a plain SQLite\n"
           "file as a save file the game opens (pages of 1024 bytes).\n"
           "show prints the player's coins, the unlocked cars with their upgrade levels, the unlocked maps\n"
           "with their best distances and the head-to-head runs not sent yet.\n"
           "set changes one value in the save file itself, in one transaction, and keeps it enciphered:\n"
           "the coin total, one upgrade level of an unlocked car (UPGRADE: engine, suspension, tires,\n"
           "tank, downforce, air), or unlocks a map. A save a running game has open is refused.\n"
           "Options:\n"
           "  --identifier-file FILE  the save identifier is the first line of FILE\n"
           "  --settings-file FILE    the save identifier is \"db_identifier\" of this settings.json\n"
           "                          (default: the identifier the game was built with)\n"
           "  --force                 replace the output file if it exists (decipher, encipher)\n"
           "  -h, --help              this text\n"
           "Exit status: 0 done, 1 the command failed or was refused, 2 bad usage.\n";
}

int usageError(const std::string& message) {
    std::cerr << "kestrun-savedb: " << message << "\n";
    usage(std::cerr);
    return kExitUsage;
}

bool readIdentifierFile(const std::string& path, std::string* identifier, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::getline(in, *identifier);
    if (!identifier->empty() && identifier->back() == '\r') identifier->pop_back();
    if (identifier->empty()) {
        *error = path + " holds no identifier";
        return false;
    }
    return true;
}

bool readSettingsFile(const std::string& path, std::string* identifier, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errs;
    if (!Json::parseFromStream(builder, in, &root, &errs) || !root.isObject()) {
        *error = path + " is not a settings file (a JSON object)";
        return false;
    }
    const Json::Value& v = root[kSettingDbIdentifier];
    if (v.isNull()) {
        *identifier = GameConstants::defaultDbIdentifier();
        return true;
    }
    if (!v.isString() || v.asString().empty()) {
        *error = std::string(path) + ": \"" kSettingDbIdentifier "\" is not a non-empty string";
        return false;
    }
    *identifier = v.asString();
    return true;
}

// A whole decimal number in 0 … INT32_MAX.
bool parseCount(const std::string& text, int* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    long long v = strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

void show(const std::string& path, const SaveContent& c) {
    std::cout << path << "\n";
    std::cout << "player: " << (c.user.strName.empty() ? "(no name)" : c.user.strName) << ", id "
              << c.user.nUserId << ", " << c.user.nWin << " wins, " << c.user.nLose << " losses\n";
    std::cout << "coins: " << c.user.nCoin << "\n";
    std::cout << "cars:" << (c.cars.empty() ? " none" : "") << "\n";
    for (const CarInfo_DB& car : c.cars) {
        std::cout << "  " << car.strCarKey << ": engine " << car.nEngine << ", suspension " << car.nSuspension
                  << ", tires " << car.nTire << ", tank " << car.nPower << ", downforce " << car.nGravityScale
                  << ", air " << car.nMidAir << "\n";
    }
    std::cout << "maps:" << (c.maps.empty() ? " none" : "") << "\n";
    for (const MapInfo_DB& map : c.maps)
        std::cout << "  " << map.strMapKey << ": best " << map.nBestDistance << " m\n";
    std::cout << "unsent runs:" << (c.unsent.empty() ? " none" : "") << "\n";
    for (const UnsentPVPRep& rep : c.unsent)
        std::cout << "  " << rep.strKey << ": match " << rep.nPvpId << ", round " << rep.nRound << ", "
                  << std::fixed << std::setprecision(2) << rep.fRepTime << " s\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string command, identifierFile, settingsFile;
    std::vector<std::string> paths;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (arg == "--identifier-file" || arg == "--settings-file") {
            if (i + 1 >= argc) return usageError(arg + " needs a value");
            (arg == "--identifier-file" ? identifierFile : settingsFile) = argv[++i];
        } else if (arg == "--force") {
            force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (command.empty()) {
            command = arg;
        } else {
            paths.push_back(arg);
        }
    }
    const bool convert = command == "decipher" || command == "encipher";
    if (!convert && command != "show" && command != "set")
        return usageError(command.empty() ? "no command" : "unknown command " + command);
    if (convert && paths.size() != 2) return usageError(command + " takes an input and an output file");
    if (command == "show" && paths.size() != 1) return usageError("show takes one save file");
    if (!identifierFile.empty() && !settingsFile.empty())
        return usageError("give --identifier-file or --settings-file, not both");
    if (convert && paths[0] == paths[1]) return usageError("the input and the output are the same file");
    if (force && !convert) return usageError("--force is for decipher and encipher");
    // set SAVE.db coins N | car KEY UPGRADE LEVEL | map KEY unlocked
    int number = 0;
    if (command == "set") {
        const std::string what = paths.size() > 1 ? paths[1] : "";
        if (what == "coins") {
            if (paths.size() != 3) return usageError("set SAVE.db coins takes one number");
            if (!parseCount(paths[2], &number))
                return usageError("coins must be a whole number from 0 to " + std::to_string(INT_MAX));
        } else if (what == "car") {
            if (paths.size() != 5)
                return usageError("set SAVE.db car takes a car key, an upgrade and a level");
            if (!parseCount(paths[4], &number)) return usageError("an upgrade level must be a whole number");
        } else if (what == "map") {
            if (paths.size() != 4 || paths[3] != "unlocked")
                return usageError("set SAVE.db map takes a map key and the word unlocked");
            if (paths[2].find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
                return usageError("a map key is made of letters, digits, '_' and '-'");
        } else {
            return usageError("set changes coins, car or map");
        }
    }

    std::string identifier = GameConstants::defaultDbIdentifier(), error;
    if (!identifierFile.empty() && !readIdentifierFile(identifierFile, &identifier, &error)) {
        std::cerr << "kestrun-savedb: " << error << "\n";
        return kExitFailure;
    }
    if (!settingsFile.empty() && !readSettingsFile(settingsFile, &identifier, &error)) {
        std::cerr << "kestrun-savedb: " << error << "\n";
        return kExitFailure;
    }
    std::string passphrase = PlatFormUtil::openUDIDForIdentifier(identifier);
    if (command == "show") {
        SaveContent content;
        if (!SaveFileEditor::read(paths[0], passphrase, &content, &error)) {
            std::cerr << "kestrun-savedb: " << error << "\n";
            return kExitFailure;
        }
        show(paths[0], content);
        return 0;
    }
    if (command == "set") {
        const std::string& what = paths[1];
        bool ok = what == "coins" ? SaveFileEditor::setCoins(paths[0], passphrase, number, &error)
                  : what == "car"
                      ? SaveFileEditor::setCarLevel(paths[0], passphrase, paths[2], paths[3], number, &error)
                      : SaveFileEditor::unlockMap(paths[0], passphrase, paths[2], &error);
        if (!ok) {
            std::cerr << "kestrun-savedb: " << error << "\n";
            return kExitFailure;
        }
        std::cout << "kestrun-savedb: " << paths[0] << ": " << what;
        for (size_t i = 2; i < paths.size(); ++i) std::cout << " " << paths[i];
        std::cout << "\n";
        return 0;
    }
    bool ok = command == "decipher"
                  ? SaveFileConverter::decipher(paths[0], paths[1], passphrase, force, &error)
                  : SaveFileConverter::encipher(paths[0], paths[1], passphrase, force, &error);
    if (!ok) {
        std::cerr << "kestrun-savedb: " << error << "\n";
        return kExitFailure;
    }
    std::cout << "kestrun-savedb: " << command << "ed " << paths[0] << " into " << paths[1] << "\n";
    return 0;
}
