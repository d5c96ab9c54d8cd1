#include "InkscapeInstall.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::string InkscapeInstall::userFolder() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/inkscape";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/inkscape";
    return "";
}

std::string InkscapeInstall::sourceFolder(const std::string& executable) {
    std::error_code ec;
    fs::path bin = fs::path(executable).parent_path();
    for (const fs::path& candidate :
         {bin / ".." / "share" / "inkscape", fs::path(KESTRUN_INKSCAPE_SOURCE_DIR)}) {
        if (fs::exists(candidate / "extensions" / "kestrun_level.inx", ec) &&
            fs::exists(candidate / "templates" / "kestrun-level.svg", ec))
            return fs::weakly_canonical(candidate, ec).string();
    }
    return "";
}

bool InkscapeInstall::run(const std::string& executable, FILE* out, FILE* err) {
    std::string from = sourceFolder(executable), to = userFolder();
    if (from.empty()) {
        fputs(
            "kestrun-levelcheck: the Inkscape template and extension are not installed next to this "
            "program\n",
            err);
        return false;
    }
    if (to.empty()) {
        fputs(
            "kestrun-levelcheck: neither XDG_CONFIG_HOME nor HOME is set: no Inkscape folder to copy into\n",
            err);
        return false;
    }
    std::error_code ec;
    const struct {
        const char* folder;
        const char* names[2];
    } kFiles[] = {{"templates", {"kestrun-level.svg", nullptr}},
                  {"extensions", {"kestrun_level.inx", "kestrun_level.py"}}};
    for (const auto& group : kFiles) {
        fs::path dir = fs::path(to) / group.folder;
        fs::create_directories(dir, ec);
        if (ec) {
            fprintf(err, "kestrun-levelcheck: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
            return false;
        }
        for (const char* name : group.names) {
            if (!name) continue;
            fs::copy_file(fs::path(from) / group.folder / name, dir / name,
                          fs::copy_options::overwrite_existing, ec);
            if (ec) {
                fprintf(err, "kestrun-levelcheck: cannot copy %s into %s: %s\n", name, dir.c_str(),
                        ec.message().c_str());
                return false;
            }
            fprintf(out, "installed %s\n", (dir / name).c_str());
        }
    }
    // The extension runs this very checker, wherever it lives.
    fs::path conf = fs::path(to) / "extensions" / "kestrun_level.conf";
    std::ofstream(conf) << "levelcheck=" << fs::weakly_canonical(executable, ec).string() << "\n";
    fprintf(out,
            "installed %s\nRestart Inkscape: File > New from Template... offers \"Kestrun level\", and "
            "Extensions > Kestrun holds the level tools.\n",
            conf.c_str());
    return true;
}
