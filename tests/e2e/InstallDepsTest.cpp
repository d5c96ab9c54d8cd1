// scripts/install-deps is all a fresh machine gets before the build: every package, program and
// imported target the CMake files ask for must map to a Debian package in its base list. A name the
// table below does not know fails too, so a new dependency cannot slip in without its package.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// What each name the CMake files use comes from; "" for what the compiler or the base system brings.
const std::map<std::string, std::string>& debianPackageOf() {
    // Built once, on the first call, and returned by reference, so an iterator from find() can be
    // compared with end() from a later call. The first word of a key is the kind of request, which
    // keeps "package Fontconfig" and "module fontconfig" apart; keys must be spelled exactly as
    // namesUsed() builds them.
    static const std::map<std::string, std::string> table = {
        // find_package
        {"package PkgConfig", "pkgconf"},
        {"package Threads", ""},
        {"package box2d", "libbox2d-dev"},
        {"package SDL2", "libsdl2-dev"},
        {"package SDL2_image", "libsdl2-image-dev"},
        {"package SDL2_ttf", "libsdl2-ttf-dev"},
        {"package SDL2_mixer", "libsdl2-mixer-dev"},
        {"package jsoncpp", "libjsoncpp-dev"},
        {"package EXPAT", "libexpat1-dev"},
        {"package SQLite3", "libsqlite3-dev"},
        {"package CURL", "libcurl4-openssl-dev"},
        {"package OpenSSL", "libssl-dev"},
        {"package Freetype", "libfreetype-dev"},
        {"package GTest", "libgtest-dev"},
        {"package benchmark", "libbenchmark-dev"},
        {"package ZLIB", "zlib1g-dev"},
        {"package Boost", "libboost-dev"},
        {"package Fontconfig", "libfontconfig-dev"},
        {"package X11", "libx11-dev"},
        // pkg_check_modules
        {"module epoxy", "libepoxy-dev"},
        {"module cpp-httplib", "libcpp-httplib-dev"},
        {"module libpq", "libpq-dev"},
        {"module fontconfig", "libfontconfig-dev"},
        {"module libutf8proc", "libutf8proc-dev"},
        {"module icu-uc", "libicu-dev"},
        {"module icu-i18n", "libicu-dev"},
        {"module libsystemd", "libsystemd-dev"},
        // find_program
        {"program rsvg-convert", "librsvg2-bin"},
        {"program sox", "sox"},
        {"program lame", "lame"},
        {"program bash", ""},
        {"program python3", "python3"},
        {"program openssl", "openssl"},
        // imported targets whose package is not the one find_package names
        {"target GTest::gmock", "libgmock-dev"},
        {"target GTest::gmock_main", "libgmock-dev"},
        {"target GTest::gtest", "libgtest-dev"},
        {"target GTest::gtest_main", "libgtest-dev"},
    };
    return table;
}

// The packages of the first PACKAGES=( … ) list: what every build installs.
std::set<std::string> basePackages(const std::string& script) {
    std::set<std::string> out;
    // The match needs "=(" directly after the word, so a "PACKAGES+=(" list is never taken for the
    // base one.
    size_t start = script.find("PACKAGES=(");
    if (start == std::string::npos) return out;
    // The first ')' ends the list, even one inside a comment, so the list itself must not contain
    // any. The 10 below is the length of "PACKAGES=(".
    size_t end = script.find(')', start);
    std::istringstream in(script.substr(start + 10, end - start - 10));
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find() gives npos and substr() keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        for (std::string w; words >> w;) out.insert(w);
    }
    return out;
}

// Walks the tree under top for CMakeLists.txt and *.cmake files. Hidden directories and those
// whose name starts with "build" are not entered, since a build tree holds generated CMake files
// that would be read as the project's own.
std::vector<fs::path> cmakeFiles(const fs::path& top) {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        if (it->is_directory() && (name[0] == '.' || name.rfind("build", 0) == 0)) {
            // This only stops the descent; the loop's ++it then moves on to the next sibling.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && (name == "CMakeLists.txt" || it->path().extension() == ".cmake"))
            out.push_back(it->path());
    }
    return out;
}

// "package X", "module X", "program X" and "target A::B" for everything the file asks for.
std::set<std::string> namesUsed(const std::string& text) {
    std::set<std::string> out;
    static const std::regex comment("#[^\n]*");
    // Comments go first, so a call that is commented out asks for nothing. The result needs a
    // variable of its own because the regex iterators below point into it.
    std::string code = std::regex_replace(text, comment, "");
    static const std::regex pkg(R"(find_package\(\s*([A-Za-z0-9_]+))");
    // The first word, the variable prefix, is skipped; the group takes everything after it up to
    // the closing parenthesis, across line breaks too.
    static const std::regex modules(R"(pkg_check_modules\(\s*[A-Za-z0-9_]+([^)]*)\))");
    // Only the first candidate is captured when NAMES lists several.
    static const std::regex program(R"(find_program\(\s*[A-Za-z0-9_]+\s+(?:NAMES\s+)?([A-Za-z0-9_.+-]+))");
    static const std::regex target(R"(\b([A-Za-z0-9_]+::[A-Za-z0-9_]+)\b)");
    for (std::sregex_iterator m(code.begin(), code.end(), pkg), e; m != e; ++m) out.insert("package " + (*m)[1].str());
    for (std::sregex_iterator m(code.begin(), code.end(), modules), e; m != e; ++m) {
        std::istringstream words((*m)[1].str());
        for (std::string w; words >> w;) {
            // Any word not listed here counts as a module, so another option keyword would be
            // reported as a name without a package.
            if (w == "REQUIRED" || w == "QUIET" || w == "IMPORTED_TARGET" || w == "GLOBAL" || w == "NO_CMAKE_PATH" ||
                w == "NO_CMAKE_ENVIRONMENT_PATH")
                continue;
            // Drops a version condition: "libpq>=14" is cut at index 5 and becomes "module libpq".
            out.insert("module " + w.substr(0, w.find_first_of("<>=")));
        }
    }
    for (std::sregex_iterator m(code.begin(), code.end(), program), e; m != e; ++m)
        out.insert("program " + (*m)[1].str());
    for (std::sregex_iterator m(code.begin(), code.end(), target), e; m != e; ++m) {
        std::string t = (*m)[1].str();
        // pkg_check_modules' own targets are covered by their module; the rest by their find_package unless
        // the table names them.
        if (t.rfind("PkgConfig::", 0) == 0) continue;
        // GTest::gmock shows why targets count: find_package(GTest) maps to libgtest-dev alone,
        // while this target needs libgmock-dev.
        if (debianPackageOf().count("target " + t)) out.insert("target " + t);
    }
    return out;
}

TEST(InstallDeps, EveryDependencyOfTheBuildIsInstalledByTheScript) {
    fs::path top = KESTRUN_SOURCE_DIR;
    std::set<std::string> packages = basePackages(testsupport::readFile((top / "scripts/install-deps").string()));
    // Stops here, because with an empty list every lookup below would fail and hide the cause.
    ASSERT_GT(packages.size(), 10u) << "no PACKAGES=( … ) list found in scripts/install-deps";
    // No table entry leads to these packages, so the loop below would not miss them.
    for (const char* tool : {"g++", "cmake", "ninja-build", "make"}) EXPECT_TRUE(packages.count(tool)) << tool;

    // Counts names per file: one used in two files adds two, one repeated within a file adds one.
    int names = 0;
    for (const fs::path& f : cmakeFiles(top)) {
        std::string rel = fs::relative(f, top).string();
        for (const std::string& name : namesUsed(testsupport::readFile(f.string()))) {
            ++names;
            auto it = debianPackageOf().find(name);
            if (it == debianPackageOf().end()) {
                // Not fatal, so a single run lists every unknown name.
                ADD_FAILURE() << rel << ": " << name
                              << " has no Debian package in this test's table; add it here and to scripts/install-deps";
                continue;
            }
            if (!it->second.empty()) {
                EXPECT_TRUE(packages.count(it->second))
                    << rel << ": " << name << " needs " << it->second << ", which scripts/install-deps does not install";
            }
        }
    }
    // Without this the test would pass with nothing checked if the walk found no files or the
    // patterns stopped matching.
    EXPECT_GT(names, 10) << "the CMake files were not read";
}

TEST(InstallDeps, TheReaderFindsEachKindOfName) {
    std::set<std::string> got = namesUsed(
        "find_package(box2d 2.4 REQUIRED CONFIG)\n"
        "# find_package(Commented)\n"
        "pkg_check_modules(PQ REQUIRED IMPORTED_TARGET libpq>=14 epoxy)\n"
        "find_program(RSVG NAMES rsvg-convert REQUIRED)\n"
        "target_link_libraries(t PRIVATE GTest::gtest GTest::gmock PkgConfig::PQ kengine)\n");
    // The commented call, the prefix PQ and the version are gone; PkgConfig::PQ is left to its
    // module, and kengine has no "::" to match.
    EXPECT_EQ(got, (std::set<std::string>{"package box2d", "module libpq", "module epoxy", "program rsvg-convert",
                                          "target GTest::gtest", "target GTest::gmock"}));
    // "c" is lost with its comment, and "e" belongs to the appended list, which is not part of the
    // base.
    EXPECT_EQ(basePackages("PACKAGES=(\n  a b # c\n  d\n)\nPACKAGES+=(e)\n"),
              (std::set<std::string>{"a", "b", "d"}));
}

}  // namespace
