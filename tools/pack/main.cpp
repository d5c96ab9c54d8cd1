// kestrun-pack: enciphers plain data files (CSV tables, SVG levels, car JSON) for the game's resource
// tree. Each SOURCE becomes OUT_DIR/<base>.ab, RC4 under the key read from --key-file (or standard input
// with "-"), whole and without a header. The key never appears on the command line or in the output.
// Two sources with the same base name would overwrite each other, so they fail the run before anything
// is written.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/util/EncipheredFile.h"
#include "protocol/Rc4.h"

namespace fs = std::filesystem;

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;

void usage(std::ostream& out) {
    out << "Usage: kestrun-pack --key-file FILE --out-dir DIR SOURCE...\n"
           "Enciphers each SOURCE into DIR/<base name>.ab (RC4 under the key, no header).\n"
           "  --key-file FILE  file holding the key (one trailing newline is ignored); \"-\" reads stdin\n"
           "  --out-dir DIR    output directory, created when missing\n"
           "  -h, --help       this text\n"
           "Exit status: 0 done, 1 a source or output failed, 2 bad usage.\n";
}

bool readAll(std::istream& in, std::string* out) {
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    *out = ss.str();
    return true;
}

bool readKey(const std::string& keyFile, std::string* key) {
    bool ok;
    if (keyFile == "-") {
        ok = readAll(std::cin, key);
    } else {
        std::ifstream in(keyFile, std::ios::binary);
        if (!in) return false;
        ok = readAll(in, key);
    }
    if (!ok) return false;
    if (!key->empty() && key->back() == '\n') key->pop_back();
    if (!key->empty() && key->back() == '\r') key->pop_back();
    return true;
}

bool writeAtomically(const fs::path& target, const std::string& data) {
    fs::path tmp = target;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keyFile, outDir;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (arg == "--key-file" || arg == "--out-dir") {
            if (i + 1 >= argc) {
                std::cerr << "kestrun-pack: " << arg << " needs a value\n";
                usage(std::cerr);
                return kExitUsage;
            }
            (arg == "--key-file" ? keyFile : outDir) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "kestrun-pack: unknown option " << arg << "\n";
            usage(std::cerr);
            return kExitUsage;
        } else {
            sources.push_back(arg);
        }
    }
    if (keyFile.empty() || outDir.empty() || sources.empty()) {
        std::cerr << "kestrun-pack: --key-file, --out-dir and at least one SOURCE are required\n";
        usage(std::cerr);
        return kExitUsage;
    }

    std::string key;
    if (!readKey(keyFile, &key)) {
        std::cerr << "kestrun-pack: cannot read the key file " << keyFile << "\n";
        return kExitFailure;
    }
    if (key.empty()) {
        std::cerr << "kestrun-pack: the key is empty\n";
        return kExitFailure;
    }

    std::map<std::string, std::string> byBase;  // base name -> first source
    bool clash = false;
    for (const std::string& src : sources) {
        std::string base = EncipheredFile::baseName(src);
        if (base.empty()) {
            std::cerr << "kestrun-pack: " << src << " has no base name\n";
            return kExitFailure;
        }
        auto ins = byBase.emplace(base, src);
        if (!ins.second) {
            std::cerr << "kestrun-pack: " << ins.first->second << " and " << src << " both become " << base
                      << ".ab; rename one of them\n";
            clash = true;
        }
    }
    if (clash) return kExitFailure;

    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec) {
        std::cerr << "kestrun-pack: cannot create " << outDir << ": " << ec.message() << "\n";
        return kExitFailure;
    }
    for (const std::string& src : sources) {
        std::ifstream in(src, std::ios::binary);
        std::string plain;
        if (!in || !readAll(in, &plain)) {
            std::cerr << "kestrun-pack: cannot read " << src << "\n";
            return kExitFailure;
        }
        std::string cipher = Rc4::apply(key, plain);
        fs::path target = fs::path(outDir) / (EncipheredFile::baseName(src) + ".ab");
        if (!writeAtomically(target, cipher)) {
            std::cerr << "kestrun-pack: cannot write " << target.string() << "\n";
            return kExitFailure;
        }
    }
    std::cout << "kestrun-pack: " << sources.size() << " file(s) enciphered into " << outDir << "\n";
    return 0;
}
