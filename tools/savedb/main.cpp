// kestrun-savedb: support tool for the game's save file. "decipher" turns an enciphered data.db into a
// plain SQLite file any SQLite tool can read; "encipher" turns a plain SQLite file into a save the game
// opens. The passphrase derives from the save identifier: by default the build's, or the "db_identifier"
// of a settings file, or the first line of an identifier file. Neither is ever printed.
#include <json/json.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "game/app/GameConstants.h"
#include "game/database/SaveFileConverter.h"
#include "game/platform/PlatFormUtil.h"

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;

void usage(std::ostream& out) {
    out << "Usage: kestrun-savedb decipher SAVE.db PLAIN.db [options]\n"
           "       kestrun-savedb encipher PLAIN.db SAVE.db [options]\n"
           "decipher writes the save file's content as a plain SQLite file; encipher writes a plain SQLite\n"
           "file as a save file the game opens (pages of 1024 bytes).\n"
           "Options:\n"
           "  --identifier-file FILE  the save identifier is the first line of FILE\n"
           "  --settings-file FILE    the save identifier is \"db_identifier\" of this settings.json\n"
           "                          (default: the identifier the game was built with)\n"
           "  --force                 replace the output file if it exists\n"
           "  -h, --help              this text\n"
           "Exit status: 0 done, 1 the conversion failed, 2 bad usage.\n";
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
    if (command != "decipher" && command != "encipher")
        return usageError(command.empty() ? "no command" : "unknown command " + command);
    if (paths.size() != 2) return usageError(command + " takes an input and an output file");
    if (!identifierFile.empty() && !settingsFile.empty())
        return usageError("give --identifier-file or --settings-file, not both");
    if (paths[0] == paths[1]) return usageError("the input and the output are the same file");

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
