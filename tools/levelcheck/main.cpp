// kestrun-levelcheck: what the race would make of level files, read with the game's own reader and
// level-object factory (LevelCheck). Prints one report per file; exit 0 when every file can be raced.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "InkscapeInstall.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "game/app/DesktopMain.h"
#include "game/data/GameNodeParamLoader.h"
#include "game/levelsvg/LevelCheck.h"

namespace {

const int kExitNotRaceable = 1;
const int kExitUsage = 2;

void usage(FILE* out) {
    fputs(
        "Usage: kestrun-levelcheck [--resources DIR] [--verbose] [--svg-legacy] FILE.svg...\n"
        "       kestrun-levelcheck --write-plain OUT.svg FILE.svg\n"
        "       kestrun-levelcheck --install-inkscape\n"
        "Reads each level with the game's own reader and prints its size, terrain outlines, game\n"
        "objects, plain bodies and problems (with their lines).\n"
        "  --svg-legacy     read by the old rules: only absolute M, L, C and Z, a group's transform\n"
        "                   applied to the shapes after it (how the shipped maps are read)\n"
        "  --write-plain OUT.svg  write FILE.svg in the reader's form (every path absolute M, L, C, Z,\n"
        "                   no transforms), which packs like a shipped level\n"
        "  --install-inkscape  copy the level template and extension into your Inkscape folders\n"
        "  --resources DIR  the game's resource tree, for the obstacle table (default: next to this\n"
        "                   program, as the game finds it)\n"
        "  --verbose        also the reader's own log lines (on stderr)\n"
        "Exit status: 0 every level can be raced, 1 one cannot, 2 bad usage.\n",
        out);
}

// Written beside the target and renamed over it, so a failed write leaves no half file.
bool writeWhole(const std::string& path, const std::string& text) {
    std::string tmp = path + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) remove(tmp.c_str());
    return ok;
}

std::string executablePath(const char* argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string(argv0 ? argv0 : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string resources, writePlain;
    bool verbose = false, legacy = false, installInkscape = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--svg-legacy") {
            legacy = true;
        } else if (a == "--install-inkscape") {
            installInkscape = true;
        } else if (a == "--write-plain") {
            if (++i >= argc) {
                fputs("kestrun-levelcheck: --write-plain needs an output file\n", stderr);
                return kExitUsage;
            }
            writePlain = argv[i];
        } else if (a == "--resources") {
            if (++i >= argc) {
                fputs("kestrun-levelcheck: --resources needs a directory\n", stderr);
                return kExitUsage;
            }
            resources = argv[i];
        } else if (a.rfind("--", 0) == 0) {
            fprintf(stderr, "kestrun-levelcheck: unknown option '%s' (see --help)\n", a.c_str());
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (installInkscape) return InkscapeInstall::run(executablePath(argv[0]), stdout, stderr) ? 0 : 1;
    if (files.empty() || (!writePlain.empty() && (files.size() != 1 || legacy))) {
        if (!writePlain.empty())
            fputs("kestrun-levelcheck: --write-plain takes one FILE.svg (and no --svg-legacy)\n", stderr);
        usage(stderr);
        return kExitUsage;
    }
    // The report says what the reader logged; its log lines repeat it.
    kengine::setLogLevel(verbose ? kengine::LogLevel::Debug : kengine::LogLevel::Error);

    kengine::FileUtils& fu = kengine::FileUtils::getInstance();
    if (resources.empty()) resources = findResourcesDir(executablePath(argv[0]));
    if (!resources.empty() && fu.isDirectoryExist(resources)) {
        fu.setSearchPaths({resources});
        GameNodeParamLoader::m_instance.init();
    }
    if (!GameNodeParamLoader::m_instance.hasRows())
        fputs("kestrun-levelcheck: no obstacle table found; bridge and icicle parameters are not checked\n",
              stderr);

    int code = 0;
    for (const std::string& file : files) {
        LevelReport report = LevelCheck::checkFile(file, legacy);
        fputs(report.toText().c_str(), stdout);
        if (!report.raceable()) code = kExitNotRaceable;
        if (!writePlain.empty() && report.readOk) {
            if (!writeWhole(writePlain, report.readerSvg)) {
                fprintf(stderr, "kestrun-levelcheck: cannot write %s: %s\n", writePlain.c_str(),
                        strerror(errno));
                return kExitNotRaceable;
            }
            printf("  written in the reader's form to %s\n", writePlain.c_str());
        }
        kengine::AutoreleasePool::instance().clear();
    }
    return code;
}
